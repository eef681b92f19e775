// TFormV7: the regular-expression tester ("正規表現の登録支援"), a non-modal window beside the
// management screen. The user writes a pattern (Edit1), tries it on sample data (RichEdit1: the mail
// of the selected individual log with its attachments' data cut away, or anything typed) in the
// field chosen in ComboBox2, and registers it into the list chosen in ComboBox1 in the form that
// list takes, or, for the multi-element deny list, hands it to the open element dialog TFormCF7.
//
// Built hidden with the screen, which owns it; Open prepares and shows it again for each use (the
// screen's PerlCheck1Click), closing hides it, and it goes with the screen. Its place and target are
// kept in tarnwk.ini [PERLCHK].
//
// A test never blocks the window for long: each match of the regular-expression layer ends a
// runaway pattern as no match within its time budget, and the events are served between the lines
// of a field test. Registration goes through the screen's list insert (the shown list's edits saved
// first, the written list shown again, an unreadable list never replaced), after the tester's own
// exact duplicate test and, while the screen's confirmation switch is on, its question.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "platform/paths.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QTextEdit;
class Ttrnviewer;

class TFormV7 : public QWidget {
  Q_OBJECT

 public:
  // Built hidden; FormV7 while it exists.
  TFormV7(Ttrnviewer& screen, const TAppPaths& paths, QWidget* owner);
  ~TFormV7() override;

  // The opening: the screen's fonts and colours, the sample prepared from the log at logPath (none
  // when empty), the place and target of [PERLCHK], the preset from the screen's reason label; then
  // shown with the focus on the target list.
  void Open(const std::string& logPath, const std::string& reasonLabel);
  // Lays the components out for the window's font, the window grown where a text needs room
  // (tray/textfit.h), the sample lower where the window would be higher than the screen
  // (RoomOnScreen). Runs again at each change of the window's font.
  void LayoutForFont();

  void ComboBox1Change();  // the target's fields and Button2's caption
  void Button1Click();     // 確認(&C): the test
  void Button2Click();     // 登録(&S) / 代入(&S)
  void Button3Click();     // キャンセル
  void PopupMenu1Popup();  // the sample's menu items enabled for its state

  // The sample's lines (CP932), none when it is empty.
  std::vector<std::string> SampleLines() const;

  QLabel *Label1, *Label2, *Label3, *Label4;
  QTextEdit* RichEdit1;
  QComboBox *ComboBox1, *ComboBox2;
  QLineEdit* Edit1;
  QPushButton *Button1, *Button2, *Button3;
  QStatusBar* StatusBar1;
  QMenu* PopupMenu1;
  QAction *MenuItem1, *MenuItem3, *MenuItem4, *MenuItem5, *MenuItem6, *MenuItem8;

 protected:
  // Hints in the status bar while the window is active; the status bar along the window's bottom.
  bool event(QEvent* e) override;
  // Keeps the place and target in [PERLCHK]; the window is hidden, not freed.
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildPopupMenu();
  void LoadSample(const std::vector<std::string>& sample);
  void FillFields(int target, const std::string& field);
  void Register(int kind, const std::string& entry);
  void AssignToElementDialog(const std::string& field, const std::string& entry);
  void KeepPlace();

  Ttrnviewer& screen_;
  TAppPaths paths_;
  bool opened_ = false;   // a window never opened leaves [PERLCHK] alone when it is freed
  bool testing_ = false;  // a test is running
};

// The tester while it exists.
extern TFormV7* FormV7;
