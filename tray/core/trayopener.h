// The windows' file opener (check/opener.h): a file, folder or address goes to the desktop's
// program for it (the view's OpenDocument), and a file to the user's text editor where that fails
// or the name's extension (".001" ...) means nothing to the desktop; a list or log to be edited to
// the form's EditTextFile, as the tray's list items open them. None waits for the program it
// started.
#pragma once

#include <string>

#include "app/trnmain.h"
#include "check/opener.h"
#include "tray/core/texteditor.h"

class TTrayFileOpener : public TFileOpener {
 public:
  explicit TTrayFileOpener(Ttrnmain& form) : form_(form) {}
  bool OpenWithAssociation(const std::string& path) override { return form_.View().OpenDocument(path); }
  bool OpenInTextEditor(const std::string& path) override { return tarn::OpenInTextEditor(path); }
  void EditTextFile(const std::string& path, const std::string& label) override { form_.EditTextFile(path, label); }

 private:
  Ttrnmain& form_;
};
