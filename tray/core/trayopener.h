// The windows' file opener (check/opener.h): a file, folder or address goes to the desktop's
// program for it (the view's OpenDocument), and a file to the user's text editor where that fails
// or the name's extension (".001" ...) means nothing to the desktop. Neither waits for the program
// it started.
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

 private:
  Ttrnmain& form_;
};
