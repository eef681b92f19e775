// TFormV3: the editor of one replacement file of the program folder: tarnwk.msk (the replacing
// copies), tarnwk.sft (the copies made with Shift held) or tarnwk.nul (what "!!" entries nullify
// or replace). Memo1 holds the file's lines; "OK" checks them by the file's rules and saves them
// without empty lines, "キャンセル" closes without saving. A refused line and a failed write keep the
// dialog open with the user's text. A file that exists but could not be read is said so when the
// dialog opens, and OK then saves nothing, so its rules are never replaced by an empty editor.
#pragma once

#include <QDialog>

#include "manager/core/replacerules.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFormV3 : public QDialog {
  Q_OBJECT

 public:
  TFormV3(QWidget* owner, const TAppPaths& paths, TReplaceFile file);

  // Places Memo1 from Label1's height plus 8 down to 38 pixels above the client's bottom, the
  // buttons below it, for the dialog's font, the dialog grown where a text needs room
  // (tray/textfit.h). Runs again at each change of the dialog's font.
  void LayoutForFont();
  // Tells an unreadable file, then shows the dialog modally (at once closed in a scripted run).
  void ShowModal();

  QLabel* Label1;
  QPlainTextEdit* Memo1;
  QPushButton* Button1;
  QPushButton* Button2;
  // The help topic of the file (86 for the copy files, 200 for tarnwk.nul).
  int HelpContext = 0;

  void Button1Click();
  void Button2Click();

 private:
  TReplaceFileEditor editor_;
};
