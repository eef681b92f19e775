/*
 * Turns the form's tray menu model into a QMenu, one action or submenu per model item, recursing
 * into each item's children. Fill is the entry point: it clears the menu, syncs the model's marks,
 * then walks the model's root. ToolIcon gives a tool item its picture and also serves callers
 * outside this file.
 */
#include "tray/menuadapter.h"

#include <QAction>
#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QMimeDatabase>
#include <QTimer>

#include <string>

#include "app/trnmain.h"
#include "tray/qtext.h"

namespace {

// The pictures of the image list lvico that the tray menu uses, from the desktop's icon theme.
QIcon ImageListIcon(int index) {
  // An index without a case below yields a null QIcon, which FillItems then leaves off the action.
  const char* name = nullptr;
  switch (index) {
    case 6: name = "media-flash"; break;               // memory optimiser
    case 7: name = "preferences-system-time"; break;   // clock correction
    case 8: name = "edit-delete"; break;               // manual deletion
    case 9: name = "mail-send-receive"; break;         // manual check
    case 10: name = "preferences-system"; break;       // management screen
    case 11: name = "help-contents"; break;            // help
    case 12: name = "application-exit"; break;         // quit
    case 13: name = "mail-unread"; break;              // notified mails
    case 14: name = "mail-read"; break;                // new mails
    case 15: name = "user-trash"; break;               // deleted mails
    case 16: name = "preferences-other"; break;        // settings
    case 35: name = "dialog-warning"; break;           // abnormal mail
    default: return {};
  }
  return QIcon::fromTheme(QString::fromLatin1(name));
}

// An item with children becomes a submenu filled by this same function, so the model's nesting
// depth is the menu's.
void FillItems(QMenu& menu, const TMenuItem& parent, const TTrayMenu& model, Ttrnmain& form) {
  for (const TMenuItem& item : parent.Items) {
    const QString name = QString::fromLatin1(item.Name.c_str());
    QAction* action = nullptr;
    if (item.IsSeparator()) {
      action = menu.addSeparator();
    } else if (!item.Items.empty()) {
      QMenu* sub = menu.addMenu(FromCp932(item.Caption));
      sub->setObjectName(name);
      FillItems(*sub, item, model, form);
      action = sub->menuAction();
    } else {
      action = menu.addAction(FromCp932(item.Caption));
      // Only these two commands get a check box; Checked on any other item is ignored.
      const bool checkable = item.OnClick == "N3Click" || item.OnClick == "AC17Click";
      action->setCheckable(checkable);
      action->setChecked(checkable && item.Checked);
      if (!item.Hint.empty()) action->setStatusTip(FromCp932(item.Hint));
      // The name is copied into the lambdas, while form is held by reference and must outlive the
      // menu's actions.
      const std::string itemName = item.Name;
      QObject::connect(action, &QAction::triggered, qApp, [&form, itemName] {
        QTimer::singleShot(0, qApp, [&form, itemName] { form.TrayMenuClick(itemName); });
      });
    }
    // Set after the branches so separators and submenu actions carry the designer name too.
    action->setObjectName(name);
    action->setEnabled(item.Enabled);
    action->setVisible(item.Visible);
    if (model.UseImages) {
      // A tool's IconSource takes precedence over the image index.
      const QIcon icon = !item.IconSource.empty() ? TTrayMenuAdapter::ToolIcon(item.IconSource) : ImageListIcon(item.ImageIndex);
      if (!icon.isNull()) action->setIcon(icon);
    }
  }
}

}  // namespace

namespace TTrayMenuAdapter {

QIcon ToolIcon(const std::string& source) {
  // A prefix test: for "*.txt", substr(1) gives ".txt" and the lookup file becomes "x.txt",
  // matched by extension alone; the generic icon is the fallback.
  if (source.rfind("*.", 0) == 0) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x") + FromCp932(source.substr(1)),
                                                           QMimeDatabase::MatchExtension);
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  }
  return QFileIconProvider().icon(QFileInfo(FromFileName(source)));
}

void Fill(QMenu& menu, Ttrnmain& form) {
  menu.clear();
  menu.setObjectName(QStringLiteral("PopupMenu1"));
  // The marks are synced into the model before it is read, so the check states built below come
  // from it.
  form.SyncTrayMenuMarks();
  TTrayMenu& model = form.TrayMenu();
  FillItems(menu, model.Root, model, form);
}

}  // namespace TTrayMenuAdapter
