// The tray menu on screen: turns the form's menu model (PopupMenu1 of app/traymenu.h) into a
// QMenu each time the menu opens, so the window never keeps a second copy of the menu's state.
#pragma once

#include <string>

class QIcon;
class QMenu;
class Ttrnmain;

namespace TTrayMenuAdapter {

// Fills menu (emptied first) with the items of form.PopupMenu1: captions through the CP932 helper,
// the designer names as objectName of every action and submenu, check marks, enabled and visible
// states, the hint as status tip, the pictures while the menu has its images (OTHER MENU_ICO).
// A click does not run at once: form.TrayMenuClick is posted to the event loop, so the command
// runs after the code that opened the menu has finished, as the Windows menu's command message
// did (the command then finds Busy and MenuOpen cleared again).
void Fill(QMenu& menu, Ttrnmain& form);

// The icon of a tool's command from its icon source (tray/core/toolcommand.h ToolIconSource): that
// of the file or folder, or for "*.ext" that of the documents of the type.
QIcon ToolIcon(const std::string& source);

}  // namespace TTrayMenuAdapter
