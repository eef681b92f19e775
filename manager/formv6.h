// TFormV6: the screen's tool dialog "ツールの登録 - 管理画面メニュー用". It edits one of the ten
// slots of [TOOL] at a time (manager/core/toolmenu.h), chosen in ComboBox1: Edit1 the name (MEI_x),
// Edit2 the command (EXE_x), each up to 1000 characters. There is no OK step: "登録(&S)" (Button2)
// and "削除(&D)" (Button3) write the slot at once, "キャンセル" (Button4) only closes. The dialog
// keeps the ten names and commands it read while it is open.
//
// Built by the screen for one use over the screen, in the screen's menu font (LayoutForFont stacks
// the controls for it); the screen rebuilds its tool entries from the file once it has closed.
// Hints go to StatusBar1 while the mouse is over a control; boxes are captioned "Tarnwick".
#pragma once

#include <QDialog>

#include "manager/core/toolmenu.h"
#include "platform/paths.h"

class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

class TFormV6 : public QDialog {
  Q_OBJECT

 public:
  TFormV6(const TAppPaths& paths, QWidget* owner);

  // ComboBox1 the height of Label1 plus 8 pixels down, then Label2, Edit2, Label3 and Edit1 each 4
  // below the one before, the buttons 8 below Edit1 and one pixel higher than it, the status bar
  // below them; the dialog grown where a text needs room (tray/textfit.h). Runs again at each
  // change of the dialog's font.
  void LayoutForFont();
  // Shows the dialog modally (closed at once in a scripted run, tray/msgbox.h).
  void ShowModal();

  // The chosen slot's name and command into the edits.
  void ComboBox1Change();
  // "参照(&B)": the file chosen in OpenDialog1 becomes the command.
  void Button1Click();
  // "登録(&S)" (sender Button2) or "削除(&D)" (sender Button3) of the chosen slot.
  void Button2Click(QObject* sender);
  void Button4Click();

  QLabel *Label1, *Label2, *Label3;
  QComboBox* ComboBox1;
  QLineEdit *Edit1, *Edit2;
  QPushButton *Button1, *Button2, *Button3, *Button4;
  QStatusBar* StatusBar1;
  QFileDialog* OpenDialog1;
  TToolSlots Slots;

 protected:
  bool event(QEvent* e) override;

 private:
  const TAppPaths& paths_;
};
