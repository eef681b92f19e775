// Ttrnviewer: switching between the views of the view list, loading and saving the lists, the general
// logs and the log folders, and the panes that show them.
#include "manager/trnviewer.h"

#include <QApplication>
#include <QListWidget>
#include <QSplitter>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>

#include "manager/core/generallogview.h"
#include "manager/core/listfile.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/reportview.h"

#include "manager/viewerparts.h"

using namespace viewerparts;

// The blocker silences the list's signals while it is cleared and refilled, so selecting row 0 at
// the end reports no change; the entries come from the configured months of logs, counted back
// from the local date.
void Ttrnviewer::BuildLogFolderList() {
  const QSignalBlocker quiet(ListBox1);
  ListBox1->clear();
  for (const std::string& entry : ::BuildLogFolderList(Form.Paths, ViewerState().LogMonths, tarn::LocalNow()))
    ListBox1->addItem(Q(entry));
  ListBox1->setCurrentRow(0);
}

// True only while a list is the loaded view and its text changed since the last load or save; both
// of those reset the document's modified flag.
bool Ttrnviewer::ListShownWithEdits() const {
  return IsListView(ListBox1Tag) && RichEdit1->document()->isModified();
}

std::vector<std::string> Ttrnviewer::EditorLines() const { return tarn::SplitLines(ToCp932(RichEdit1->toPlainText())); }

// label2AccountAt is a byte offset into label2; the prefix before it is measured again in Qt
// characters for SetApart. An offset at or past the end gives -1 and an empty name list. For
// example, offset 4 in the ASCII text "abcdefg" gives apartFrom 4.
void Ttrnviewer::SetLabels(const std::string& label1, const std::string& label2, size_t label2AccountAt) {
  Label1->setText(Q(label1));
  Label1->setToolTip(Label1->text());
  Label2->setText(Q(label2));
  Label2->setToolTip(Label2->text());
  const qsizetype apartFrom = label2AccountAt < label2.size() ? Q(label2.substr(0, label2AccountAt)).size() : -1;
  static_cast<TGivingWayLabel*>(Label2)->SetApart(apartFrom, apartFrom < 0 ? QStringList() : AccountNames());
}

void Ttrnviewer::SelectView(bool force, bool discardEdits) {
  // When HoldWhileCopying returns true, it has kept this same call to run later, and nothing
  // changes now.
  if (HoldWhileCopying([this, force, discardEdits] { SelectView(force, discardEdits); })) return;
  TViewerState& state = ViewerState();
  state.ForceReload = Form.View().IsShiftKeyDown();
  const int selected = ListBox1->currentRow();
  // Loading happens when another row is chosen than the loaded one (ListBox1Tag), or when it is
  // forced by the caller or by Shift.
  const bool load = selected != ListBox1Tag || force || state.ForceReload;
  // Edits of the shown list are saved before anything is loaded, also before the same list is
  // loaded again; a save that did not happen keeps them, and the list stays the loaded view.
  if (load && !discardEdits && ListShownWithEdits() && !SaveListFile(ListBox1Tag)) {
    // With signals blocked, the selection goes back to the unsaved list without starting another
    // SelectView.
    const QSignalBlocker quiet(ListBox1);
    ListBox1->setCurrentRow(ListBox1Tag);
    return;
  }
  if (load) {
    // Every branch goes through the restore below, so the wait cursor is always removed.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    StatusBar1->clearMessage();
    Panel1->hide();
    if (IsListView(selected)) {
      ListView1->hide();
      Panel2->show();
      RichEdit1->setReadOnly(false);
      RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
      Panel1->show();
      LoadListFile(selected);
    } else if (selected == kViewNewMailLog || selected == kViewDeleteLog) {
      Panel2->hide();
      ListView1->show();
      RichEdit1->setLineWrapMode(QTextEdit::WidgetWidth);
      Panel1->show();
      LoadGeneralLog(selected);
      state.SortColumn = state.SortDirection = 0;
      if (Settings().Debug.LOG_RV) ListView1->scrollToBottom();
    } else {
      // The stored log list height is capped at the view list's height minus 80, and each splitter
      // pane gets at least 78 pixels. For example, a view list 400 high caps it at 320.
      state.LogListHeight = std::min(state.LogListHeight, ListBox1->height() - 80);
      ListView1->show();
      Panel2->show();
      Splitter2->setSizes({std::max(78, state.LogListHeight), std::max(78, Splitter2->height() - state.LogListHeight)});
      RichEdit1->setReadOnly(true);
      RichEdit1->setLineWrapMode(QTextEdit::WidgetWidth);
      Panel1->show();
      LoadLogFolder();
      state.SortColumn = state.SortDirection = 0;
      ListView1->scrollToBottom();
    }
    // Zero means that no individual log is shown, so ShowIndividualLog reads the next selected row
    // again even if its number matches the old one.
    RichEdit1Tag = 0;
    QApplication::restoreOverrideCursor();
  }
  // This is recorded even when nothing was loaded, so the next call compares against the row that
  // is now selected.
  ListBox1Tag = selected;
  UpdateToolBar();
}

void Ttrnviewer::UpdateToolBar() {
  // The loading's part: the editor for the lists and the general logs, nothing row-dependent in a
  // list; manual deletion by the accounts, never in the first-run mode.
  toolbar_.Editor = static_cast<unsigned>(ListBox1Tag) < kViewAllLogs;
  if (static_cast<unsigned>(ListBox1Tag) < kViewNewMailLog)
    toolbar_.Delete = toolbar_.Properties = toolbar_.Rescue = toolbar_.QuickTest = false;
  ApplyToolbar();
  UpdateManualDeleteItems();
}

void Ttrnviewer::UpdateManualDeleteItems() {
  // A ToolButton10Tag of -1 keeps both the button and the menu item off, whatever
  // CanDeleteManually says.
  const bool manualDelete = CanDeleteManually() && ToolButton10Tag != -1;
  SetWanted(ToolButton10, manualDelete);
  SetWanted(MenuItem213, manualDelete);
}

void Ttrnviewer::LoadListFile(int kind) {
  SetStatus("読込中．．．");
  repaint();
  std::vector<std::string> lines;
  const tarn::ReadStatus status = ::LoadListFile(Form.Paths, kind, ViewerState(), lines);
  RichEdit1->setTextColor(QtColourOf(FontDialog2.Color));
  RichEdit1->setPlainText(Q(tarn::JoinLines(lines)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  // The joined text ends in a line break; removing it stops the editor from showing an extra empty
  // last line.
  if (RichEdit1->toPlainText().endsWith(QLatin1Char('\n'))) {
    QTextCursor end(RichEdit1->document());
    end.movePosition(QTextCursor::End);
    end.deletePreviousChar();
  }
  RichEdit1->moveCursor(QTextCursor::Start);
  // With the flag cleared and no undo history, ListShownWithEdits stays false until the user
  // types.
  RichEdit1->document()->setModified(false);
  RichEdit1->document()->clearUndoRedoStacks();
  if (status == tarn::ReadStatus::Error) {
    // Nothing typed into an empty editor may ever replace a list that could not be read.
    RichEdit1->setReadOnly(true);
    TMessageBoxRequest box;
    box.Caption = "Tarnwick";
    box.Text = "リストを読み込めませんでした。\n" + tarn::PathText(ViewerState().ShownFile);
    box.Icon = TMessageIcon::Error;
    TMessageService::Show(box, this);
  }
  const TListLegend legend = ListLegend(kind);
  SetLabels(legend.Summary, legend.Marks);
  SetLabelColour(Label1, legend.AllowList ? QColor(Qt::blue) : QColor(Qt::red));
  SetStatus(ListCountText(lines.size()));
}

bool Ttrnviewer::SaveListFile(int kind) {
  // A long list takes seconds to collect from the editor, tidy and write: the status says so, on
  // screen, and the cursor is busy before any of that starts.
  const QString shown = StatusBar1->currentMessage();
  SetStatus("保存中．．．");
  QApplication::setOverrideCursor(Qt::WaitCursor);
  repaint();
  std::vector<std::string> lines = EditorLines();
  // This copy shows whether ::SaveListFile tidied the lines, and so whether the editor needs
  // refreshing.
  const std::vector<std::string> typed = lines;
  const TListSave result = ::SaveListFile(Form.Paths, kind, lines, ViewerState());
  QApplication::restoreOverrideCursor();
  if (result == TListSave::Saved) {
    if (lines != typed) {
      // The trailing line break is chopped as in LoadListFile, except for an empty list, which has
      // none.
      RichEdit1->setPlainText(Q(tarn::JoinLines(lines)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).chopped(lines.empty() ? 0 : 1));
    }
    RichEdit1->document()->setModified(false);
    SetStatus(ListCountText(lines.size()));
    return true;
  }
  StatusBar1->showMessage(shown);
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = ListSaveErrorText(result, ListFilePath(Form.Paths, kind));
  box.Icon = TMessageIcon::Error;
  TMessageService::Show(box, this);
  return false;
}

void Ttrnviewer::LoadGeneralLog(int view) {
  SetStatus("読込中．．．");
  repaint();
  TGeneralLogView v = ::LoadGeneralLog(Form.Paths, view, ViewerState(), Settings().Debug.LOG_RV != 0, CtrlKeyDown);
  ListView1->headerItem()->setText(10, Q(v.ReasonCaption));
  ListView1->headerItem()->setText(11, QString::fromLatin1(kIdentifierColumnCaption));
  // All 12 column tags return to 0 for the new rows.
  std::fill_n(ColumnTags.begin(), 12, 0);
  ShowRows(std::move(v.Rows));
  SetStatus(v.StatusText);
}

void Ttrnviewer::LoadLogFolder() {
  const std::string entry = SelectedEntry();
  const TLogFolderLabels labels = LogFolderLabels(entry);
  ListView1->clear();
  RichEdit1->clear();
  // The labels, header captions and loading message are set and repainted before the folder is
  // read, so they show during the read.
  SetLabels(labels.Label1, labels.Label2);
  SetLabelColour(Label1, LabelColour(labels.Label1Colour, palette().color(QPalette::WindowText)));
  ListView1->headerItem()->setText(10, Q(labels.Column10));
  ListView1->headerItem()->setText(11, Q("コメント"));
  SetStatus("読込中．．．");
  repaint();
  std::vector<std::string> entries;
  // The items are converted back to CP932, so ::LoadLogFolder sees the same entries that
  // BuildLogFolderList produced.
  for (int i = 0; i < ListBox1->count(); ++i) entries.push_back(ToCp932(ListBox1->item(i)->text()));
  TLogFolderView v = ::LoadLogFolder(Form.Paths, entries, ListBox1->currentRow(), ViewerState(), tarn::WallClock(), CtrlKeyDown);
  ShowRows(std::move(v.Rows));
  SetStatus(v.StatusText);
}

void Ttrnviewer::ShowIndividualLog() {
  // Views below kViewAllLogs show no individual file.
  if (static_cast<unsigned>(ListBox1->currentRow()) < kViewAllLogs) {
    RichEdit1Tag = 0;
    return;
  }
  const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
  if (selected.size() != 1) {
    RichEdit1->clear();
    RichEdit1Tag = 0;
    return;
  }
  const int index = ListView1->indexOfTopLevelItem(selected.front());
  // An index outside LogRows leaves both the pane and the tag unchanged.
  if (index < 0 || static_cast<size_t>(index) >= LogRows.size()) return;
  const TLogRow& row = LogRows[static_cast<size_t>(index)];
  const int number = std::atoi(std::string(row.Cells[1]).c_str());
  // Cell 1's number identifies the file on show, so selecting the same row again does not reload
  // it.
  if (number == RichEdit1Tag) return;
  const std::string path(row.Cells[0]);
  if (!tarn::FileExists(path)) {
    RichEdit1->clear();
    // The number is recorded even for a missing file, so selecting that row again does not retry
    // it.
    RichEdit1Tag = number;
    return;
  }
  std::vector<std::string> lines;
  // A file that cannot be read shows as empty text.
  if (tarn::LoadLines(path, lines) != tarn::ReadStatus::Ok) lines.clear();
  const std::string entry = SelectedEntry();
  // ShownLogText is told whether the last view-list entry is selected.
  const TShownLog shown = ShownLogText(lines, entry, ListBox1->currentRow() == ListBox1->count() - 1, row);
  if (shown.SetLabels) SetLabels(shown.Label1, shown.Label2, shown.Label2AccountAt);
  ShowLogText(shown.Text, shown.HeaderLines);
  RichEdit1Tag = number;
  ViewerState().ShownFileAge = tarn::FileAge(path);
  ViewerState().ShownFile = path;
}

void Ttrnviewer::ShowLogText(const std::string& text, int headerLines) {
  // The first headerLines lines get ColorDialog1's colour and the rest the font colour. For
  // example, "a\nb\nc" with 1 header line gives "a" coloured, then "\nb\nc". With 0 header lines,
  // no line break is added in front.
  RichEdit1->hide();
  RichEdit1->clear();
  const QStringList lines = Q(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
  const QString header = lines.mid(0, headerLines).join(QLatin1Char('\n'));
  const QString rest = lines.mid(headerLines).join(QLatin1Char('\n'));
  QTextCursor cursor(RichEdit1->document());
  QTextCharFormat format;
  format.setForeground(QtColourOf(ColorDialog1));
  cursor.insertText(header, format);
  format.setForeground(QtColourOf(FontDialog2.Color));
  cursor.insertText(headerLines > 0 ? QStringLiteral("\n") + rest : rest, format);
  RichEdit1->moveCursor(QTextCursor::Start);
  RichEdit1->setLineWrapMode(QTextEdit::WidgetWidth);
  RichEdit1->show();
}

void Ttrnviewer::Splitter1Moved() {
  TViewerState& state = ViewerState();
  QList<int> sizes = Splitter1->sizes();
  // Width removed from the view list goes to the other pane, so the total stays the same. For
  // example, sizes {150, 650} with a kept width of 120 become {120, 680}.
  const int width = KeptViewListWidth(*ListBox1, sizes[0]);
  if (width != sizes[0]) {
    sizes[1] += sizes[0] - width;
    sizes[0] = width;
    Splitter1->setSizes(sizes);
  }
  state.ViewListWidth = width;
  // The unsigned test alone would let -1 through; the second test excludes the case where no row
  // is selected.
  if (static_cast<unsigned>(ListBox1->currentRow()) >= kViewAllLogs && ListBox1->currentRow() >= 0) {
    // As in SelectView, the log list is cut to the view list's height minus 80, at least 78, and
    // the rest goes to the lower pane.
    if (ListView1->height() > ListBox1->height() - 80) {
      QList<int> heights = Splitter2->sizes();
      const int cut = std::max(78, ListBox1->height() - 80);
      heights[1] += heights[0] - cut;
      heights[0] = cut;
      Splitter2->setSizes(heights);
    }
    // SelectView starts from this height the next time a log folder loads.
    state.LogListHeight = Splitter2->sizes()[0];
  }
}
