#include "tray/msgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/fileio.h"
#include "platform/lines.h"
#include "tray/owner.h"
#include "tray/qtext.h"

namespace TMessageService {

namespace {

struct TScript {
  bool active = false;
  std::vector<int> answers;
  size_t next = 0;
  std::vector<TMessageBoxRequest> boxes;
  std::vector<std::string> windows;
  std::vector<std::optional<std::string>> promptAnswers;
  size_t nextPrompt = 0;
  std::vector<TPromptRequest> prompts;
};

QMessageBox::StandardButton StandardButtonOf(int result) {
  switch (result) {
    case kMrOk: return QMessageBox::Ok;
    case kMrYes: return QMessageBox::Yes;
    case kMrNo: return QMessageBox::No;
    case kMrCancel: return QMessageBox::Cancel;
  }
  return QMessageBox::NoButton;
}

TScript& Script() {
  static TScript script;
  return script;
}

// The file-backed script of the end-to-end tests, read from the environment.
struct TFileScript {
  std::string logPath;
  std::vector<int> answers;
  size_t next = 0;
  std::vector<std::optional<std::string>> promptAnswers;
  size_t nextPrompt = 0;
};

// The items of TARNWK_TEST_DIALOG_ANSWERS: the value split at commas, or the lines of the file
// named after an "@".
std::vector<std::string> AnswerItems(const std::string& value) {
  if (value.starts_with("@")) {
    std::string text;
    if (tarn::ReadFileBytes(value.substr(1), text) != tarn::ReadStatus::Ok) return {};
    return tarn::SplitLines(text);
  }
  std::vector<std::string> items;
  for (std::string_view item : tarn::SplitFields(value, ',')) items.emplace_back(item);
  return items;
}

std::optional<TFileScript> ReadFileScript() {
  std::optional<TFileScript> s;
  const char* log = std::getenv("TARNWK_TEST_DIALOG_LOG");
  if (!log || !*log) return s;
  s.emplace();
  s->logPath = log;
  const char* answers = std::getenv("TARNWK_TEST_DIALOG_ANSWERS");
  for (const std::string& item : AnswerItems(answers ? answers : "")) {
    if (item.starts_with("="))
      s->promptAnswers.emplace_back(item.substr(1));
    else if (item == "!")
      s->promptAnswers.emplace_back(std::nullopt);
    else if (!item.empty())
      s->answers.push_back(std::atoi(item.c_str()));
  }
  return s;
}

std::optional<TFileScript>& FileScript() {
  static std::optional<TFileScript> script = ReadFileScript();
  return script;
}

int FirstButton(const TMessageBoxRequest& r) {
  return r.Buttons == TMessageButtons::Ok || r.Buttons == TMessageButtons::OkCancel ? kMrOk : kMrYes;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c != '\r') out += c;
  }
  return out;
}

void AppendLog(const std::string& line) { tarn::AppendFileBytes(FileScript()->logPath, line + "\n"); }

QRect WorkArea(QWidget* parent) {
  QScreen* screen = parent ? parent->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 640, 480);
}

// Room a title bar's icon and buttons take beside the caption.
constexpr int kPromptFrameButtons = 120;

// The width a window needs for its whole caption in its title bar: the window manager draws the
// caption in a font of its own, somewhat larger than the windows' font, beside the frame's icon and
// buttons. A short text would otherwise make a box too narrow for its caption, cut with "…".
int CaptionWidth(const QString& caption) {
  return QFontMetrics(QApplication::font()).horizontalAdvance(caption) * 5 / 4 + kPromptFrameButtons;
}

// Room the window frame, the icon, the margins and the button row take around the text.
constexpr int kBoxChromeWidth = 120, kBoxChromeHeight = 130;

// Whether the text, wrapped as a message box wraps it, makes the box taller than the work area.
bool TooTallForBox(const QString& text, const QFont& font, const QRect& area) {
  const int wrapWidth = std::min(500, area.width() / 2);
  const QRect bounds = QFontMetrics(font).boundingRect(QRect(0, 0, wrapWidth, 1 << 24), Qt::TextWordWrap, text);
  return bounds.height() + kBoxChromeHeight > area.height();
}

// The width of the text's widest line in the font.
int WidestLine(const QString& text, const QFont& font) {
  const QFontMetrics metrics(font);
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// The widest a message box makes itself: the work area's width on a screen up to 1024 pixels wide,
// else at most 1000 pixels and 480 less than the work area. A box wider than that would break its
// lines anywhere, even inside a word.
int WidestMessageBox(const QRect& area) {
  return area.width() <= 1024 ? area.width() : std::min(area.width() - 480, 1000);
}

// Whether a line of the text is too wide to be shown whole in a message box.
bool TooWideForBox(const QString& text, const QFont& font, const QRect& area) {
  return WidestLine(text, font) + kBoxChromeWidth > WidestMessageBox(area);
}

// A message box wraps a text wider than half the screen or 500 pixels at the places where the
// line may break, and one of them is after a hyphen: "Return-Path:" would read "Return-" at the end
// of a line and "Path:" below it. The box's text is as wide as its widest line instead, so no line
// of a text that fits is broken (the text keeps its characters).
void KeepLinesWhole(QMessageBox& box) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (!label) return;
  const QMargins margins = label->contentsMargins();
  // The last pixel covers the fraction by which a line's drawn width exceeds its whole-pixel advance.
  label->setMinimumWidth(WidestLine(label->text(), label->font()) + margins.left() + margins.right() +
                         std::max(label->indent(), 0) + 1);
}

// A plain key that is a button's mnemonic presses that button, as a message box's own keys do
// (Y for "&Yes" ...), also while the text pane has the focus: a read-only pane takes no letters,
// and a dialog would otherwise answer only Alt with the key.
class TPlainMnemonics : public QObject {
 public:
  TPlainMnemonics(QDialogButtonBox& buttons, QObject* parent) : QObject(parent), buttons_(buttons) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) return false;
    for (QAbstractButton* b : buttons_.buttons()) {
      const QKeySequence shortcut = b->shortcut();
      if (!shortcut.isEmpty() && b->isEnabled() && shortcut[0].key() == key->key()) {
        b->animateClick();
        return true;
      }
    }
    return false;
  }

 private:
  QDialogButtonBox& buttons_;
};

// A box whose text would not fit the work area, or whose widest line would not fit a message box:
// the text in a scrolling pane, its lines unbroken, sized to the text but never beyond the work
// area, with the buttons below it always in view.
int ShowLongBox(const TMessageBoxRequest& request, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                QWidget* parent) {
  QDialog box(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  box.setObjectName(QStringLiteral("LongMessageBox"));
  box.setWindowTitle(FromCp932(request.Caption));
  if (request.TopMost) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  auto* layout = new QGridLayout(&box);
  QStyle::StandardPixmap image = QStyle::SP_CustomBase;
  switch (icon) {
    case QMessageBox::Information: image = QStyle::SP_MessageBoxInformation; break;
    case QMessageBox::Warning: image = QStyle::SP_MessageBoxWarning; break;
    case QMessageBox::Critical: image = QStyle::SP_MessageBoxCritical; break;
    case QMessageBox::Question: image = QStyle::SP_MessageBoxQuestion; break;
    default: break;
  }
  if (image != QStyle::SP_CustomBase) {
    auto* iconLabel = new QLabel(&box);
    const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    iconLabel->setPixmap(box.style()->standardIcon(image, nullptr, &box).pixmap(size, size));
    layout->addWidget(iconLabel, 0, 0, Qt::AlignTop);
  }
  auto* text = new QPlainTextEdit(&box);
  text->setObjectName(QStringLiteral("Text"));
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setPlainText(FromCp932(request.Text));
  layout->addWidget(text, 0, 1);
  auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::StandardButtons(int(buttons)), &box);
  layout->addWidget(buttonBox, 1, 0, 1, 2);
  layout->setColumnStretch(1, 1);
  layout->setRowStretch(0, 1);

  auto* yes = buttonBox->button(QDialogButtonBox::Yes);
  auto* no = buttonBox->button(QDialogButtonBox::No);
  if (yes && !request.YesCaption.empty()) yes->setText(FromCp932(request.YesCaption));
  if (no && !request.NoCaption.empty()) no->setText(FromCp932(request.NoCaption));
  if (request.DefaultButton != 0) {
    if (auto* b = buttonBox->button(QDialogButtonBox::StandardButton(int(StandardButtonOf(request.DefaultButton)))))
      b->setDefault(true);
  }
  auto* mnemonics = new TPlainMnemonics(*buttonBox, &box);
  for (QObject* o : {static_cast<QObject*>(&box), static_cast<QObject*>(text)}) o->installEventFilter(mnemonics);
  QDialogButtonBox::StandardButton pressed = QDialogButtonBox::NoButton;
  QObject::connect(buttonBox, &QDialogButtonBox::clicked, &box, [&](QAbstractButton* b) {
    pressed = buttonBox->standardButton(b);
    box.done(1);
  });

  // The text's own size, then as much of it as the work area has room for.
  const QFontMetrics metrics(text->font());
  int widest = 0, lines = 0;
  for (const QString& line : text->toPlainText().split(QLatin1Char('\n'))) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
    ++lines;
  }
  const int scrollBar = text->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, text);
  const int frame = 2 * text->frameWidth() + 2 * static_cast<int>(text->document()->documentMargin()) + 4;
  const QRect area = WorkArea(parent);
  const int iconWidth = image != QStyle::SP_CustomBase ? layout->itemAtPosition(0, 0)->sizeHint().width() : 0;
  const int wantedWidth = widest + frame + scrollBar + iconWidth + kBoxChromeWidth / 2;
  const int width = std::clamp(std::max(wantedWidth, CaptionWidth(box.windowTitle())), std::min(360, area.width()),
                               area.width() - kBoxChromeWidth / 3);
  // The pane as high as its lines (and the scroll bar below them where they are wider than the
  // box), the box as high as its layout needs around it: a text of a few long lines is no frame
  // of empty lines. A text higher than the work area scrolls in the pane.
  const int paneHeight = lines * metrics.lineSpacing() + frame + (wantedWidth > width ? scrollBar : 0);
  text->setMinimumHeight(paneHeight);
  layout->activate();
  const int wantedHeight = layout->minimumSize().height();
  text->setMinimumHeight(std::min(paneHeight, 2 * metrics.lineSpacing() + frame));
  layout->activate();
  box.resize(width, std::min(wantedHeight, area.height() - kBoxChromeHeight / 3));

  box.exec();
  switch (pressed) {
    case QDialogButtonBox::Ok: return kMrOk;
    case QDialogButtonBox::Yes: return kMrYes;
    case QDialogButtonBox::No: return kMrNo;
    case QDialogButtonBox::Cancel: return kMrCancel;
    default: break;
  }
  // Escape or the close box: as a message box answers them.
  if (buttons & QMessageBox::Cancel) return kMrCancel;
  if (buttons & QMessageBox::No) return kMrNo;
  return kMrOk;
}

}  // namespace

int Show(const TMessageBoxRequest& request, QWidget* parent) {
  TScript& script = Script();
  if (script.active) {
    script.boxes.push_back(request);
    return script.next < script.answers.size() ? script.answers[script.next++] : FirstButton(request);
  }
  if (std::optional<TFileScript>& file = FileScript()) {
    const int answer = file->next < file->answers.size() ? file->answers[file->next++] : FirstButton(request);
    AppendLog("MessageBox\t" + Escaped(request.Caption) + "\t" + Escaped(request.Text) + "\t" + std::to_string(answer));
    return answer;
  }

  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (request.Icon) {
    case TMessageIcon::Information: icon = QMessageBox::Information; break;
    case TMessageIcon::Warning: icon = QMessageBox::Warning; break;
    case TMessageIcon::Error: icon = QMessageBox::Critical; break;
    case TMessageIcon::Question: icon = QMessageBox::Question; break;
    case TMessageIcon::None: break;
  }
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  switch (request.Buttons) {
    case TMessageButtons::Ok: buttons = QMessageBox::Ok; break;
    case TMessageButtons::OkCancel: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
    case TMessageButtons::YesNo: buttons = QMessageBox::Yes | QMessageBox::No; break;
    case TMessageButtons::YesNoCancel: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
  }
  QWidget* owner = WindowOwner(parent);
  const QFont font = owner ? owner->font() : QApplication::font("QMessageBox");
  const QString text = FromCp932(request.Text);
  if (TooTallForBox(text, font, WorkArea(owner)) || TooWideForBox(text, font, WorkArea(owner)))
    return ShowLongBox(request, icon, buttons, owner);
  QMessageBox box(icon, FromCp932(request.Caption), text, buttons, owner);
  KeepLinesWhole(box);
  if (!request.YesCaption.empty() && box.button(QMessageBox::Yes))
    box.button(QMessageBox::Yes)->setText(FromCp932(request.YesCaption));
  if (!request.NoCaption.empty() && box.button(QMessageBox::No))
    box.button(QMessageBox::No)->setText(FromCp932(request.NoCaption));
  if (request.DefaultButton != 0) box.setDefaultButton(StandardButtonOf(request.DefaultButton));
  if (request.TopMost) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // The box sizes itself to its text when shown; a strut across its layout keeps it as wide as its
  // caption needs.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const QMargins margins = grid->contentsMargins();
    grid->addItem(new QSpacerItem(CaptionWidth(box.windowTitle()) - margins.left() - margins.right(), 0),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  switch (box.exec()) {
    case QMessageBox::Ok: return kMrOk;
    case QMessageBox::Yes: return kMrYes;
    case QMessageBox::No: return kMrNo;
    default: return request.Buttons == TMessageButtons::Ok ? kMrOk : kMrCancel;
  }
}

int ShowTarnwick(QWidget* parent, const std::string& text, TMessageIcon icon, TMessageButtons buttons,
                 int defaultButton) {
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = text;
  box.Icon = icon;
  box.Buttons = buttons;
  box.DefaultButton = defaultButton;
  return Show(box, parent);
}

std::optional<std::string> Prompt(const TPromptRequest& request, QWidget* parent) {
  TScript& script = Script();
  if (script.active) {
    script.prompts.push_back(request);
    if (script.nextPrompt < script.promptAnswers.size()) return script.promptAnswers[script.nextPrompt++];
    return request.Start;
  }
  if (std::optional<TFileScript>& file = FileScript()) {
    AppendLog("Prompt\t" + Escaped(request.Caption) + "\t" + Escaped(request.Text) + "\t" +
              (request.Password ? std::string("*") : Escaped(request.Start)));
    if (file->nextPrompt < file->promptAnswers.size()) return file->promptAnswers[file->nextPrompt++];
    return request.Start;
  }
  QInputDialog prompt(WindowOwner(parent));
  prompt.setWindowTitle(FromCp932(request.Caption));
  prompt.setLabelText(FromCp932(request.Text));
  prompt.setTextEchoMode(request.Password ? QLineEdit::Password : QLineEdit::Normal);
  prompt.setTextValue(FromCp932(request.Start));
  // Wide enough for its caption, not only for its prompt line.
  prompt.setMinimumWidth(std::max(prompt.minimumSizeHint().width(), CaptionWidth(prompt.windowTitle())));
  if (prompt.exec() != QDialog::Accepted) return std::nullopt;
  return ToCp932(prompt.textValue());
}

bool ScriptedModal(const std::string& windowClass) {
  TScript& script = Script();
  if (script.active) {
    script.windows.push_back(windowClass);
    return true;
  }
  if (FileScript()) {
    AppendLog(windowClass);
    return true;
  }
  return false;
}

bool FileScripted() { return !Script().active && FileScript().has_value() && FileScript()->promptAnswers.empty(); }

bool Scripted() { return Script().active || FileScript().has_value(); }

void ReadFileScriptForTests() { FileScript() = ReadFileScript(); }

void SetScript(std::vector<int> answers) {
  TScript& script = Script();
  script = TScript{};
  script.active = true;
  script.answers = std::move(answers);
}

void ClearScript() { Script() = TScript{}; }
const std::vector<TMessageBoxRequest>& ScriptedBoxes() { return Script().boxes; }
const std::vector<std::string>& ScriptedWindows() { return Script().windows; }

void SetPromptScript(std::vector<std::optional<std::string>> answers) {
  Script().promptAnswers = std::move(answers);
  Script().nextPrompt = 0;
}
const std::vector<TPromptRequest>& ScriptedPrompts() { return Script().prompts; }

}  // namespace TMessageService
