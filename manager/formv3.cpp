/*
 * Edits one replacement file in a fixed-size dialog. TextsOf picks the caption, label and help
 * topic for the file kind. The constructor loads the editor's lines into Memo1, one per line, and
 * LayoutForFont places the controls; KeepTextsWhole runs it again when the font changes. ShowModal
 * reports an unreadable file before exec. OK hands the memo's lines to the editor's Save and
 * closes only when the result is Saved; otherwise it shows the returned message.
 */
#include "manager/formv3.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include "app/help.h"
#include "manager/memolimit.h"
#include "platform/fileio.h"
#include "tray/helpkey.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/textfit.h"

namespace {

constexpr int kClientWidth = 520;
constexpr int kClientHeight = 320;
constexpr int kMargin = 8;
constexpr int kButtonWidth = 75;
// The memo's text limit, and where the caret goes after loading (after any file of that size).
constexpr int kMemoLimit = 51200;
constexpr int kCaretAfterLoad = 64000;

struct TFileTexts {
  const char* caption;
  const char* label;
  int help;
};

TFileTexts TextsOf(TReplaceFile file) {
  switch (file) {
    case TReplaceFile::Mask:
      return {"置換コピーの置換文字列", "概要 ： 置換前後の文字列をカンマ（,）で区切って登録 （※置換コピー用）", kHelpReplaceCopy};
    case TReplaceFile::Shift:
      return {"コピー＆置換コピーの置換文字列",
              "概要 ： 置換前後の文字列をカンマ（,）で区切って登録 （※［Shift］コピー＆置換コピー用）", kHelpReplaceCopy};
    case TReplaceFile::Null: break;
  }
  // Reached for Null and for any value the switch does not match.
  return {"特殊記号 !! の無効化＆置換文字列", "概要 ： 特殊記号 !! で無効化または置換する文字や文字列を登録", kHelpNullMarks};
}

}  // namespace

TFormV3::TFormV3(QWidget* owner, const TAppPaths& paths, TReplaceFile file)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      editor_(paths, file) {
  setObjectName(QStringLiteral("TFormV3"));
  const TFileTexts texts = TextsOf(file);
  setWindowTitle(FromCp932(texts.caption));
  HelpContext = texts.help;
  SetHelpContext(this, HelpContext);
  Label1 = new QLabel(FromCp932(texts.label), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setTabChangesFocus(false);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  std::string text;
  // Each line gets "\n", so a loaded file's text ends with an empty last line.
  for (const std::string& line : editor_.Lines()) text += line + "\n";
  Memo1->setPlainText(FromCp932(text));
  QTextCursor caret = Memo1->textCursor();
  // Clamped to the text's length, so a shorter text leaves the caret at its end.
  caret.setPosition(std::min(kCaretAfterLoad, static_cast<int>(Memo1->toPlainText().size())));
  Memo1->setTextCursor(caret);
  LimitMemoLength(Memo1, kMemoLimit);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button2 = new QPushButton(FromCp932("キャンセル"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  // Not auto-default, so Enter goes to OK.
  Button2->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, &TFormV3::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TFormV3::Button2Click);
  LayoutForFont();
  KeepTextsWhole(*this, [this] { LayoutForFont(); });
}

void TFormV3::LayoutForFont() {
  const int labelHeight = Label1->sizeHint().height();
  const int buttonHeight = Button1->sizeHint().height();
  Label1->setGeometry(kMargin, kMargin / 2, kClientWidth - 2 * kMargin, labelHeight);
  const int memoTop = labelHeight + 8;
  // For a 16 px label, the memo starts at y 24 and is 320 - 38 - 24 = 258 px high.
  Memo1->setGeometry(kMargin, memoTop, kClientWidth - 2 * kMargin, kClientHeight - 38 - memoTop);
  // Centred in the bottom 38 px: a 24 px button sits at 282 + 7 = 289.
  const int buttonTop = kClientHeight - 38 + (38 - buttonHeight) / 2;
  Button2->setGeometry(kClientWidth - kMargin - kButtonWidth, buttonTop, kButtonWidth, buttonHeight);
  // Cancel sits at x 437 and OK 8 px to its left at 354.
  Button1->setGeometry(Button2->x() - 8 - kButtonWidth, buttonTop, kButtonWidth, buttonHeight);
  setFixedSize(kClientWidth, kClientHeight);
  // Applied after setFixedSize, so the dialog only grows from 520 by 320 when a text needs more
  // room.
  GrowToWholeTexts(*this);
}

void TFormV3::ShowModal() {
  // The warning comes first; the dialog still opens afterwards.
  if (editor_.Unreadable()) TMessageService::ShowTarnwick(this, kReplaceFileUnreadableText, TMessageIcon::Error);
  if (!TMessageService::ScriptedModal("TFormV3")) exec();
}

void TFormV3::Button1Click() {
  std::string message;
  const TReplaceFileEditor::TSaveResult result = editor_.Save(tarn::SplitLines(ToCp932(Memo1->toPlainText())), message);
  if (result == TReplaceFileEditor::TSaveResult::Saved) {
    accept();
    return;
  }
  // A Refused result shows a warning and any other failure an error. Either way the dialog stays
  // open with the user's text.
  TMessageService::ShowTarnwick(this, message, result == TReplaceFileEditor::TSaveResult::Refused ? TMessageIcon::Warning : TMessageIcon::Error);
}

void TFormV3::Button2Click() { reject(); }
