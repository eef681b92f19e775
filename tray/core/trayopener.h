// The windows' file opener (check/opener.h): a file, folder or address goes to the desktop's
// program for it (the view's OpenDocument), and a file to the user's text editor where that fails
// or the name's extension (".001" ...) means nothing to the desktop; a list or log to be edited to
// the form's EditTextFile, as the tray's list items open them. Each hears of its result when the
// started program has ended.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/trnmain.h"
#include "check/opener.h"
#include "tray/core/texteditor.h"

class TTrayFileOpener : public TFileOpener {
 public:
  explicit TTrayFileOpener(Ttrnmain& form) : form_(form) {}
  void EditTextFile(const std::string& path, const std::string& label) override { form_.EditTextFile(path, label); }
  // A screen that closed meanwhile took its opener with it and hears nothing.
  void OpenWithAssociationThen(const std::string& path, std::function<void(bool opened)> done) override {
    form_.OpenWithDesktop(path, WhileAlive(std::move(done)));
  }
  void OpenInTextEditorThen(const std::string& path, std::function<void(bool opened)> done) override {
    form_.OpenInTextEditorThen(path, WhileAlive(std::move(done)));
  }

 private:
  std::function<void(bool)> WhileAlive(std::function<void(bool)> done) const {
    return [alive = std::weak_ptr<const bool>(alive_), done = std::move(done)](bool opened) {
      if (!alive.expired()) done(opened);
    };
  }

  Ttrnmain& form_;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};
