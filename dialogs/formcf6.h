// TFormCF6: the rule-file manager ("禁止リスト@複数要素の管理"), a non-modal window of the management
// screen. The file list ListView1 shows the multi-element deny lists LIST/FGLnnn.TXT (and, with
// [Tarnwick] SYS_MODE, the templates PLUS/PLSnnn.TXT) below the new-file row "<新規登録>"; the edit
// area Panel1 holds one rule: comment EditF1, account ComboBoxF1, needed count EditF3 and the element
// list ListBoxF2, whose elements the element dialog TFormCF7 composes.
//
// Selecting a row (or opening the file list's context menu) loads the file into the edit area; edits
// live only there until New or Overwrite writes them. A file that cannot be read, or has fewer than
// its five head lines, is listed with "-" and can be neither loaded nor overwritten (the manager says
// why); it can be opened in the editor or deleted. A file that cannot be deleted keeps its row, since
// it still applies.
//
// The enabling, the sort, the file flows and their messages are dialogs/core/rulemanager.h; the
// file format is judge/rulefile.h.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <vector>

#include "check/opener.h"
#include "platform/paths.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TFormCF7;
struct TMessageBoxRequest;

class TFormCF6 : public QMainWindow {
  Q_OBJECT

 public:
  // Built hidden (the management screen builds it with itself as owner); the one instance is
  // FormCF6 while it exists. opener shows a file in the user's programs.
  TFormCF6(const TAppPaths& paths, TFileOpener& opener, QWidget* owner = nullptr);
  ~TFormCF6() override;

  // The launcher's work, for the screen's Tools item and tool button: the screen's menu font for
  // the window, its text font for the element list; when hidden, the saved geometry applied, the
  // file list filled and the window shown; row 0 selected when none is; the element dialog (when
  // shown) and then the manager brought forward; the command states.
  void Launch(const QFont& menuFont, const QFont& textFont);

  // Empties the edit area and loads the one selected file into it.
  void LoadSelectedList();
  // Enables the commands, sets the status panels, and puts the element dialog back into add mode
  // when there is no element left to edit.
  void UpdateCommandStates();
  // Fills the element dialog's controls from the selected element, or clears them (and sets add
  // mode) when none is selected.
  void LoadElementIntoEditor();

  // The element dialog this manager owns, while it exists; it introduces itself when it is built.
  TFormCF7* ElementDialog() const;
  void AttachElementDialog(TFormCF7* dialog);
  // The element list's selected entry, -1 when none is.
  int SelectedElement() const;

  // Commands (menu, tool bar and context menus call the same handler).
  void Open1Click();
  void List1Click(bool overwrite);   // new, overwrite
  void List3Click();                 // delete the file
  void Yoso1Click(bool addMode);     // add an element, edit the element
  void Yoso3Click();                 // delete the element
  void Help2Click();
  void About1Click();
  void Exit1Click();
  void ListView1ColumnClick(int column);

  QToolBar* ToolBar1;
  QToolButton *ToolButton1, *ToolButton2, *ToolButton3, *ToolButton4, *ToolButton5, *ToolButton6, *ToolButton7,
      *ToolButton8;
  QTreeWidget* ListView1;
  QSplitter* Splitter1;
  QFrame* Panel1;
  QLabel *Label1, *Label2, *Label3, *Label4;
  QLineEdit* EditF1;      // comment
  QComboBox* ComboBoxF1;  // account
  QLineEdit* EditF3;      // needed count
  QFrame* Bevel1;
  QListWidget* ListBoxF2; // elements
  QLabel *StatusPanel1, *StatusPanel2;
  QAction *Open1, *List1, *List2, *List3, *Exit1, *Yoso1, *Yoso2, *Yoso3, *Help2, *About1;
  QMenu *PopupMenu1, *PopupMenu2;
  QAction *OP1, *TB3, *TB4, *TB5, *TB6, *TB7, *TB8;
  // The images of the commands; 5 and 6 are the element dialog's add and edit icons.
  std::vector<QIcon> ImageList1;

 protected:
  // Writes [FORM_FGL] in the normal window state, then closes the element dialog.
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildEditArea();
  void FillFileList();
  void ApplySavedGeometry();
  // The file list's height to store (LST_H): its own, or where the window keeps a height the screen
  // cut (UserSize), the one it was given, or after the user moved the splitter, its own with what
  // the screen cut off.
  int UserListHeight() const;
  // For the window's font (at each change of it, and of the element list's): the edit area's rows
  // as high as their fields need, the fields right of the widest caption, the edit area's least
  // height for the element list's least (ElementListLeast), FitFileListLeast and FitColumns.
  void LayoutForFont();
  // The height of the edit area's fields: the designed one, or what a larger font needs.
  int FieldHeight() const;
  // The element list's least height: the designed one, and where the rows have grown with the
  // font, room for five elements in the list's font (the rows above take the height a small
  // screen has).
  int ElementListLeast() const;
  // The file list's least height: the designed one, lowered where the window is too low for it and
  // the edit area's least (cut to a small screen) to what the edit area leaves it, but never below
  // its header and one row.
  void FitFileListLeast();
  // The file list's columns at least as wide as their captions, the first as wide as the new-file
  // row: a width the user stored narrower grows to that.
  void FitColumns();
  // At each opening, once shown: the comment column gives up what the columns right of it need to
  // lie in the list whole (never narrower than its caption), also from a width stored at a
  // smaller font.
  void FitCommentColumn();
  // Places the edit area's controls for its size (the rows as LayoutForFont left them).
  void Panel1Resize();
  QTreeWidgetItem* AddFileRow(const std::string& name, bool editable, const std::string& comment,
                              const std::string& account, const std::string& stage);
  void SetRowColumns(QTreeWidgetItem* row, bool editable, const std::string& comment, const std::string& account,
                     const std::string& stage);
  // The one selected row other than the new-file row; nullptr otherwise.
  QTreeWidgetItem* SelectedFileRow() const;
  std::string PathOfRow(const QTreeWidgetItem* row) const;
  int Ask(const TMessageBoxRequest& box);

  TAppPaths paths_;
  TFileOpener& opener_;
  int sortDirections_[4] = {0, 0, 0, 0};
  int listHeight_ = 0;      // the file list's height as stored (LST_H) at the opening
  bool listMoved_ = false;  // the user moved the splitter since
  QPointer<TFormCF7> elementDialog_;
};

// The rule-file manager while it exists.
extern TFormCF6* FormCF6;
