// TFormV4: the report composer of the management screen, one per screen, non-modal. Format n (1
// to 10) of [MAILTO] ITEM_%X, SUBJ_%X, TO_%X with tarnwk.md%x (the request text) and tarnwk.sg%x
// (the signature) fills its fields; "作成(&O)" puts the request text, the mails of TEMP/ISPTMP.$$$
// and the signature on the clipboard, hands the mail program the mailto: address and closes;
// "登録(&S)" stores the format, or deletes it when its name is empty; closing deletes
// TEMP/ISPTMP.$$$ and keeps the window's position in [MAILTO] POS_X and POS_Y. It is freed with the
// screen, whose own close deletes TEMP/ISPTMP.$$$ (a hidden screen's close leaves its files alone).
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "manager/core/reportcompose.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class Ttrnmain;

class TFormV4 : public QWidget {
  Q_OBJECT

 public:
  TFormV4(Ttrnmain& form, QWidget* owner);

  // Fills the composer with format n for the entry's columns (the eight lines of EntryText); an
  // empty stored recipient takes addresses. Shows it when hidden, brings it to the front and puts
  // the focus into Edit1.
  void Prepare(int format, const std::string& addresses, std::vector<std::string> entryText);
  // Lays the components out for the window's font, the window grown where a text needs room
  // (tray/textfit.h). Runs again at each change of the window's font.
  void LayoutForFont();

  void Button1Click();  // 作成(&O)
  void Button2Click();  // 登録(&S)
  void Button3Click();  // キャンセル

  // Called with format n and its new caption when a format is registered or deleted (the screen
  // sets the items of its three report menus).
  std::function<void(int, const std::string&)> SetMenuCaption;
  // The report's time; the clock's unless a test sets one.
  std::function<std::tm()> Now;

  QLabel *Label1, *Label2, *Label3, *Label4, *Label5;
  QLineEdit *Edit1, *Edit2, *Edit3;
  QPlainTextEdit *Memo1, *Memo2;
  QPushButton *Button1, *Button2, *Button3;
  int Tag = 0;  // the format n
  std::vector<std::string> EntryText;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The components at their places for the font, the memos memoCut lower than designed.
  void PlaceControls(int memoCut);
  void CopyReportToClipboard(const TReportContext& context);
  void KeepPositionAndDropMails();
  int Ask(const std::string& text, TMessageIcon icon, TMessageButtons buttons);

  Ttrnmain& form_;
};
