// The Tools menu's own tools and the add-on programs of the management screen.
#include "manager/toolcommands.h"

#include <QAction>
#include <QListWidget>

#include "manager/busycursor.h"
#include "manager/core/toolmenu.h"
#include "manager/core/viewersetup.h"
#include "manager/formv6.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/core/toolcommand.h"
#include "tray/menuadapter.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"

// Tags are 1-based, so tag n is bound to item n-1; each lambda captures its own tag.
void TToolCommands::Bind() {
  screen_.BindCommand("MenuItem201", [this] { MenuItem201Click(); });
  for (int tag = 1; tag <= kToolSlots; ++tag) screen_.Bind(screen_.ToolItems[tag - 1], [this, tag] { MenuItem203Click(tag); });
  for (int tag = 1; tag <= kDecoderAddonTag; ++tag) screen_.Bind(screen_.AddonItems[tag - 1], [this, tag] { addon1Click(tag); });
}

// The dialog may change [TOOL], so the captions and the icons are both rebuilt from the settings
// once it closes.
void TToolCommands::MenuItem201Click() {
  TFormV6 dialog(screen_.Form.Paths, &screen_.Window());
  dialog.setFont(QtFontOf(screen_.FontDialog1));
  dialog.LayoutForFont();
  dialog.ShowModal();
  ShowToolItems();
  BuildToolMenu();
}

void TToolCommands::ShowToolItems() {
  const std::vector<TMenuItem> tools = ToolMenuItems(SettingsIni(screen_.Form.Paths));
  // Bounded by both sizes: entries beyond the slots the screen has are ignored.
  for (size_t i = 0; i < tools.size() && i < screen_.ToolItems.size(); ++i) {
    screen_.ToolItems[i]->setText(FromCp932(tools[i].Caption));
    screen_.ToolItems[i]->setVisible(tools[i].Visible);
    screen_.SetWanted(screen_.ToolItems[i], tools[i].Enabled);
  }
}

void TToolCommands::BuildToolMenu() {
  const TToolSlots tools = ReadToolSlots(SettingsIni(screen_.Form.Paths));
  for (int slot = 0; slot < kToolSlots; ++slot) {
    // The icon is cleared first, so a slot whose command was removed, or that has no icon source,
    // loses the icon it had.
    screen_.ToolItems[slot]->setIcon(QIcon());
    const std::string source = tools.Commands[slot].empty() ? "" : tarn::ToolIconSource(tools.Commands[slot]);
    if (!source.empty()) screen_.ToolItems[slot]->setIcon(TTrayMenuAdapter::ToolIcon(source));
  }
}

namespace {

// The current view's row and text, and the count of selected log rows; a selected file is set only
// when exactly one row is selected and its index lies within rows, taken from that row's first
// cell.
TToolSelection Selection(const QListWidget& views, const std::vector<size_t>& selected, const std::vector<TLogRow>& rows,
                         std::string& entry) {
  TToolSelection s;
  s.View = views.currentRow();
  entry = views.currentItem() ? ToCp932(views.currentItem()->text()) : std::string();
  s.Entry = entry;
  s.SelectedRows = static_cast<int>(selected.size());
  if (selected.size() == 1 && selected.front() < rows.size()) s.SelectedFile = rows[selected.front()].Cells[0];
  return s;
}

}  // namespace

void TToolCommands::MenuItem203Click(int tag) {
  // Tags outside 1..kToolSlots are ignored; the command is read afresh from the settings on each
  // click.
  if (tag < 1 || tag > kToolSlots) return;
  const std::string command = ReadToolSlots(SettingsIni(screen_.Form.Paths)).Commands[tag - 1];
  if (command.empty()) return;
  const TBusyCursor busy;
  std::string entry;
  const std::string path = ToolTargetPath(screen_.Form.Paths, Selection(*screen_.ListBox1, screen_.SelectedRows(), screen_.LogRows, entry), false);
  // A tool that cannot be started by either way is passed over without a word.
  RunToolCommand(command, path, screen_.FileOpener());
}

void TToolCommands::addon1Click(int tag) {
  // An add-on whose program file is missing does nothing; otherwise it starts under the busy
  // cursor with the selection's target path.
  if (!tarn::FileExists(AddonProgramPath(screen_.Form.Paths, tag))) return;
  const TBusyCursor busy;
  std::string entry;
  const std::string argument = ToolTargetPath(screen_.Form.Paths, Selection(*screen_.ListBox1, screen_.SelectedRows(), screen_.LogRows, entry), true);
  screen_.Addons.Start(screen_.Form.Paths, tag, argument);
}
