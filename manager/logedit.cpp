// Editing logged entries. The rows of a log view and the files behind them change
// together: a general log (LOG02, LOG01) is written anew from all its rows after every change, an
// individual log is deleted or has its colour or comment line changed in place. When a file
// cannot be written or deleted the user is told, and the view is loaded again from the files, so
// that it never shows a change the files do not hold.
#include "manager/logedit.h"

#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTextEdit>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

#include "check/opener.h"
#include "manager/core/logfileedit.h"
#include "manager/busycursor.h"
#include "manager/core/logrewrite.h"
#include "manager/formv8.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"

namespace {

// At most this many selected rows are deleted by one command.
constexpr size_t kMaxDeletedRows = 65536;

// These two views show a whole general log file; every other view shows individual logs.
bool IsGeneralLogView(int view) { return view == kViewNewMailLog || view == kViewDeleteLog; }

// Returns the pressed button; callers go on only on kMrOk.
int Ask(QWidget* parent, const std::string& text, TMessageIcon icon) {
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = text;
  box.Icon = icon;
  box.Buttons = TMessageButtons::OkCancel;
  return TMessageService::Show(box, parent);
}

}  // namespace

void TLogEditCommands::Bind() {
  for (const char* name : {"MenuItem33", "MenuItem20", "ToolButton3"}) screen_.BindCommand(name, [this] { DeleteSelectedLogs(); });
  screen_.BindCommand("N13", [this] { SetEntryBackground(); });
  screen_.BindCommand("N15", [this] { ClearEntryBackground(); });
  screen_.BindCommand("E1", [this] { E1Click(); });
  screen_.BindCommand("ER2", [this] { ER2Click(); });
}

// After the error, SelectView(true) loads the view again from the files, dropping in-memory
// changes that were not written.
void TLogEditCommands::ShowLogError(const std::string& text) {
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = text;
  box.Icon = TMessageIcon::Error;
  TMessageService::Show(box, &screen_.Window());
  screen_.SelectView(true);
}

bool TLogEditCommands::ConfirmRewriteOfCutView() {
  // Returns true for individual views and for complete general views. When the status text shows a
  // general view cut short, the user is asked first, with the row count, since the log is
  // rewritten from the shown rows.
  if (!IsGeneralLogView(screen_.ListBox1Tag) || !GeneralLogViewCutShort(ToCp932(screen_.StatusBar1->currentMessage()))) return true;
  return Ask(&screen_.Window(), CutShortColourQuestion(screen_.LogRows.size()), TMessageIcon::Warning) == kMrOk;
}

void TLogEditCommands::DeleteSelectedLogs() {
  // When HoldWhileCopying takes the command, handing it a rerun of itself, nothing is done now.
  if (screen_.HoldWhileCopying([this] { DeleteSelectedLogs(); })) return;
  std::vector<size_t> selected = screen_.SelectedRows();
  if (selected.empty() || !screen_.ListView1->isVisible()) return;
  const int view = screen_.ListBox1Tag;
  // The cut-short question replaces the ordinary one, which is asked only when MenuItem66 is
  // checked.
  if (GeneralLogViewCutShort(ToCp932(screen_.StatusBar1->currentMessage()))) {
    if (Ask(&screen_.Window(), CutShortDeleteQuestion(screen_.LogRows.size()), TMessageIcon::Warning) != kMrOk) return;
  } else if (screen_.MenuItem66->isChecked()) {
    if (Ask(&screen_.Window(), "選択中のログを削除しても宜しいですか？", TMessageIcon::Question) != kMrOk) return;
  }
  std::string failed;
  {
    TBusyCursor busy;
    // At most 65536 rows are deleted, the first ones in the selection's order.
    if (selected.size() > kMaxDeletedRows) selected.resize(kMaxDeletedRows);
    // Erasing from the back keeps the indices still to be visited valid, given the selection in
    // ascending order.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
      const std::string path(screen_.LogRows[*it].Cells[0]);
      // A row is erased even when its file could not be removed; only the first failing path is
      // kept for the message.
      if (!path.empty() && tarn::FileExists(path) && !tarn::RemoveFile(path) && failed.empty()) failed = path;
      screen_.LogRows.erase(screen_.LogRows.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    screen_.ShowRows(std::move(screen_.LogRows));
    // The row that took the place of the first deleted one becomes the selected row.
    if (!screen_.LogRows.empty()) {
      // The index is clamped to the last row. For example, deleting rows 3 and 4 of five leaves
      // three rows, so row 2 is selected.
      QTreeWidgetItem* focused = screen_.ListView1->topLevelItem(static_cast<int>(std::min(selected.front(), screen_.LogRows.size() - 1)));
      screen_.ListView1->setCurrentItem(focused);
    }
  }
  // On a failed removal no rewrite happens, and the view is reloaded from the files.
  if (!failed.empty()) {
    ShowLogError(LogDeleteErrorText(failed));
    return;
  }
  if (IsGeneralLogView(view)) {
    // Repainted first so the shortened list shows while the rewrite holds the busy cursor.
    screen_.Window().repaint();
    RewriteGeneralLog(view);
    return;
  }
  screen_.ShowIndividualLog();
  if (screen_.LogRows.empty()) {
    // Rebuilding the view list removes the emptied folders (never 888888 and 999999).
    const int index = screen_.ListBox1->currentRow();
    screen_.BuildLogFolderList();
    {
      const QSignalBlocker quiet(screen_.ListBox1);
      screen_.ListBox1->setCurrentRow(std::min(index, screen_.ListBox1->count() - 1));
    }
    screen_.SelectView(true);
  }
  screen_.SetStatus("保存数 ： " + std::to_string(screen_.LogRows.size()) + " 件");
}

void TLogEditCommands::RewriteGeneralLog(int view) {
  if (screen_.HoldWhileCopying([this, view] { RewriteGeneralLog(view); })) return;
  TViewerState& state = ViewerState();
  // A nonzero LOG_RV keeps the log with its newest entry last.
  const bool newestLast = Settings().Debug.LOG_RV != 0;
  TBusyCursor busy;
  // The selected row's place in file order, scrolled to again afterwards.
  long position = -1;
  if (QTreeWidgetItem* current = screen_.ListView1->currentItem(); current && current->isSelected()) {
    const TLogRow& selected = screen_.LogRows[static_cast<size_t>(screen_.ListView1->indexOfTopLevelItem(current))];
    const int direction = newestLast ? -1 : 1;
    // The position is the number of rows that CompareByNumber puts before the selected one. For
    // example, three such rows give position 3.
    position = std::count_if(screen_.LogRows.begin(), screen_.LogRows.end(),
                             [&](const TLogRow& row) { return CompareByNumber(row, selected, direction) < 0; });
  }
  const std::string path = view == kViewNewMailLog ? screen_.Form.Paths.Log02() : screen_.Form.Paths.Log01();
  // Either refusal shows its error and reloads the view, leaving the sort and the status as they
  // were.
  switch (WriteGeneralLog(screen_.Form.Paths, view, screen_.LogRows, newestLast, state)) {
    case TLogRewrite::Written:
      break;
    case TLogRewrite::ChangedOnDisk:
      ShowLogError(LogChangedOnDiskText(path));
      return;
    case TLogRewrite::WriteFailed:
      ShowLogError(LogWriteErrorText(path));
      return;
  }
  // An emptied log also resets the sort column and direction.
  if (screen_.LogRows.empty()) state.SortColumn = state.SortDirection = 0;
  screen_.ReorderRows(GeneralLogDisplayOrder(screen_.LogRows, state));
  // The scroll happens only for newest-first order, with the position clamped to the last row.
  if (position >= 0 && !newestLast && !screen_.LogRows.empty())
    screen_.ListView1->scrollToItem(screen_.ListView1->topLevelItem(static_cast<int>(std::min<size_t>(position, screen_.LogRows.size() - 1))));
  screen_.SetStatus(GeneralLogCountText(screen_.LogRows.size()));
}

// Cell 13 holds the colour text. Clear skips uncoloured rows, and Toggle sets uncoloured rows and
// clears coloured ones. For individual logs each file is edited first and its row follows only on
// success. General-log rows change in memory, and the whole log is rewritten once at the end.
void TLogEditCommands::ChangeEntryBackgrounds(TBackgroundChange change, const std::string& colour) {
  const int view = screen_.ListBox1Tag;
  const bool general = IsGeneralLogView(view);
  std::string failed;
  for (size_t index : screen_.SelectedRows()) {
    TLogRow& row = screen_.LogRows[index];
    const bool coloured = !row.Cells[13].empty();
    if (change == TBackgroundChange::Clear && !coloured) continue;
    const bool set = change == TBackgroundChange::Set || (change == TBackgroundChange::Toggle && !coloured);
    if (!general) {
      const std::string path(row.Cells[0]);
      const TLogEdit edit = set ? SetLogColour(path, colour) : ClearLogColour(path);
      // NotEdited leaves both the file and the row as they are.
      if (edit == TLogEdit::NotEdited) continue;
      if (edit == TLogEdit::WriteFailed) {
        // The loop goes on after a failure; only the first failing path is reported.
        if (failed.empty()) failed = path;
        continue;
      }
    }
    row.Cells.Set(13, set ? colour : "");
    screen_.RefreshRow(index);
  }
  // Rows already changed keep their files changed; the reload shows what the files hold.
  if (!failed.empty()) {
    ShowLogError(LogWriteErrorText(failed));
    return;
  }
  if (general) RewriteGeneralLog(view);
}

void TLogEditCommands::SetEntryBackground() {
  if (screen_.HoldWhileCopying([this] { SetEntryBackground(); })) return;
  if (screen_.SelectedRows().empty() || !ConfirmRewriteOfCutView()) return;
  // If the chooser is cancelled nothing changes. The chosen colour stays in ColorDialog2 for later
  // toggles.
  if (!ChooseColour(&screen_.Window(), "背景色の設定", screen_.ColorDialog2)) return;
  ChangeEntryBackgrounds(TBackgroundChange::Set, ColourText(static_cast<unsigned>(screen_.ColorDialog2)));
}

void TLogEditCommands::ClearEntryBackground() {
  if (screen_.HoldWhileCopying([this] { ClearEntryBackground(); })) return;
  if (screen_.SelectedRows().empty() || !ConfirmRewriteOfCutView()) return;
  ChangeEntryBackgrounds(TBackgroundChange::Clear, "");
}

void TLogEditCommands::ToggleEntryBackground() {
  if (screen_.HoldWhileCopying([this] { ToggleEntryBackground(); })) return;
  if (screen_.SelectedRows().empty() || !ConfirmRewriteOfCutView()) return;
  // A toggle reuses the last chosen colour without asking.
  ChangeEntryBackgrounds(TBackgroundChange::Toggle, ColourText(static_cast<unsigned>(screen_.ColorDialog2)));
}

void TLogEditCommands::E1Click() {
  if (screen_.HoldWhileCopying([this] { E1Click(); })) return;
  const std::vector<size_t> selected = screen_.SelectedRows();
  // Only a single selected row is edited.
  if (selected.size() != 1) return;
  const size_t index = selected.front();
  // The comment lives in the individual log; a general-log row has none.
  if (screen_.LogRows[index].Cells[0].empty()) return;
  TFormV8 dialog(&screen_.Window());
  dialog.setFont(QtFontOf(screen_.FontDialog1));
  dialog.LayoutForFont();
  dialog.Edit1->setText(FromCp932(std::string(screen_.LogRows[index].Cells[11])));
  // Seeded with the current comment, so an unchanged Edit1Hint means a cancel, a scripted close or
  // the same text.
  dialog.Edit1Hint = screen_.LogRows[index].Cells[11];
  dialog.ShowModal();
  if (dialog.Edit1Hint == screen_.LogRows[index].Cells[11]) return;
  const std::string path(screen_.LogRows[index].Cells[0]);
  // Changed and Unchanged both bring the row into line with the text written; NotEdited leaves it
  // alone.
  switch (SetLogComment(path, dialog.Edit1Hint)) {
    case TLogEdit::NotEdited:
      return;
    case TLogEdit::WriteFailed:
      ShowLogError(LogWriteErrorText(path));
      return;
    case TLogEdit::Changed:
    case TLogEdit::Unchanged:
      break;
  }
  screen_.LogRows[index].Cells.Set(11, dialog.Edit1Hint);
  screen_.RefreshRow(index);
  // The log text is redrawn once, with RichEdit1Tag reset to 0, while updates are off.
  screen_.RichEdit1->setUpdatesEnabled(false);
  screen_.RichEdit1Tag = 0;
  screen_.ShowIndividualLog();
  screen_.RichEdit1->setUpdatesEnabled(true);
}


void TLogEditCommands::ER2Click() {
  // The screen's own opener, not owned here: it lives with the screen (and answers nothing once the
  // screen has gone).
  TFileOpener& opener = screen_.FileOpener();
  // The aliasing constructor with an empty owner gives a pointer whose use count is 0 and which
  // never deletes the opener.
  screen_.Form.OpenAbnormalMailInfo(std::shared_ptr<TFileOpener>(std::shared_ptr<TFileOpener>(), &opener));
}
