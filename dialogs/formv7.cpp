/*
 * Builds the regular-expression tester window with hand-placed geometry worked out from the
 * current font, fills its sample from a log file, and runs a typed pattern against one field of
 * that sample. A pattern is then registered into a list through the management screen, or handed
 * to the element dialog when that dialog is open. Open must run before each use: it applies the
 * screen's fonts, lays the window out again, reloads the sample, and sets the window's position,
 * target and preset pattern. The global FormV7 tracks the live window. testing_ blocks a second
 * test from starting during a running one, and opened_ decides whether the destructor writes the
 * window's place.
 */
#include "dialogs/formv7.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTextEdit>

#include <algorithm>
#include <optional>

#include "app/help.h"
#include "dialogs/core/regextester.h"
#include "dialogs/formcf6.h"
#include "dialogs/formcf7.h"
#include "dialogs/settingsdialog.h"
#include "judge/listmatch.h"
#include "manager/trnviewer.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/cancelkey.h"
#include "tray/helpkey.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/owner.h"
#include "tray/qtext.h"
#include "tray/screenfit.h"
#include "tray/textfit.h"

// Set as the last step of the constructor; the destructor clears it only while it still points at
// that instance.
TFormV7* FormV7 = nullptr;

namespace {

constexpr int kClientWidth = 520;
constexpr int kMargin = 8;
constexpr int kButtonWidth = 75;
constexpr int kTargetWidth = 185;
constexpr int kSampleBottom = 258;
constexpr int kSampleLimit = 5242880;  // characters
constexpr int kPatternLimit = 1000;    // characters, as the field

// Returns the pressed button's code, which callers compare with kMrYes; the buttons default to Ok
// alone.
int ShowBox(QWidget* parent, const std::string& text, TMessageIcon icon, TMessageButtons buttons = TMessageButtons::Ok) {
  return TMessageService::ShowTarnwick(parent, text, icon, buttons);
}

}  // namespace

TFormV7::TFormV7(Ttrnviewer& screen, const TAppPaths& paths, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      screen_(screen),
      paths_(paths) {
  setObjectName(QStringLiteral("TFormV7"));
  SetHelpContext(this, kHelpRegexTester);
  setWindowTitle(FromCp932("正規表現の登録支援"));
  auto label = [this](const char* name, const char* caption) {
    auto* l = new QLabel(FromCp932(caption), this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  auto button = [this](const char* name, const char* caption) {
    auto* b = new QPushButton(FromCp932(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    return b;
  };
  Label4 = label("Label4", "対象データ ：");
  RichEdit1 = new QTextEdit(this);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setAcceptRichText(false);
  RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
  RichEdit1->setTabChangesFocus(false);
  RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TSettingsDialog::SetHint(RichEdit1, "|正規表現パターンのチェック対象データを入力する");
  // The Windows edit refused text past its limit; here what goes past it is cut as it arrives.
  connect(RichEdit1, &QTextEdit::textChanged, this, [this] {
    // characterCount includes the document's closing paragraph separator, hence the minus one.
    // Cutting the excess fires textChanged again, and that second call finds exactly kSampleLimit
    // characters and returns, so the handler never loops.
    if (RichEdit1->document()->characterCount() - 1 <= kSampleLimit) return;
    QTextCursor cut(RichEdit1->document());
    cut.setPosition(kSampleLimit);
    cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
  });
  Label1 = label("Label1", "対象リスト ：");
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  for (const std::string& name : TesterTargetNames()) ComboBox1->addItem(FromCp932(name));
  TSettingsDialog::SetHint(ComboBox1, "|正規表現パターンの登録対象リストを選択する");
  Label2 = label("Label2", "対象フィールド ：");
  ComboBox2 = new QComboBox(this);
  ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
  ComboBox2->setEditable(true);
  ComboBox2->setInsertPolicy(QComboBox::NoInsert);
  ComboBox2->setMaxVisibleItems(20);
  ComboBox2->lineEdit()->setMaxLength(kPatternLimit);
  TSettingsDialog::SetHint(ComboBox2, "|正規表現パターンのチェック対象フィールドを選択または入力する");
  Label3 = label("Label3", "正規表現パターン ：");
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setMaxLength(kPatternLimit);
  // Ctrl+A selects all of Edit1: the line edit's own key, without a beep.
  TSettingsDialog::SetHint(Edit1, "|チェックおよび登録を行なう正規表現パターンを入力する");
  Button1 = button("Button1", "確認(&C)");
  Button2 = button("Button2", "登録(&S)");
  Button3 = button("Button3", "キャンセル");
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  // Must come after RichEdit1 is created, since every menu action is connected to it.
  BuildPopupMenu();

  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  SetCancelButton(this, Button3);
  // This first layout uses the constructor's font; Open lays out again once the screen's fonts are
  // applied.
  LayoutForFont();
  KeepTextsWhole(*this, [this] { LayoutForFont(); });
  FormV7 = this;
}

TFormV7::~TFormV7() {
  if (opened_) KeepPlace();
  if (FormV7 == this) FormV7 = nullptr;
}

void TFormV7::BuildPopupMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  // Each item calls the named QTextEdit slot on RichEdit1 directly; Delete has no such slot, so
  // MenuItem6 is handled separately below.
  auto item = [this](const char* name, const char* caption, void (QTextEdit::*command)()) {
    QAction* a = PopupMenu1->addAction(FromCp932(caption));
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, RichEdit1, command);
    return a;
  };
  MenuItem1 = item("MenuItem1", "元に戻す(&U)", &QTextEdit::undo);
  PopupMenu1->addSeparator();
  MenuItem3 = item("MenuItem3", "切り取り(&T)", &QTextEdit::cut);
  MenuItem4 = item("MenuItem4", "コピー(&C)", &QTextEdit::copy);
  MenuItem5 = item("MenuItem5", "貼り付け(&P)", &QTextEdit::paste);
  MenuItem6 = PopupMenu1->addAction(FromCp932("削除(&D)"));
  MenuItem6->setObjectName(QStringLiteral("MenuItem6"));
  // textCursor returns a copy, but the copy edits the same document, so the selection is removed
  // from the sample.
  connect(MenuItem6, &QAction::triggered, this, [this] { RichEdit1->textCursor().removeSelectedText(); });
  PopupMenu1->addSeparator();
  MenuItem8 = item("MenuItem8", "すべて選択(&A)", &QTextEdit::selectAll);
  RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(RichEdit1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // Item states are refreshed just before the menu shows; the request position is in viewport
    // coordinates, so it is mapped from the viewport.
    PopupMenu1Popup();
    PopupMenu1->popup(RichEdit1->viewport()->mapToGlobal(at));
  });
}

void TFormV7::LayoutForFont() {
  // 520 - 2 × 8 = 504 pixels for full-width rows.
  const int width = kClientWidth - 2 * kMargin;
  const int labelHeight = Label4->sizeHint().height();
  const int comboHeight = ComboBox1->sizeHint().height();
  const int editHeight = Edit1->sizeHint().height();
  // The status bar's own height leaves out its message, which a large font makes higher.
  const int statusHeight = std::max(StatusBar1->sizeHint().height(), StatusBar1->fontMetrics().height() + 4);
  // Starts one pixel taller than the pattern field, then grows to fit the tallest button's size
  // hint.
  int buttonHeight = editHeight + 1;
  for (QPushButton* b : {Button3, Button2, Button1}) buttonHeight = std::max(buttonHeight, b->sizeHint().height());
  Label4->setGeometry(kMargin, 4, width, labelHeight);
  const int sampleTop = labelHeight + 8;
  // What stands below the sample; where a large font makes the window higher than the screen, the
  // sample gives up the difference, down to a few of its lines and its scroll bar.
  const int below = 8 + labelHeight + 4 + comboHeight + 4 + labelHeight + 4 + editHeight + 8 + buttonHeight + 8 + statusHeight;
  int sampleBottom = kSampleBottom;
  // A room of zero or less means no screen size is known, and the fixed bottom is kept. With room
  // 380 in the example above, 412 > 380, so the sample bottom becomes max(least, 226).
  if (const int room = RoomOnScreen(*this).height(); room > 0 && sampleBottom + below > room) {
    // The least the sample keeps: three text lines plus its frame, the horizontal scroll bar and 4
    // pixels of slack.
    const int least = sampleTop + 3 * RichEdit1->fontMetrics().lineSpacing() + 2 * RichEdit1->frameWidth() +
                      style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, RichEdit1) + 4;
    sampleBottom = std::max(least, room - below);
  }
  RichEdit1->setGeometry(kMargin, sampleTop, width, sampleBottom - sampleTop);
  int y = sampleBottom + 8;
  // 8 + 185 + 8 = 201, which leaves ComboBox2 and Label2 a width of 520 - 8 - 201 = 311.
  const int fieldLeft = kMargin + kTargetWidth + 8;
  Label1->setGeometry(kMargin, y, kTargetWidth, labelHeight);
  Label2->setGeometry(fieldLeft, y, kClientWidth - kMargin - fieldLeft, labelHeight);
  y += labelHeight + 4;
  ComboBox1->setGeometry(kMargin, y, kTargetWidth, comboHeight);
  ComboBox2->setGeometry(fieldLeft, y, kClientWidth - kMargin - fieldLeft, comboHeight);
  y += comboHeight + 4;
  Label3->setGeometry(kMargin, y, width, labelHeight);
  y += labelHeight + 4;
  Edit1->setGeometry(kMargin, y, width, editHeight);
  y += editHeight + 8;
  // The pattern field has a small font of its own: the buttons are at least as high as their
  // captions need in the window's font (buttonHeight).
  int x = kClientWidth - kMargin - kButtonWidth;
  for (QPushButton* b : {Button3, Button2, Button1}) {
    b->setGeometry(x, y, kButtonWidth, buttonHeight);
    x -= kButtonWidth + 6;
  }
  y += buttonHeight;
  StatusBar1->setGeometry(0, y + 8, kClientWidth, statusHeight);
  // The status bar sits at y + 8, so this height puts its bottom exactly at the window's bottom.
  setFixedSize(kClientWidth, y + statusHeight + 8);
  GrowToWholeTexts(*this, ClearCaptionNeeds({Button1, Button2, Button3}));
}

void TFormV7::Open(const std::string& logPath, const std::string& reasonLabel) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  setFont(QtFontOf(screen_.FontDialog1));
  Edit1->setFont(QtFontOf(screen_.FontDialog2));
  RichEdit1->setFont(QtFontOf(screen_.FontDialog2));
  LayoutForFont();
  std::vector<std::string> log;
  // A failed read empties the log, so the sample comes out empty rather than partial.
  if (!logPath.empty() && tarn::LoadLines(logPath, log) != tarn::ReadStatus::Ok) log.clear();
  LoadSample(log.empty() ? std::vector<std::string>() : PrepareTesterSample(log));

  const TTesterPlace place = ReadTesterPlace(paths_);
  // Until a position is stored the window opens centred on the screen, not in the desktop's corner.
  const tarn::IniFile ini = SettingsIni(paths_);
  // A stored position is used if either key exists. Otherwise the window is centred, but only
  // while hidden, so a window that is already shown stays where it is.
  if (ini.ValueExists("PERLCHK", "POS_X") || ini.ValueExists("PERLCHK", "POS_Y")) MoveFrameOnScreen(*this, {place.Left, place.Top});
  else if (isHidden()) CentreWindow(*this, parentWidget());
  const TTesterStart start = TesterStart(place.Target, reasonLabel);
  ComboBox1->setCurrentIndex(start.Target);
  FillFields(start.Target, start.Field);
  // An empty preset falls back to a fixed default pattern.
  Edit1->setText(FromCp932(start.Pattern.empty() ? "//km" : start.Pattern));
  QApplication::restoreOverrideCursor();
  opened_ = true;
  if (isHidden()) show();
  raise();
  activateWindow();
  ComboBox1->setFocus();
}

void TFormV7::LoadSample(const std::vector<std::string>& sample) {
  RichEdit1->clear();
  // The first empty line ends the header. For {"From: a", "Subject: b", "", "body"}, only the
  // first two lines get the ColorDialog1 colour.
  const auto headerEnd = std::find(sample.begin(), sample.end(), std::string());
  QTextCharFormat header, text;
  header.setForeground(QtColourOf(screen_.ColorDialog1));
  text.setForeground(QtColourOf(screen_.FontDialog2.Color));
  QTextCursor cursor(RichEdit1->document());
  for (auto line = sample.begin(); line != sample.end(); ++line) {
    // The newline goes before every line except the first, so the text never ends with an added
    // empty line.
    if (line != sample.begin()) cursor.insertText(QStringLiteral("\n"));
    cursor.insertText(FromCp932(*line), line < headerEnd ? header : text);
  }
  RichEdit1->moveCursor(QTextCursor::Start);
  // Undo cannot take away the loaded sample, and MenuItem1 stays disabled until the user edits.
  RichEdit1->document()->clearUndoRedoStacks();
}

std::vector<std::string> TFormV7::SampleLines() const { return tarn::SplitLines(ToCp932(RichEdit1->toPlainText())); }

void TFormV7::FillFields(int target, const std::string& field) {
  const TTesterFields fields = TesterFields(target);
  ComboBox2->clear();
  for (const std::string& choice : fields.Choices) ComboBox2->addItem(FromCp932(choice));
  ComboBox2->setEditText(FromCp932(field));
  // The element target only fills the open dialog, so the button's caption reads 代入 there instead
  // of 登録.
  Button2->setText(FromCp932(target == kTesterElementTarget ? "代入(&S)" : "登録(&S)"));
}

void TFormV7::ComboBox1Change() {
  const int target = ComboBox1->currentIndex();
  // currentIndex is -1 only while the list has no selection.
  if (target < 0) return;
  FillFields(target, TesterFields(target).Default);
}

void TFormV7::Button1Click() {
  const std::vector<std::string> sample = SampleLines();
  const std::string field = ToCp932(ComboBox2->currentText());
  const std::string pattern = ToCp932(Edit1->text());
  // The first argument marks a test, and the second tells TesterRefusal whether the sample is
  // empty; registration passes false for both.
  if (const std::string refusal = TesterRefusal(true, sample.empty(), field, pattern); !refusal.empty()) {
    ShowBox(this, refusal, TMessageIcon::Warning);
    return;
  }
  // The events served during a long field test may bring a second click: one test at a time.
  if (testing_) return;
  testing_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TTesterRun run = RunTesterPattern(sample, field, pattern);
  QApplication::restoreOverrideCursor();
  testing_ = false;
  // The result box appears only after the wait cursor is restored.
  TMessageService::Show(TesterResultBox(run), this);
}

void TFormV7::Button2Click() {
  const int target = ComboBox1->currentIndex();
  const std::string field = ToCp932(ComboBox2->currentText());
  const std::string pattern = ToCp932(Edit1->text());
  if (const std::string refusal = TesterRefusal(false, false, field, pattern); !refusal.empty()) {
    ShowBox(this, refusal, TMessageIcon::Warning);
    return;
  }
  // Comes after the refusal check, so a refused field or pattern is reported even when no target
  // is chosen.
  if (target < 0) return;
  bool noNotify = false;
  std::string comment;
  // Only the allow list asks the no-notify question, and only the regex list asks for a comment;
  // cancelling the prompt stops registration, while an empty comment is accepted.
  if (target == ListAllow)
    noNotify = ShowBox(this, kTesterNoNotifyQuestion, TMessageIcon::Question, TMessageButtons::YesNo) == kMrYes;
  if (target == ListRegex) {
    const std::optional<std::string> typed = TMessageService::Prompt({"Tarnwick", kTesterCommentPrompt, "", false}, this);
    if (!typed) return;
    comment = *typed;
  }
  const std::string entry = TesterEntry(target, field, pattern, noNotify, comment);
  if (target == kTesterElementTarget) AssignToElementDialog(field, entry);
  else Register(target, entry);
}

void TFormV7::Register(int kind, const std::string& entry) {
  // If the shown list's edits cannot be saved, nothing is registered.
  if (!screen_.SaveEditsOfList(kind)) return;
  // A value means the entry cannot be registered: Duplicate gets a warning, any other result an
  // error, and the list is left unchanged.
  if (const std::optional<TListRegister> found = CheckTesterEntry(paths_, kind, entry)) {
    ShowBox(this, RegisterResultText(*found, kind, entry),
            *found == TListRegister::Duplicate ? TMessageIcon::Warning : TMessageIcon::Error);
    return;
  }
  // While the screen's MenuItem66 is checked, any answer other than Yes cancels the registration.
  if (screen_.MenuItem66->isChecked() &&
      ShowBox(this, TesterRegisterQuestion(kind, entry), TMessageIcon::Question, TMessageButtons::YesNo) != kMrYes)
    return;
  const TListRegister result = screen_.InsertListEntry(kind, entry);
  const TMessageIcon icon = result == TListRegister::Registered  ? TMessageIcon::Information
                            : result == TListRegister::Duplicate ? TMessageIcon::Warning
                                                                 : TMessageIcon::Error;
  ShowBox(this, RegisterResultText(result, kind, entry), icon);
}

void TFormV7::AssignToElementDialog(const std::string& field, const std::string& entry) {
  TFormCF7* const dialog = FormCF6 ? FormCF6->ElementDialog() : nullptr;
  // Both the rule-file manager and its element dialog must exist and be visible; otherwise only a
  // warning is shown.
  if (!FormCF6 || !FormCF6->isVisible() || !dialog || !dialog->isVisible()) {
    ShowBox(this, kTesterNoElementDialog, TMessageIcon::Warning);
    return;
  }
  // The field first: a field choice may set a value of its own, which the entry replaces.
  dialog->ComboBoxF2->setEditText(FromCp932(field));
  dialog->EditF2->setText(FromCp932(entry));
  // The third combo goes back to its first choice and CheckBoxF1 is cleared, along with the filled
  // field and value.
  dialog->ComboBoxF3->setCurrentIndex(0);
  dialog->CheckBoxF1->setChecked(false);
  ShowBox(this, TesterAssignedText(entry, ToCp932(dialog->windowTitle())), TMessageIcon::Information);
  // The manager is raised before its element dialog, so the dialog ends up on top.
  FormCF6->raise();
  FormCF6->activateWindow();
  dialog->raise();
  dialog->activateWindow();
}

void TFormV7::Button3Click() { close(); }

void TFormV7::PopupMenu1Popup() {
  // Editing items also require RichEdit1 not to be read-only; Copy needs only a selection, and
  // Select All needs a non-empty document.
  const bool editable = !RichEdit1->isReadOnly();
  const bool selected = RichEdit1->textCursor().hasSelection();
  MenuItem1->setEnabled(editable && RichEdit1->document()->isUndoAvailable());
  MenuItem3->setEnabled(editable && selected);
  MenuItem6->setEnabled(editable && selected);
  MenuItem5->setEnabled(editable && !QGuiApplication::clipboard()->text().isEmpty());
  MenuItem4->setEnabled(selected);
  MenuItem8->setEnabled(!RichEdit1->document()->isEmpty());
  // Focus goes back to the sample so the chosen action applies to it.
  RichEdit1->setFocus();
}

bool TFormV7::event(QEvent* e) {
  // The status bar stays along the bottom: a desktop scaled by a fraction rounds the window's
  // height to its pixels, a pixel less than the layout gave it.
  if (e->type() == QEvent::Resize) StatusBar1->move(StatusBar1->x(), height() - StatusBar1->height());
  // Status tips are shown in StatusBar1 only while this window is active; otherwise they go to
  // QWidget::event.
  if (e->type() == QEvent::StatusTip && isActiveWindow()) {
    StatusBar1->showMessage(static_cast<QStatusTipEvent*>(e)->tip());
    return true;
  }
  return QWidget::event(e);
}

// Writes the window's x and y and the target list's index.
void TFormV7::KeepPlace() { WriteTesterPlace(paths_, x(), y(), ComboBox1->currentIndex()); }

void TFormV7::closeEvent(QCloseEvent* event) {
  // Runs on every close, including Button3. The destructor writes again only for a window that was
  // opened.
  KeepPlace();
  QWidget::closeEvent(event);
}
