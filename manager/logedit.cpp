// Ttrnviewer: editing logged entries. The rows of a log view and the files behind them change
// together: a general log (LOG02, LOG01) is written anew from all its rows after every change, an
// individual log is deleted or has its colour or comment line changed in place. When a file
// cannot be written or deleted the user is told, and the view is loaded again from the files, so
// that it never shows a change the files do not hold.
#include "manager/trnviewer.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTextEdit>
#include <QTreeWidget>

#include <algorithm>

#include "check/mailtrace.h"
#include "manager/core/logfileedit.h"
#include "manager/core/logfind.h"
#include "manager/busycursor.h"
#include "manager/core/logrewrite.h"
#include "manager/formv8.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/core/trayhost.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"

namespace {

// At most this many selected rows are deleted by one command.
constexpr size_t kMaxDeletedRows = 65536;

bool IsGeneralLogView(int view) { return view == kViewNewMailLog || view == kViewDeleteLog; }

int Ask(QWidget* parent, const std::string& text, TMessageIcon icon) {
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = text;
  box.Icon = icon;
  box.Buttons = TMessageButtons::OkCancel;
  return TMessageService::Show(box, parent);
}

}  // namespace

void Ttrnviewer::ShowLogError(const std::string& text) {
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = text;
  box.Icon = TMessageIcon::Error;
  TMessageService::Show(box, this);
  SelectView(true);
}

bool Ttrnviewer::ConfirmRewriteOfCutView() {
  if (!IsGeneralLogView(ListBox1Tag) || !GeneralLogViewCutShort(ToCp932(StatusBar1->currentMessage()))) return true;
  return Ask(this, CutShortColourQuestion(rows_.size()), TMessageIcon::Warning) == kMrOk;
}

void Ttrnviewer::DeleteSelectedLogs() {
  if (HoldWhileCopying([this] { DeleteSelectedLogs(); })) return;
  std::vector<size_t> selected = SelectedRows();
  if (selected.empty() || !ListView1->isVisible()) return;
  const int view = ListBox1Tag;
  if (GeneralLogViewCutShort(ToCp932(StatusBar1->currentMessage()))) {
    if (Ask(this, CutShortDeleteQuestion(rows_.size()), TMessageIcon::Warning) != kMrOk) return;
  } else if (MenuItem66->isChecked()) {
    if (Ask(this, "選択中のログを削除しても宜しいですか？", TMessageIcon::Question) != kMrOk) return;
  }
  std::string failed;
  {
    TBusyCursor busy;
    if (selected.size() > kMaxDeletedRows) selected.resize(kMaxDeletedRows);
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
      const std::string path(rows_[*it].Cells[0]);
      if (!path.empty() && tarn::FileExists(path) && !tarn::RemoveFile(path) && failed.empty()) failed = path;
      rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    ShowRows(std::move(rows_));
    // The row that took the place of the first deleted one becomes the selected row.
    if (!rows_.empty()) {
      QTreeWidgetItem* focused = ListView1->topLevelItem(static_cast<int>(std::min(selected.front(), rows_.size() - 1)));
      ListView1->setCurrentItem(focused);
    }
  }
  if (!failed.empty()) {
    ShowLogError(LogDeleteErrorText(failed));
    return;
  }
  if (IsGeneralLogView(view)) {
    repaint();
    RewriteGeneralLog(view);
    return;
  }
  ShowIndividualLog();
  if (rows_.empty()) {
    // Rebuilding the view list removes the emptied folders (never 888888 and 999999).
    const int index = ListBox1->currentRow();
    BuildLogFolderList();
    {
      const QSignalBlocker quiet(ListBox1);
      ListBox1->setCurrentRow(std::min(index, ListBox1->count() - 1));
    }
    SelectView(true);
  }
  SetStatus("保存数 ： " + std::to_string(rows_.size()) + " 件");
}

void Ttrnviewer::RewriteGeneralLog(int view) {
  if (HoldWhileCopying([this, view] { RewriteGeneralLog(view); })) return;
  TViewerState& state = ViewerState();
  const bool newestLast = Settings().Debug.LOG_RV != 0;
  TBusyCursor busy;
  // The selected row's place in file order, scrolled to again afterwards.
  long position = -1;
  if (QTreeWidgetItem* current = ListView1->currentItem(); current && current->isSelected()) {
    const TLogRow& selected = rows_[static_cast<size_t>(ListView1->indexOfTopLevelItem(current))];
    const int direction = newestLast ? -1 : 1;
    position = std::count_if(rows_.begin(), rows_.end(),
                             [&](const TLogRow& row) { return CompareByNumber(row, selected, direction) < 0; });
  }
  const std::string path = view == kViewNewMailLog ? form_.Paths.Log02() : form_.Paths.Log01();
  switch (WriteGeneralLog(form_.Paths, view, rows_, newestLast, state)) {
    case TLogRewrite::Written:
      break;
    case TLogRewrite::ChangedOnDisk:
      ShowLogError(LogChangedOnDiskText(path));
      return;
    case TLogRewrite::WriteFailed:
      ShowLogError(LogWriteErrorText(path));
      return;
  }
  if (rows_.empty()) state.SortColumn = state.SortDirection = 0;
  ReorderRows(GeneralLogDisplayOrder(rows_, state));
  if (position >= 0 && !newestLast && !rows_.empty())
    ListView1->scrollToItem(ListView1->topLevelItem(static_cast<int>(std::min<size_t>(position, rows_.size() - 1))));
  SetStatus(GeneralLogCountText(rows_.size()));
}

void Ttrnviewer::ChangeEntryBackgrounds(TBackgroundChange change, const std::string& colour) {
  const int view = ListBox1Tag;
  const bool general = IsGeneralLogView(view);
  std::string failed;
  for (size_t index : SelectedRows()) {
    TLogRow& row = rows_[index];
    const bool coloured = !row.Cells[13].empty();
    if (change == TBackgroundChange::Clear && !coloured) continue;
    const bool set = change == TBackgroundChange::Set || (change == TBackgroundChange::Toggle && !coloured);
    if (!general) {
      const std::string path(row.Cells[0]);
      const TLogEdit edit = set ? SetLogColour(path, colour) : ClearLogColour(path);
      if (edit == TLogEdit::NotEdited) continue;
      if (edit == TLogEdit::WriteFailed) {
        if (failed.empty()) failed = path;
        continue;
      }
    }
    row.Cells.Set(13, set ? colour : "");
    RefreshRow(index);
  }
  if (!failed.empty()) {
    ShowLogError(LogWriteErrorText(failed));
    return;
  }
  if (general) RewriteGeneralLog(view);
}

void Ttrnviewer::SetEntryBackground() {
  if (HoldWhileCopying([this] { SetEntryBackground(); })) return;
  if (SelectedRows().empty() || !ConfirmRewriteOfCutView()) return;
  if (!ChooseColour(this, "背景色の設定", ColorDialog2)) return;
  ChangeEntryBackgrounds(TBackgroundChange::Set, ColourText(static_cast<unsigned>(ColorDialog2)));
}

void Ttrnviewer::ClearEntryBackground() {
  if (HoldWhileCopying([this] { ClearEntryBackground(); })) return;
  if (SelectedRows().empty() || !ConfirmRewriteOfCutView()) return;
  ChangeEntryBackgrounds(TBackgroundChange::Clear, "");
}

void Ttrnviewer::ToggleEntryBackground() {
  if (HoldWhileCopying([this] { ToggleEntryBackground(); })) return;
  if (SelectedRows().empty() || !ConfirmRewriteOfCutView()) return;
  ChangeEntryBackgrounds(TBackgroundChange::Toggle, ColourText(static_cast<unsigned>(ColorDialog2)));
}

void Ttrnviewer::E1Click() {
  if (HoldWhileCopying([this] { E1Click(); })) return;
  const std::vector<size_t> selected = SelectedRows();
  if (selected.size() != 1) return;
  const size_t index = selected.front();
  // The comment lives in the individual log; a general-log row has none.
  if (rows_[index].Cells[0].empty()) return;
  TFormV8 dialog(this);
  dialog.setFont(QtFontOf(FontDialog1));
  dialog.LayoutForFont();
  dialog.Edit1->setText(FromCp932(std::string(rows_[index].Cells[11])));
  dialog.Edit1Hint = rows_[index].Cells[11];
  dialog.ShowModal();
  if (dialog.Edit1Hint == rows_[index].Cells[11]) return;
  const std::string path(rows_[index].Cells[0]);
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
  rows_[index].Cells.Set(11, dialog.Edit1Hint);
  RefreshRow(index);
  RichEdit1->setUpdatesEnabled(false);
  RichEdit1Tag = 0;
  ShowIndividualLog();
  RichEdit1->setUpdatesEnabled(true);
}


bool Ttrnviewer::FindIndividualLogForEntry(const std::string& dateText, bool newMailLog, const std::string& uidl) {
  const std::string path = ::FindIndividualLogForEntry(form_.Paths, dateText, newMailLog, uidl);
  return !path.empty() && OpenLogFile(FileOpener(), path);
}

void Ttrnviewer::ER2Click() {
  TTrayCheckHost host(form_);
  ShowAbnormalMailInfo(form_, FileOpener(), host);
}
