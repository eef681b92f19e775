// The two list assistants of the management screen's Tools menu, modal dialogs that each write a
// new multi-element deny list LIST/FGLnnn.TXT. Their lines, checks and writes are
// dialogs/core/listassistant.h.
//
// TVCSPForm: the anti-virus list assistant "ウィルス対策リスト作成アシスタント", a modal dialog of the
// management screen (its Tools item VCSP). Three pages at the same place build one multi-element
// deny list that recognises virus mails by an attachment, a minimum size and a fixed sender or
// subject:
//   page 1 (Panel1): the explanation Memo1, the comment Edit1 and the mail size Edit2 in bytes;
//   page 2 (Panel2): the senders Memo2, one per line, with their case box CheckBox1;
//   page 3 (Panel3): the subjects Memo3 with their case box CheckBox2 and the choice between equal
//                    (RadioButton1) and contained (RadioButton2).
// Tag is the page shown; the caption ends " - １/３", " - ２/３" or " - ３/３". "次へ(&N) >" (Button3)
// goes on (page 1 only with a size it accepts), "< 戻る(&B)" (Button2) goes back, "抽出" (Button1)
// takes the clipboard's addresses (page 2) or lines (page 3), "クリア" (Button5) empties the page's
// memo. On page 3 Button3 is "完了": the list is written and the assistant starts again on page 1
// for the next one; refusals keep everything as entered.
#pragma once

#include <QDialog>

#include <array>

#include "dialogs/core/listassistant.h"
#include "platform/paths.h"

class QCheckBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

class TVCSPForm : public QDialog {
  Q_OBJECT

 public:
  // On page 1 with the fields' start values.
  explicit TVCSPForm(const TAppPaths& paths, QWidget* owner = nullptr);

  // The launcher's fonts: the screen's menu font for the assistant, its text font for the memos of
  // pages 2 and 3. The layout follows the font's height.
  void ApplyFonts(const QFont& menuFont, const QFont& textFont);

  // Shows page 1 to 3: its panel, the buttons it allows, Button3's caption, the caption's page mark
  // and the focus on its first field.
  void ShowPage(int page);
  void Button1Click();  // 抽出
  void Button2Click();  // back
  void Button3Click();  // next / 完了
  void Button4Click();  // キャンセル
  void Button5Click();  // クリア
  // Page 2: the clipboard's mail addresses inserted above Memo2's lines.
  void PasteAddressesFromClipboard();
  // Page 3: the clipboard's non-empty lines (their end's white space removed) after Memo3's lines.
  void PasteLinesFromClipboard();

  int Tag = 1;
  QFrame *Panel1, *Panel2, *Panel3;
  QPlainTextEdit *Memo1, *Memo2, *Memo3;
  QLabel *Label1, *Label2, *Label3, *Label4;
  QLineEdit *Edit1, *Edit2;
  QCheckBox *CheckBox1, *CheckBox2;
  QRadioButton *RadioButton1, *RadioButton2;
  QPushButton *Button1, *Button2, *Button3, *Button4, *Button5;

 private:
  void BuildPage1();
  void BuildPage2();
  void BuildPage3();
  QVBoxLayout* BuildMemoPage(QFrame*& panel, QLabel*& label, QPlainTextEdit*& memo, QCheckBox*& caseBox,
                             const std::array<const char*, 4>& names, const char* caption);
  // The case box and the choice of comparison on one row, or the choice on a row below the box.
  void ArrangeChoices(bool oneRow);
  int ChoicesOnOneRow() const;
  // One size for the three pages: as wide as the widest of them with its labels on one line, no
  // narrower than the design and no wider than the screen, where the labels wrap and the choices
  // of page 3 take two rows.
  void FitToScreen();
  // The start values, also after each list written.
  void Reset();
  TVirusListDraft Draft() const;
  int ShowBox(const TMessageBoxRequest& box);

  QHBoxLayout* buttons_;
  QGridLayout* choices_;
  TAppPaths paths_;
  int sizeBytes_ = kVirusListMinSize;  // accepted on page 1
};

// TMBSPForm: the bulletin-board list assistant "掲示板公開リスト登録アシスタント", a modal dialog of the
// management screen (its Tools item MBSP). It stores a multi-element deny list that was published
// as text: the list is pasted into Memo1 (when the assistant opens, a clipboard text that looks
// like a list is taken silently), checked, and written as a new LIST/FGLnnn.TXT by "登録" (Button3).
// "抽出" (Button1) appends the clipboard's lines, "クリア" (Button2) empties the memo, SpeedButton1
// opens the support board in the browser; while the program knows no board address it is plain
// text, not a link. After a write the memo stays: another "登録" writes another copy.
class TMBSPForm : public QDialog {
  Q_OBJECT

 public:
  // Takes a list-like clipboard text into Memo1, without a word about any other.
  explicit TMBSPForm(const TAppPaths& paths, QWidget* owner = nullptr);

  // The launcher's fonts: the screen's menu font for the assistant, the same in blue and underlined
  // for the link SpeedButton1 (plain without a board address), the text font for Memo1.
  void ApplyFonts(const QFont& menuFont, const QFont& textFont);

  // With messages (Button1): every non-empty line of the clipboard appended to Memo1, or a warning
  // when there is no text or no such line. Without (the constructor): the whole text taken only
  // when it looks like a list (LooksLikeBoardList), else nothing.
  void PasteListFromClipboard(bool messages);
  void Button1Click();  // 抽出
  void Button2Click();  // クリア
  void Button3Click();  // 登録
  void Button4Click();  // キャンセル
  void SpeedButton1Click();

  QLabel *Label1, *Label2;
  QPlainTextEdit* Memo1;
  QToolButton* SpeedButton1;
  QPushButton *Button1, *Button2, *Button3, *Button4;

 private:
  // As wide as the labels on one line, no narrower than the design and no wider than the screen,
  // where they wrap.
  void FitToScreen();

  TAppPaths paths_;
  bool boardLink_;  // SpeedButton1 is a link: the board has an address
};
