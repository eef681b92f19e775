/*
 * Runs the report-assistant window. Prepare loads a format's address, subject and name from the
 * MAILTO section and its body and signature from files, then shows and raises the window. "作成"
 * copies the body, the mails file's lines and the signature to the clipboard with placeholders
 * expanded, opens a mailto address through the main form, and closes. "登録" stores the format, or
 * deletes it after confirmation when the name is empty. Every close removes the mails file and
 * writes the window position. The layout is fixed-width, recomputed when the font changes, and
 * shortened to fit the screen.
 */
#include "manager/formv4.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <cstdio>

#include "manager/memolimit.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/cancelkey.h"
#include "tray/msgbox.h"
#include "tray/owner.h"
#include "tray/qtext.h"
#include "tray/screenfit.h"
#include "tray/textfit.h"

namespace {

constexpr int kClientWidth = 480;
constexpr int kMargin = 8;
constexpr int kButtonWidth = 75;
constexpr int kEditLimit = 1000;   // each of the three edits
constexpr int kMemoLimit = 51200;  // each memo
constexpr const char* kSection = "MAILTO";

// Fills %s with name and the next conversion with n. snprintf cuts any result longer than the
// buffer.
std::string Formatted(const char* format, const std::string& name, int n) {
  char buf[1200];
  std::snprintf(buf, sizeof buf, format, name.c_str(), n);
  return buf;
}

// Lowercase hex without a prefix: 26 gives "1a".
std::string HexNumber(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%x", n);
  return buf;
}

// A memo's text from its file: kept as it was when the file cannot be read, emptied when missing.
void LoadMemo(QPlainTextEdit* memo, const std::string& path) {
  std::string bytes;
  switch (tarn::ReadFileBytes(path, bytes)) {
    case tarn::ReadStatus::Ok: memo->setPlainText(FromCp932(bytes)); break;
    case tarn::ReadStatus::Missing: memo->clear(); break;
    case tarn::ReadStatus::Error: break;
  }
}

std::vector<std::string> MemoLines(const QPlainTextEdit* memo) { return tarn::SplitLines(ToCp932(memo->toPlainText())); }

// Reads tarn::WallClock as a time_t and splits it into local time.
std::tm LocalNow() {
  const std::time_t now = static_cast<std::time_t>(tarn::WallClock());
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

}  // namespace

TFormV4::TFormV4(Ttrnmain& form, QWidget* owner) : QWidget(owner, Qt::Window | Qt::WindowTitleHint |
                                                                   Qt::WindowSystemMenuHint |
                                                                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
                                                  form_(form) {
  setObjectName(QStringLiteral("TFormV4"));
  // Button1Click reads the report time through Now, which holds local time from here on.
  Now = LocalNow;
  auto label = [this](const char* name, const char* text) {
    auto* l = new QLabel(FromCp932(text), this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    // Each edit accepts at most 1000 characters.
    e->setMaxLength(kEditLimit);
    return e;
  };
  auto memo = [this](const char* name) {
    auto* m = new QPlainTextEdit(this);
    m->setObjectName(QString::fromLatin1(name));
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LimitMemoLength(m, kMemoLimit);
    return m;
  };
  auto button = [this](const char* name, const char* text) {
    auto* b = new QPushButton(FromCp932(text), this);
    b->setObjectName(QString::fromLatin1(name));
    return b;
  };
  Label1 = label("Label1", "宛先 ： 報告書の宛先を入力");
  Edit1 = edit("Edit1");
  Label2 = label("Label2", "件名 ： 報告書の件名を入力");
  Edit2 = edit("Edit2");
  Label3 = label("Label3", "本文 ： 報告書の本文 （依頼文） を入力");
  Memo1 = memo("Memo1");
  Label4 = label("Label4", "署名 ： ");
  Memo2 = memo("Memo2");
  Label5 = label("Label5", "登録名 ： ");
  Edit3 = edit("Edit3");
  Button1 = button("Button1", "作成(&O)");
  Button2 = button("Button2", "登録(&S)");
  Button3 = button("Button3", "キャンセル");
  connect(Button1, &QPushButton::clicked, this, &TFormV4::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TFormV4::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TFormV4::Button3Click);
  SetCancelButton(this, Button3);
  LayoutForFont();
  KeepTextsWhole(*this, [this] { LayoutForFont(); });
}

void TFormV4::LayoutForFont() {
  // The memos give up height where the window would be higher than its screen has room for, so
  // that the row of buttons stays whole below them; each keeps two lines.
  PlaceControls(0);
  // For example, a 520 px window with 480 px of room lays out again with a 40 px cut, 20 from each
  // memo.
  const int over = height() - RoomOnScreen(*this).height();
  if (over > 0) PlaceControls(over);
}

void TFormV4::PlaceControls(int memoCut) {
  const int width = kClientWidth - 2 * kMargin;
  auto place = [&](QWidget* w, int top, int height) {
    w->setGeometry(kMargin, top, width, height);
    return top + height;
  };
  const int labelHeight = Label1->sizeHint().height();
  const int editHeight = Edit1->sizeHint().height();
  // Controls stack downward from y 4 with 4 px gaps, each place call returning the next free row.
  int y = place(Label1, 4, labelHeight);
  y = place(Edit1, labelHeight + 8, editHeight) + 4;
  y = place(Label2, y, labelHeight) + 4;
  y = place(Edit2, y, editHeight) + 4;
  y = place(Label3, y, labelHeight) + 4;
  // memoCut taken off the memos' heights, half each, as far as each keeps two lines.
  const int least = 2 * QFontMetrics(Memo1->font()).lineSpacing() + 2 * Memo1->frameWidth() + 8;
  // Memo1's designed bottom is at 252: with y at 100 it is 152 high, and never lower than 49.
  const int memo1 = std::max(49, 252 - y);
  // Memo1 takes the larger half: a cut of 41 gives 21, limited to what keeps its two lines.
  const int cut1 = std::clamp(memoCut - memoCut / 2, 0, std::max(0, memo1 - least));
  y = place(Memo1, y, memo1 - cut1) + 4;
  y = place(Label4, y, labelHeight) + 4;
  // y is already cut1 higher, so subtracting cut1 keeps Memo2's uncut height what it would be
  // without the cut.
  const int memo2 = std::max(49, 356 - y - cut1);
  // Memo2 takes the rest of the cut, including any part Memo1 could not give.
  const int cut2 = std::clamp(memoCut - cut1, 0, std::max(0, memo2 - least));
  y = place(Memo2, y, memo2 - cut2) + 4;
  const int labelWidth = Label5->sizeHint().width();
  Label5->setGeometry(kMargin, y + (editHeight - labelHeight) / 2, labelWidth, labelHeight);
  const int editLeft = kMargin + labelWidth + 4;
  // Edit3's right edge stays at 225 unless that would leave it narrower than 121 px.
  Edit3->setGeometry(editLeft, y, std::max(121, 225 - editLeft), editHeight);
  // The buttons at least as high as their captions need.
  int buttonHeight = editHeight + 1;
  for (QPushButton* b : {Button3, Button2, Button1}) buttonHeight = std::max(buttonHeight, b->sizeHint().height());
  int x = kClientWidth - kMargin - kButtonWidth;
  // Placed right to left, 81 px apart: キャンセル at 397, 登録 at 316, 作成 at 235.
  for (QPushButton* b : {Button3, Button2, Button1}) {
    b->setGeometry(x, y, kButtonWidth, buttonHeight);
    x -= kButtonWidth + 6;
  }
  // The height follows from the last row, so a font change or a memo cut changes it.
  setFixedSize(kClientWidth, y + buttonHeight + 8);
  GrowToWholeTexts(*this, ClearCaptionNeeds({Button1, Button2, Button3}));
}

void TFormV4::Prepare(int format, const std::string& addresses, std::vector<std::string> entryText) {
  // Tag keeps the format number for Button2Click's store or delete.
  Tag = format;
  setWindowTitle(FromCp932("報告書の作成支援 - #" + HexNumber(format)));
  const tarn::IniFile ini = SettingsIni(form_.Paths);
  // Cleared first, so an empty stored address falls back to the addresses passed in.
  Edit1->clear();
  Edit3->setText(FromCp932(ini.ReadString(kSection, ReportKey("ITEM_", format))));
  Edit2->setText(FromCp932(ini.ReadString(kSection, ReportKey("SUBJ_", format))));
  Edit1->setText(FromCp932(ini.ReadString(kSection, ReportKey("TO_", format))));
  if (Edit1->text().isEmpty() && !addresses.empty()) Edit1->setText(FromCp932(addresses));
  LoadMemo(Memo1, ReportTextPath(form_.Paths, format));
  LoadMemo(Memo2, ReportSignaturePath(form_.Paths, format));
  EntryText = std::move(entryText);
  if (isHidden()) {
    // Only the first show takes its place from the settings; a reused window keeps where it
    // stands.
    PlaceWindow(*this, ini, kSection, parentWidget());
    show();
  }
  // Reused while it stood behind the screen (or minimised): it comes to the front with the new format.
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  Edit1->setFocus();
}

void TFormV4::CopyReportToClipboard(const TReportContext& context) {
  std::string text;
  for (const std::string& line : MemoLines(Memo1)) text += ExpandReportPlaceholders(context, line) + "\r\n";
  std::vector<std::string> mails;
  // The mails file's lines go in only when it reads without error.
  if (tarn::LoadLines(ReportMailsPath(form_.Paths), mails) == tarn::ReadStatus::Ok)
    for (const std::string& line : mails) text += line + "\r\n";
  for (const std::string& line : MemoLines(Memo2)) text += ExpandReportPlaceholders(context, line) + "\r\n";
  QGuiApplication::clipboard()->setText(FromCp932(text));
}

void TFormV4::Button1Click() {
  TReportContext context;
  context.ReportTime = Now();
  context.EntryText = EntryText;
  CopyReportToClipboard(context);
  // A mail program that does not start is not reported.
  form_.OpenWithDesktop(BuildMailtoAddress(context, ToCp932(Edit1->text()), ToCp932(Edit2->text())), [](bool) {});
  // Closing runs closeEvent, which deletes the mails file and saves the position.
  close();
}

int TFormV4::Ask(const std::string& text, TMessageIcon icon, TMessageButtons buttons) {
  return TMessageService::ShowTarnwick(this, text, icon, buttons);
}

void TFormV4::Button2Click() {
  const int n = Tag;
  tarn::IniFile ini = SettingsIni(form_.Paths);
  TReportFormat format{ToCp932(Edit3->text()), ToCp932(Edit2->text()), ToCp932(Edit1->text()), MemoLines(Memo1),
                       MemoLines(Memo2)};
  // An empty name means delete. If nothing is stored under that number, the user is told to give a
  // name and nothing changes.
  const bool deleting = format.Name.empty();
  if (deleting) {
    const std::string stored = ini.ReadString(kSection, ReportKey("ITEM_", n));
    if (stored.empty()) {
      Ask("書式を登録するときは登録名を設定して下さい。", TMessageIcon::Warning, TMessageButtons::Ok);
      return;
    }
    if (Ask(Formatted("登録名 ： %s \n書式 #%x を削除しても宜しいですか？", stored, n), TMessageIcon::Question,
            TMessageButtons::YesNo) != kMrYes)
      return;
  }
  const TReportStoreResult result = StoreReportFormat(form_.Paths, ini, n, format);
  // A non-empty caption is the only case in which the fields are cleared and the menu caption
  // changes.
  if (!result.Caption.empty()) {
    // The format's keys are written: a deleted format's fields go with it.
    if (deleting) {
      for (QLineEdit* e : {Edit1, Edit2}) e->clear();
      for (QPlainTextEdit* m : {Memo1, Memo2}) m->clear();
    }
    // The callback may be unset, in which case no menu caption changes.
    if (SetMenuCaption) SetMenuCaption(n, result.Caption);
  }
  // The store's message is shown whether it succeeded or failed.
  Ask(result.Message, result.Failed ? TMessageIcon::Error : TMessageIcon::Information, TMessageButtons::Ok);
}

void TFormV4::Button3Click() { close(); }

void TFormV4::KeepPositionAndDropMails() {
  tarn::RemoveFile(ReportMailsPath(form_.Paths));
  tarn::IniFile ini = SettingsIni(form_.Paths);
  ini.WriteInteger(kSection, "POS_X", x());
  ini.WriteInteger(kSection, "POS_Y", y());
}

void TFormV4::closeEvent(QCloseEvent* event) {
  // Runs on every close, by 作成, キャンセル or the title bar.
  KeepPositionAndDropMails();
  QWidget::closeEvent(event);
}
