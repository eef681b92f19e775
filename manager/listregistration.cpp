// Registration into the lists from the editor, the properties dialog, the sender items of the log
// list and the clipboard.
#include "manager/listregistration.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>

#include "manager/core/automes.h"
#include "manager/core/viewerstate.h"
#include "manager/formv2.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"

namespace {

int ShowBox(QWidget* parent, const std::string& text, TMessageIcon icon,
            TMessageButtons buttons = TMessageButtons::Ok) {
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = text;
  box.Icon = icon;
  box.Buttons = buttons;
  return TMessageService::Show(box, parent);
}

}  // namespace

void TRegistrationCommands::Bind() {
  // The direct registration items carry their kind (7: "%%" into the allow list) as their Tag.
  for (const char* name : {"L1", "N6", "L2", "L3", "L7", "L4", "L5", "L6"})
    screen_.BindCommand(name, [this, name] { RegisterSelection(screen_.Item(name)->data().toInt()); });
  for (int tag = 0; tag <= kAllowListNoNotify; ++tag) {
    const std::string name = "MenuItem50Tag" + std::to_string(tag);
    screen_.BindCommand(name, [this, tag] { RegisterSelection(tag); });
  }
  for (const char* name : {"MenuItem51", "MenuItem11"}) screen_.BindCommand(name, [this] { MenuItem11Click(); });
  for (const char* name : {"MenuItem35", "MenuItem22", "ToolButton4"}) screen_.BindCommand(name, [this] { ShowProperties(); });
  QObject::connect(screen_.ListView1, &QTreeWidget::itemDoubleClicked, screen_.ListView1, [this] { ShowProperties(); });
  for (const char* name : {"address3", "address4"}) screen_.BindCommand(name, [this, name] { address3Click(*screen_.Item(name)); });
  for (const char* name : {"address1", "address2", "domain1", "domain2"})
    screen_.BindCommand(name, [this, name] { address1Click(*screen_.Item(name)); });
  for (const char* name : {"MenuItem217", "MenuItem218", "P1"})
    screen_.BindCommand(name, [this, name] { MenuItem217Click(screen_.Item(name)->data().toInt()); });
}

void TRegistrationCommands::RegisterToList(int kind, const std::string& text) {
  if (text.empty()) return;
  if (NeedsAddressQuestion(kind, text) &&
      ShowBox(&screen_.Window(), AddressQuestionText(text), TMessageIcon::Warning, TMessageButtons::YesNo) == kMrYes)
    return;
  if (!SaveEditsOfList(kind)) return;
  const TListRegister result = InsertListEntry(kind, text);
  const std::string message = RegisterResultText(result, kind, text);
  if (result == TListRegister::Registered)
    screen_.ShowAutoMessage(message, "Tarnwick", -1, MB_ICONINFORMATION);
  else if (result == TListRegister::Duplicate)
    screen_.ShowAutoMessage(message, "Tarnwick", -1, MB_ICONWARNING);
  else
    ShowBox(&screen_.Window(), message, TMessageIcon::Error);
}

bool TRegistrationCommands::SaveEditsOfList(int kind) {
  // The shown list is loaded again from the written file after the insert: its edits go to the
  // file first, and a save the guard refuses (told in its box) registers nothing.
  return screen_.ListBox1Tag != kind || !screen_.ListShownWithEdits() || screen_.SaveListFile(kind);
}

TListRegister TRegistrationCommands::InsertListEntry(int kind, const std::string& entry) {
  const TListRegister result = RegisterListEntry(screen_.Form.Paths, kind, entry);
  if (result == TListRegister::Registered && screen_.ListBox1Tag == kind) screen_.LoadListFile(kind);
  return result;
}

void TRegistrationCommands::LayoutPropertiesDialog(QWidget& dialog) const {
  TScreenLink::LayoutPropertiesDialog(dialog, QtFontOf(screen_.FontDialog1));
}

std::string TRegistrationCommands::EditorSelection() const {
  // A selection over several lines becomes one line: Qt marks its line breaks with U+2029.
  QString selected = screen_.RichEdit1->textCursor().selectedText();
  selected.remove(QChar::ParagraphSeparator);
  selected.remove(QChar::LineSeparator);
  return ToCp932(selected);
}

void TRegistrationCommands::RegisterSelection(int kind) {
  std::string text = EditorSelection();
  if (text.empty()) return;
  ResolveNoNotifyKind(kind, text);
  RegisterToList(kind, text);
}

void TRegistrationCommands::MenuItem11Click() {
  const std::string text = EditorSelection();
  if (text.empty()) return;
  TFormV2 dialog(screen_, &screen_.Window());
  dialog.setProperty("Tag", 1);
  LayoutPropertiesDialog(dialog);
  dialog.SetEditLayout(text);
  dialog.ShowModal();
}

void TRegistrationCommands::ShowProperties() {
  const TLogRow* row = screen_.ListView1->isVisible() ? screen_.FirstSelectedRow() : nullptr;
  if (!row) return;
  // Date, size, sender, subject, recipient, reply-to, return-path and account, as the dialog's labels.
  std::vector<std::string> values;
  for (int column = 2; column <= 9; ++column) values.emplace_back(row->Cells[column]);
  TFormV2 dialog(screen_, &screen_.Window());
  dialog.setProperty("Tag", 1);
  dialog.SetProperties(values);
  // Laid out with its rows, so that every row takes the menu font's height.
  LayoutPropertiesDialog(dialog);
  dialog.ShowModal();
}

void TRegistrationCommands::address3Click(const QAction& item) { RegisterToList(0, CaptionEntry(ToCp932(item.text()))); }

void TRegistrationCommands::address1Click(const QAction& item) { RegisterToList(1, CaptionEntry(ToCp932(item.text()))); }

void TRegistrationCommands::MenuItem217Click(int tag) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QString kept = clipboard->text();
  if (kept.isEmpty()) {
    ShowBox(&screen_.Window(), "クリップボードにテキストデータが存在しません。", TMessageIcon::Warning);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::string block;
  if (!ClipboardAddressBlock(ToCp932(kept), tag == 1, tag == 2, block)) {
    QApplication::restoreOverrideCursor();
    ShowBox(&screen_.Window(), "クリップボードのデータにメールアドレスが含まれていません。", TMessageIcon::Warning);
    return;
  }
  // An ordinary paste at the top of the shown list: it is saved with the list's other edits, and the
  // user's clipboard text is put back afterwards.
  clipboard->setText(FromCp932(block).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  screen_.RichEdit1->moveCursor(QTextCursor::Start);
  screen_.RichEdit1->paste();
  clipboard->setText(kept);
  QApplication::restoreOverrideCursor();
  ShowBox(&screen_.Window(), "メールアドレスを抽出＆登録しました。", TMessageIcon::Information);
}
