#include "tray/msgbox.h"

#include <QAbstractButton>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/fileio.h"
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
  size_t pos = 0;
  while (pos <= value.size()) {
    const size_t comma = value.find(',', pos);
    items.push_back(value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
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
  QMessageBox box(icon, FromCp932(request.Caption), FromCp932(request.Text), buttons, WindowOwner(parent));
  if (!request.YesCaption.empty() && box.button(QMessageBox::Yes))
    box.button(QMessageBox::Yes)->setText(FromCp932(request.YesCaption));
  if (!request.NoCaption.empty() && box.button(QMessageBox::No))
    box.button(QMessageBox::No)->setText(FromCp932(request.NoCaption));
  if (request.DefaultButton != 0) box.setDefaultButton(StandardButtonOf(request.DefaultButton));
  if (request.TopMost) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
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
  bool ok = false;
  const QString text =
      QInputDialog::getText(WindowOwner(parent), FromCp932(request.Caption), FromCp932(request.Text),
                            request.Password ? QLineEdit::Password : QLineEdit::Normal, FromCp932(request.Start), &ok);
  if (!ok) return std::nullopt;
  return ToCp932(text);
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
