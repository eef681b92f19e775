// The Tools menu's own tools and the add-on programs of the management screen.
#include "manager/trnviewer.h"

#include <QAction>
#include <QListWidget>
#include <QTreeWidget>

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

void Ttrnviewer::BindToolCommands() {
  BindCommand("MenuItem201", [this] { MenuItem201Click(); });
  for (int tag = 1; tag <= kToolSlots; ++tag) Bind(ToolItems[tag - 1], [this, tag] { MenuItem203Click(tag); });
  for (int tag = 1; tag <= kDecoderAddonTag; ++tag) Bind(AddonItems[tag - 1], [this, tag] { addon1Click(tag); });
}

void Ttrnviewer::MenuItem201Click() {
  TFormV6 dialog(form_.Paths, this);
  dialog.setFont(QtFontOf(FontDialog1));
  dialog.LayoutForFont();
  dialog.ShowModal();
  ShowToolItems();
  BuildToolMenu();
}

void Ttrnviewer::ShowToolItems() {
  const std::vector<TMenuItem> tools = ToolMenuItems(SettingsIni(form_.Paths));
  for (size_t i = 0; i < tools.size() && i < ToolItems.size(); ++i) {
    ToolItems[i]->setText(FromCp932(tools[i].Caption));
    ToolItems[i]->setVisible(tools[i].Visible);
    SetWanted(ToolItems[i], tools[i].Enabled);
  }
}

void Ttrnviewer::BuildToolMenu() {
  const TToolSlots tools = ReadToolSlots(SettingsIni(form_.Paths));
  for (int slot = 0; slot < kToolSlots; ++slot) {
    ToolItems[slot]->setIcon(QIcon());
    const std::string source = tools.Commands[slot].empty() ? "" : tarn::ToolIconSource(tools.Commands[slot]);
    if (!source.empty()) ToolItems[slot]->setIcon(TTrayMenuAdapter::ToolIcon(source));
  }
}

namespace {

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

void Ttrnviewer::MenuItem203Click(int tag) {
  if (tag < 1 || tag > kToolSlots) return;
  const std::string command = ReadToolSlots(SettingsIni(form_.Paths)).Commands[tag - 1];
  if (command.empty()) return;
  const TBusyCursor busy;
  std::string entry;
  const std::string path = ToolTargetPath(form_.Paths, Selection(*ListBox1, SelectedRows(), rows_, entry), false);
  // A tool that cannot be started by either way is passed over without a word.
  RunToolCommand(command, path, FileOpener());
}

void Ttrnviewer::addon1Click(int tag) {
  if (!tarn::FileExists(AddonProgramPath(form_.Paths, tag))) return;
  const TBusyCursor busy;
  std::string entry;
  const std::string argument = ToolTargetPath(form_.Paths, Selection(*ListBox1, SelectedRows(), rows_, entry), true);
  Addons.Start(form_.Paths, tag, argument);
}
