/*
 * Builds the two list assistants as widgets. TVCSPForm stacks three page panels in one grid cell,
 * steps through them with Tag and, on its last page, gathers a TVirusListDraft for WriteVirusList.
 * TMBSPForm holds one memo, filled from the clipboard and handed whole to WriteBoardList. Both
 * size themselves through FitToScreen: it gathers the widths their contents want, then
 * SizeOnScreen bounds the size below by the design and above by the screen's room, measuring
 * height with the labels wrapped. Text passes between the widgets and the list helpers in CP932
 * through FromCp932 and ToCp932, and every measure depends on the font, so ApplyFonts refits.
 */
#include "dialogs/listassistants.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>

#include "app/help.h"
#include "dialogs/settingsdialog.h"
#include "platform/fileio.h"
#include "tray/aboutbox.h"
#include "tray/helpkey.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/screenfit.h"
#include "tray/textfit.h"

namespace {

constexpr const char kTitle[] = "ウィルス対策リスト作成アシスタント";
// ShowPage indexes these marks with page - 1, so the pages are 1 to 3.
constexpr const char* kPageMarks[] = {" - １/３", " - ２/３", " - ３/３"};
constexpr const char kNext[] = "次へ(&N) >";
constexpr const char kFinish[] = "完了";
// Byte limits given to LimitBytes for the comment field and the mail-size field.
constexpr size_t kCommentMax = 1000;
constexpr size_t kSizeTextMax = 10;
// The designs' sizes (the anti-virus assistant's window, the bulletin-board assistant's client
// area); a larger menu font makes them larger.
constexpr int kVirusWidth = 513, kVirusHeight = 421;
constexpr int kBoardWidth = 505, kBoardHeight = 394;

// Joined with newlines into Memo1 on page 1; the empty strings become blank lines between the
// paragraphs.
constexpr const char* kExplanation[] = {
    "本機能はウィルス対策リスト（禁止リスト@複数要素）の作成をアシストします。",
    "但し、以下の特徴を備えているウィルスメールのみが対象です。",
    "・添付ファイル付きである（※html本文内にVBSで記述されたウィルス等は対象外）",
    "・メールサイズの最小値が想定できる（※ファイルサイズで代用可）",
    "・差出人（From:）または件名（Subject:）が定型パターンである",
    "",
    "本機能で作成されたウィルス対策リストは、",
    "・添付ファイル付き、かつサイズが指定値以上、かつ差出人か件名の１つが一致",
    "という条件でウィルスメールを識別します。",
    "",
    "リスト作成の基本的な流れは以下の通りです。",
    "・コメントとメールサイズ（ファイルサイズで代用可）を入力",
    "・差出人の名称またはメアドを登録（※複数登録可、件名で識別するなら省略可）",
    "・件名の定型パターンを登録（※複数登録可、差出人で識別するなら省略可）",
};

// Memos of one entry per line: no wrapping, so a long entry stays one line, and both scroll bars
// are always shown.
QPlainTextEdit* NewMemo(QWidget* parent, const char* name) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(QString::fromLatin1(name));
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return memo;
}

// A line of explanation: on one line where the window is wide enough, wrapped where the screen
// keeps it narrower.
QLabel* NewLabel(QWidget* parent, const char* name, const char* caption) {
  auto* label = new QLabel(FromCp932(caption), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  return label;
}

// The width a label takes to show its text on one line.
int OneLineWidth(const QLabel& label) {
  // The text's advance, plus margin and frame on each side, plus 2 pixels; e.g. text of 300 px
  // with margin 0 and frame 1 gives 300 + 2 + 2 = 304.
  return label.fontMetrics().horizontalAdvance(label.text()) + 2 * (label.margin() + label.frameWidth()) + 2;
}

// The size of a window whose top layout `top` holds the rows of its contents: as wide as `wants`
// (the widths its contents would take, the labels on one line) and no less than `design`, as high
// as its contents then need (`contentHeight` for a width inside the margins) and no less than
// `design`, both no larger than the screen lets it be (RoomOnScreen).
QSize SizeOnScreen(QWidget& window, const QLayout& top, QSize design, int wants, const std::function<int(int)>& contentHeight) {
  // Example: design 513×421, wants 600, margins 9 on each side, room 560 wide: width = max(513,
  // 618) = 618, capped to 560, and the height is asked for 560 - 18 = 542. A room of 0 or less on
  // an axis sets no cap.
  const QMargins m = top.contentsMargins();
  const QSize room = RoomOnScreen(window);
  int width = std::max(design.width(), wants + m.left() + m.right());
  if (room.width() > 0) width = std::min(width, room.width());
  int height = std::max(design.height(), contentHeight(width - m.left() - m.right()) + m.top() + m.bottom());
  if (room.height() > 0) height = std::min(height, room.height());
  return {width, height};
}

// The height a part of a window takes at `width`: its wrapped labels' lines counted.
int HeightAt(const QLayout& layout, int width) {
  // A layout holding wrapped labels reports a height for the width; any other keeps its minimum
  // height at every width.
  return layout.hasHeightForWidth() ? layout.totalHeightForWidth(width) : layout.totalMinimumSize().height();
}

// A button of the bottom row running click; Enter in a field never presses one.
QPushButton* NewButton(QWidget* parent, QHBoxLayout* row, const char* name, const char* caption,
                       std::function<void()> click) {
  auto* button = new QPushButton(FromCp932(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  row->addWidget(button);
  // The slot runs in parent's context, so the connection ends when the dialog is destroyed.
  QObject::connect(button, &QPushButton::clicked, parent, std::move(click));
  return button;
}

// Each panel gets a zero-margin vertical layout, which the page builders fetch back through
// layout() and cast.
QFrame* NewPanel(QWidget* parent, const char* name) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QString::fromLatin1(name));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  return panel;
}

// The buttons' captions clear of their frames in a large font.
void KeepCaptionsClear(std::initializer_list<QPushButton*> buttons) {
  // ClearCaptionNeeds pairs each button with the width it needs, and that width becomes the
  // button's minimum.
  for (const auto& [button, width] : ClearCaptionNeeds(buttons)) button->setMinimumWidth(width);
}

// The memo's text in CP932, split into lines by tarn::SplitLines for the draft.
std::vector<std::string> MemoLines(const QPlainTextEdit* memo) { return tarn::SplitLines(ToCp932(memo->toPlainText())); }

// Every line, the last included, ends in a newline; callers that fill a whole memo drop the final
// one with chopped(1).
QString JoinedLines(const std::vector<std::string>& lines) {
  QString text;
  for (const std::string& line : lines) text += FromCp932(line) + QLatin1Char('\n');
  return text;
}

}  // namespace

// The pages are built before the buttons. Reset then chooses page 1 with the start values before
// FitToScreen measures, so the size is taken with every widget in place.
TVCSPForm::TVCSPForm(const TAppPaths& paths, QWidget* owner) : QDialog(owner), paths_(paths) {
  setObjectName(QStringLiteral("TVCSPForm"));
  SetHelpContext(this, kHelpVirusAssistant);
  // A fixed dialog frame without an icon of its own.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* outer = new QVBoxLayout(this);
  auto* pages = new QGridLayout;
  BuildPage1();
  BuildPage2();
  BuildPage3();
  // The three pages share one place; only the page shown takes part in the layout.
  for (QFrame* panel : {Panel1, Panel2, Panel3}) pages->addWidget(panel, 0, 0);
  outer->addLayout(pages, 1);

  // buttons_ is kept so FitToScreen can measure the row's width and height.
  auto* buttons = buttons_ = new QHBoxLayout;
  // 抽出 and クリア sit left of the stretch, back, next and cancel right of it.
  Button1 = NewButton(this, buttons, "Button1", "抽出", [this] { Button1Click(); });
  Button5 = NewButton(this, buttons, "Button5", "クリア", [this] { Button5Click(); });
  buttons->addStretch(1);
  Button2 = NewButton(this, buttons, "Button2", "< 戻る(&B)", [this] { Button2Click(); });
  Button3 = NewButton(this, buttons, "Button3", kNext, [this] { Button3Click(); });
  Button4 = NewButton(this, buttons, "Button4", "キャンセル", [this] { Button4Click(); });
  outer->addLayout(buttons);
  Reset();
  FitToScreen();
}

void TVCSPForm::BuildPage1() {
  Panel1 = NewPanel(this, "Panel1");
  auto* layout = static_cast<QVBoxLayout*>(Panel1->layout());
  Memo1 = new QPlainTextEdit(Panel1);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Memo1 is painted in the button colour, so the read-only explanation looks like part of the
  // dialog's face.
  QPalette face = Memo1->palette();
  face.setColor(QPalette::Base, face.color(QPalette::Button));
  Memo1->setPalette(face);
  // The final newline is dropped so no empty line follows the explanation.
  Memo1->setPlainText(JoinedLines({std::begin(kExplanation), std::end(kExplanation)}).chopped(1));
  Label1 = NewLabel(Panel1, "Label1", "コメントを入力　（※行頭に vc で削除メールの本文保存が無効）");
  Edit1 = new QLineEdit(Panel1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  // The size text is only checked when 次へ leaves page 1 (Button3Click).
  TSettingsDialog::LimitBytes(Edit1, kCommentMax);
  Label2 = NewLabel(Panel1, "Label2", "メールサイズ（ファイルサイズで代用可）を入力　（※入力単位はバイト）");
  Edit2 = new QLineEdit(Panel1);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  TSettingsDialog::LimitBytes(Edit2, kSizeTextMax);
  // The explanation takes the spare height (stretch 1); the labels and fields keep their own
  // heights.
  layout->addWidget(Memo1, 1);
  for (QWidget* w : std::initializer_list<QWidget*>{Label1, Edit1, Label2, Edit2}) layout->addWidget(w);
}

// Pages 2 and 3: the label, the memo of one entry per line and its case box, named panel, label,
// memo and box in that order.
QVBoxLayout* TVCSPForm::BuildMemoPage(QFrame*& panel, QLabel*& label, QPlainTextEdit*& memo, QCheckBox*& caseBox,
                                      const std::array<const char*, 4>& names, const char* caption) {
  // The case box is created but not added to the layout: page 2 adds it below the memo, page 3
  // places it in the choices grid.
  panel = NewPanel(this, names[0]);
  label = NewLabel(panel, names[1], caption);
  memo = NewMemo(panel, names[2]);
  caseBox = new QCheckBox(FromCp932("大文字と小文字を区別"), panel);
  caseBox->setObjectName(QString::fromLatin1(names[3]));
  auto* layout = static_cast<QVBoxLayout*>(panel->layout());
  layout->addWidget(label);
  layout->addWidget(memo, 1);
  return layout;
}

void TVCSPForm::BuildPage2() {
  BuildMemoPage(Panel2, Label3, Memo2, CheckBox1, {"Panel2", "Label3", "Memo2", "CheckBox1"},
                "差出人（From:）の名称またはメアドを入力　（※件名のみで識別する場合は省略可）")
      ->addWidget(CheckBox1);
}

void TVCSPForm::BuildPage3() {
  QVBoxLayout* layout = BuildMemoPage(Panel3, Label4, Memo3, CheckBox2, {"Panel3", "Label4", "Memo3", "CheckBox2"},
                                      "件名（Subject:）を入力　（※差出人の名称またはメアドのみで識別する場合は省略可）");
  RadioButton1 = new QRadioButton(FromCp932("文字列が同一のときに真"), Panel3);
  RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
  RadioButton2 = new QRadioButton(FromCp932("文字列を含むときに真"), Panel3);
  RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
  // choices_ is kept so ArrangeChoices can move the case box and the two radios between one row
  // and two as the width changes.
  choices_ = new QGridLayout;
  choices_->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(choices_);
  ArrangeChoices(true);
}

void TVCSPForm::ArrangeChoices(bool oneRow) {
  // Each widget is removed before it is added again, so switching arrangements leaves no stale
  // cells. On one row the box, equal and contained take columns 0 to 2; on two rows the box is at
  // (0,0) and the radios at (1,0) and (1,1).
  for (QWidget* w : std::initializer_list<QWidget*>{CheckBox2, RadioButton1, RadioButton2}) choices_->removeWidget(w);
  choices_->addWidget(CheckBox2, 0, 0);
  choices_->addWidget(RadioButton1, oneRow ? 0 : 1, oneRow ? 1 : 0);
  choices_->addWidget(RadioButton2, oneRow ? 0 : 1, oneRow ? 2 : 1);
  // Column 3 takes all spare width, so the choices stay packed at the left.
  for (int c = 0; c < 4; ++c) choices_->setColumnStretch(c, c == 3 ? 1 : 0);
  // Invalidating makes the next size query see the new arrangement, which the height callback in
  // FitToScreen relies on.
  choices_->invalidate();
}

int TVCSPForm::ChoicesOnOneRow() const {
  // A negative spacing (left to the style) counts as 0. Example: hints of 120, 150 and 160 with
  // spacing 6 give 430 + 12 = 442.
  const int spacing = std::max(0, choices_->horizontalSpacing());
  return CheckBox2->sizeHint().width() + RadioButton1->sizeHint().width() + RadioButton2->sizeHint().width() + 2 * spacing;
}

void TVCSPForm::FitToScreen() {
  QFrame* const panels[] = {Panel1, Panel2, Panel3};
  KeepCaptionsClear({Button1, Button5, Button2, Button3, Button4});
  // What the pages take at their narrowest, the choices of page 3 on two rows; what they would
  // take with each label on one line, and the choices on one.
  ArrangeChoices(false);
  // wants starts from the button row and the one-row choices, then takes each panel's minimum,
  // measured with the choices on two rows, and each label unwrapped.
  int wants = std::max(buttons_->minimumSize().width(), ChoicesOnOneRow());
  for (QFrame* panel : panels) wants = std::max(wants, panel->layout()->minimumSize().width());
  for (const QLabel* label : {Label1, Label2, Label3, Label4}) wants = std::max(wants, OneLineWidth(*label));
  // The gap between the pages' grid and the button row in the outer layout.
  const int spacing = layout()->spacing();
  const QSize size = SizeOnScreen(*this, *layout(), {kVirusWidth, kVirusHeight}, wants, [&](int width) {
    // The callback arranges the choices for the width being tried, so the dialog keeps the
    // arrangement of its final width; e.g. width 430 against 442 needed puts them on two rows.
    ArrangeChoices(ChoicesOnOneRow() <= width);
    int pages = 0;
    for (QFrame* panel : panels) pages = std::max(pages, HeightAt(*panel->layout(), width));
    // The tallest page counts, since all three share one cell, plus the gap and the button row.
    return pages + spacing + buttons_->minimumSize().height();
  });
  resize(size);
}

// Only the entry memos take the text font; the explanation Memo1 stays in the menu font.
void TVCSPForm::ApplyFonts(const QFont& menuFont, const QFont& textFont) {
  setFont(menuFont);
  Memo2->setFont(textFont);
  Memo3->setFont(textFont);
  FitToScreen();
}

// sizeBytes_ is not touched here; Draft reads it only on page 3, which is reached only after page
// 1's check has run again.
void TVCSPForm::Reset() {
  Edit1->setText(FromCp932(kVirusListComment));
  Edit2->setText(FromCp932(kVirusListSizeText));
  Memo2->clear();
  Memo3->clear();
  CheckBox1->setChecked(false);
  // Start values: the case box on for subjects and off for senders, equal comparison chosen.
  CheckBox2->setChecked(true);
  RadioButton1->setChecked(true);
  ShowPage(1);
}

void TVCSPForm::ShowPage(int page) {
  // Tag tells the button handlers which page is shown.
  Tag = page;
  QFrame* panels[] = {Panel1, Panel2, Panel3};
  for (int i = 0; i < 3; ++i) panels[i]->setVisible(i + 1 == page);
  // Back, 抽出 and クリア are disabled on page 1, which has no memo and no page before it.
  for (QPushButton* b : {Button1, Button2, Button5}) b->setEnabled(page > 1);
  Button3->setText(FromCp932(page == 3 ? kFinish : kNext));
  setWindowTitle(FromCp932(std::string(kTitle) + kPageMarks[page - 1]));
  QWidget* first[] = {Edit1, Memo2, Memo3};
  // first is indexed by page - 1, like kPageMarks.
  first[page - 1]->setFocus();
}

int TVCSPForm::ShowBox(const TMessageBoxRequest& box) { return TMessageService::Show(box, this); }

void TVCSPForm::Button3Click() {
  if (Tag == 1) {
    // CheckVirusListSize is given sizeBytes_ along with the text and returns a refusal text, empty
    // when it accepts the size; a refusal keeps page 1.
    const std::string refusal = CheckVirusListSize(ToCp932(Edit2->text()), sizeBytes_);
    if (!refusal.empty()) {
      ShowBox(TarnwickBox(refusal, TMessageIcon::Warning));
      return;
    }
  }
  if (Tag < 3) {
    ShowPage(Tag + 1);
    return;
  }
  // WriteVirusList asks its questions through ask, whose boxes belong to this dialog; only a true
  // result resets to page 1, and a false one leaves every entry as entered.
  const TAskUser ask = [this](const TMessageBoxRequest& box) { return ShowBox(box); };
  if (WriteVirusList(paths_, Draft(), ask)) Reset();
}

TVirusListDraft TVCSPForm::Draft() const {
  TVirusListDraft d;
  d.Comment = ToCp932(Edit1->text());
  d.SizeBytes = sizeBytes_;
  d.Senders = MemoLines(Memo2);
  d.SenderCase = CheckBox1->isChecked();
  d.Subjects = MemoLines(Memo3);
  d.SubjectCase = CheckBox2->isChecked();
  d.SubjectEquals = RadioButton1->isChecked();
  return d;
}

void TVCSPForm::Button2Click() {
  if (Tag > 1) ShowPage(Tag - 1);
}

void TVCSPForm::Button1Click() {
  // Page 1 does nothing here; the button is disabled there anyway.
  if (Tag == 2) PasteAddressesFromClipboard();
  else if (Tag == 3) PasteLinesFromClipboard();
}

void TVCSPForm::Button5Click() {
  if (Tag == 2) Memo2->clear();
  else if (Tag == 3) Memo3->clear();
}

void TVCSPForm::Button4Click() { close(); }

void TVCSPForm::PasteAddressesFromClipboard() {
  const QString clip = QGuiApplication::clipboard()->text();
  if (clip.isEmpty()) {
    ShowBox(TarnwickBox(kClipboardWithoutText, TMessageIcon::Warning));
    return;
  }
  // The wait cursor covers the extraction only and is restored before any warning box opens.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::vector<std::string> addresses = ClipboardAddresses(ToCp932(clip));
  if (!addresses.empty()) {
    // A cursor at the document's start inserts the addresses above the old lines; each joined
    // address ends in a newline, so the old first line keeps a line of its own.
    QTextCursor top(Memo2->document());
    top.movePosition(QTextCursor::Start);
    top.insertText(JoinedLines(addresses));
  }
  QApplication::restoreOverrideCursor();
  if (addresses.empty()) ShowBox(TarnwickBox("クリップボードにメールアドレスが含まれていません。", TMessageIcon::Warning));
}

void TVCSPForm::PasteLinesFromClipboard() {
  const QString clip = QGuiApplication::clipboard()->text();
  if (clip.isEmpty()) {
    ShowBox(TarnwickBox(kClipboardWithoutText, TMessageIcon::Warning));
    return;
  }
  // Each line is appended separately, so each starts a new line after Memo3's last.
  const std::vector<std::string> lines = ClipboardSubjects(ToCp932(clip));
  if (lines.empty()) {
    ShowBox(TarnwickBox(kClipboardWithoutLines, TMessageIcon::Warning));
    return;
  }
  for (const std::string& line : lines) Memo3->appendPlainText(FromCp932(line));
}

// ---- TMBSPForm ----

TMBSPForm::TMBSPForm(const TAppPaths& paths, QWidget* owner)
    : QDialog(owner), paths_(paths), boardLink_(!AboutTexts().BoardPage.empty()) {
  // boardLink_ is already set in the initializer list from whether AboutTexts has a board page,
  // before the widgets below read it.
  setObjectName(QStringLiteral("TMBSPForm"));
  SetHelpContext(this, kHelpBoardAssistant);
  setWindowTitle(FromCp932("掲示板公開リスト登録アシスタント"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  Label1 = NewLabel(this, "Label1", "本機能は掲示板で公開（例示）されている禁止リスト@複数要素の登録をアシストします。");
  Label2 = NewLabel(this, "Label2", "入力欄の情報が正しいことを確認してから［登録］ボタンをクリックして下さい。");
  Memo1 = NewMemo(this, "Memo1");
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setText(FromCp932("サポート掲示板にアクセス"));
  SpeedButton1->setAutoRaise(true);
  if (boardLink_) {
    SpeedButton1->setCursor(Qt::PointingHandCursor);
  } else {
    // Nowhere to go: the caption stands as plain text, neither pressed nor focused.
    SpeedButton1->setAttribute(Qt::WA_TransparentForMouseEvents);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
  }
  layout->addWidget(Label1);
  layout->addWidget(Label2);
  layout->addWidget(Memo1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(SpeedButton1);
  buttons->addStretch(1);
  Button1 = NewButton(this, buttons, "Button1", "抽出", [this] { Button1Click(); });
  Button2 = NewButton(this, buttons, "Button2", "クリア", [this] { Button2Click(); });
  Button3 = NewButton(this, buttons, "Button3", "登録", [this] { Button3Click(); });
  Button4 = NewButton(this, buttons, "Button4", "キャンセル", [this] { Button4Click(); });
  layout->addLayout(buttons);
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  // FitToScreen runs before the silent paste, so the size does not depend on the clipboard's text.
  FitToScreen();
  PasteListFromClipboard(false);
}

void TMBSPForm::ApplyFonts(const QFont& menuFont, const QFont& textFont) {
  setFont(menuFont);
  if (boardLink_) {
    // The link look is applied only when there is a board to open.
    QFont link = menuFont;
    link.setUnderline(true);
    SpeedButton1->setFont(link);
    QPalette blue = SpeedButton1->palette();
    blue.setColor(QPalette::ButtonText, Qt::blue);
    SpeedButton1->setPalette(blue);
  }
  Memo1->setFont(textFont);
  FitToScreen();
}

void TMBSPForm::FitToScreen() {
  KeepCaptionsClear({Button1, Button2, Button3, Button4});
  // The layout's minimum width less its side margins, because SizeOnScreen adds them back; e.g.
  // minimum 480 with margins 9 and 9 gives 462, against each label on one line.
  const int wants = std::max({layout()->minimumSize().width() - layout()->contentsMargins().left() - layout()->contentsMargins().right(),
                              OneLineWidth(*Label1), OneLineWidth(*Label2)});
  // The height is the whole layout's height for the width, wrapped labels included.
  resize(SizeOnScreen(*this, *layout(), {kBoardWidth, kBoardHeight}, wants, [this](int width) { return HeightAt(*layout(), width); }));
}

void TMBSPForm::PasteListFromClipboard(bool messages) {
  const std::string clip = ToCp932(QGuiApplication::clipboard()->text());
  if (!messages) {
    // The silent path replaces the memo with the whole text, split and rejoined one entry per
    // line, only when LooksLikeBoardList accepts it; otherwise the memo is left as it was.
    if (LooksLikeBoardList(clip)) Memo1->setPlainText(JoinedLines(tarn::SplitLines(clip)).chopped(1));
    return;
  }
  if (clip.empty()) {
    TMessageService::Show(TarnwickBox(kClipboardWithoutText, TMessageIcon::Warning), this);
    return;
  }
  const std::vector<std::string> lines = ClipboardListLines(clip);
  if (lines.empty()) {
    TMessageService::Show(TarnwickBox(kClipboardWithoutLines, TMessageIcon::Warning), this);
    return;
  }
  for (const std::string& line : lines) Memo1->appendPlainText(FromCp932(line));
}

void TMBSPForm::Button1Click() { PasteListFromClipboard(true); }

void TMBSPForm::Button2Click() { Memo1->clear(); }

void TMBSPForm::Button3Click() {
  // The memo's whole text goes to WriteBoardList as one CP932 string, and its questions open as
  // boxes owned by this dialog.
  WriteBoardList(paths_, ToCp932(Memo1->toPlainText()),
                 [this](const TMessageBoxRequest& box) { return TMessageService::Show(box, this); });
}

void TMBSPForm::Button4Click() { close(); }

void TMBSPForm::SpeedButton1Click() { TAboutBoxTrn::OpenBoardPage(); }
