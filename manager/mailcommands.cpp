// The replacement files' editor, the copies of a logged mail, opening what a view stands for, the
// .eml export and the preparation of reports.
#include "manager/mailcommands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

#include "platform/shellfolder.h"
#include "manager/core/logfind.h"
#include "manager/core/mailcopy.h"
#include "manager/core/mailexport.h"
#include "manager/core/mailopen.h"
#include "manager/core/reportcompose.h"
#include "manager/core/viewerstate.h"
#include "manager/core/viewlist.h"
#include "manager/formv3.h"
#include "manager/formv4.h"
#include "manager/listregistration.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "tray/core/texteditor.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"

namespace {

// At most this many selected rows are gathered for an export or a report; the rest are dropped,
// e.g. 70000 selected rows give 65536 paths.
constexpr size_t kMaxCollectedRows = 65536;
// A copy of a longer mail shows the hourglass while it is made.
constexpr long long kLongMailBytes = 102400;

// Fills the one %s of format with name through a 1200-byte buffer, so a result longer than 1199
// bytes is cut to that length.
std::string WithName(const char* format, const std::string& name) {
  char text[1200];
  std::snprintf(text, sizeof text, format, name.c_str());
  return text;
}

// The file's lines, or an empty vector when loading is not Ok, so that no partly read file is
// passed on.
std::vector<std::string> LinesOrNone(const std::string& path) {
  std::vector<std::string> lines;
  if (tarn::LoadLines(path, lines) != tarn::ReadStatus::Ok) lines.clear();
  return lines;
}

}  // namespace

void TMailCommands::Bind() {
  // The hook MenuItem23Click calls: it writes the desktop path into its argument and tells whether
  // one was found.
  screen_.DesktopFolder = [](std::string& path) { return GetSpecialFolderPath(kCsidlDesktop, path); };
  screen_.BindCommand("MenuItem64", [this] {
    // Shift held at the moment the item runs picks tarnwk.sft instead of tarnwk.msk.
    MenuItem64Click(screen_.Form.View().IsShiftKeyDown() ? TReplaceFile::Shift : TReplaceFile::Mask);
  });
  screen_.BindCommand("MenuItem73", [this] { MenuItem64Click(TReplaceFile::Null); });
  // Binds MenuItem13 to MenuItem18 and MenuItem53 to MenuItem58; each passes its item's data as
  // the copy tag, not the number in its name.
  for (int i = 0; i < 6; ++i) {
    for (int first : {13, 53}) {
      const std::string name = "MenuItem" + std::to_string(first + i);
      screen_.BindCommand(name, [this, name] { MenuItem13Click(screen_.Item(name)->data().toInt()); });
    }
  }
  for (const char* name : {"ToolButton5", "MenuItem31", "Open31"}) screen_.BindCommand(name, [this] { ToolButton5Click(); });
  QObject::connect(screen_.ListBox1, &QListWidget::itemDoubleClicked, screen_.ListBox1, [this] { OpenListOrLog(); });
  for (const char* name : {"MenuItem36", "MenuItem23", "ToolButton9"}) screen_.BindCommand(name, [this] { MenuItem23Click(0); });
  for (const char* name : {"MenuItem36S", "MenuItem23S"}) screen_.BindCommand(name, [this] { MenuItem23Click(1); });

  // FormV4 is built once here; each later NewRep1Click reuses it and only sets its fonts and
  // content again.
  screen_.FormV4 = new TFormV4(screen_.Form, &screen_.Window());
  // Caption n goes to item n-1 of each of the three report lists; an n outside a list's size
  // leaves that list as it is, e.g. n 0 changes none.
  screen_.FormV4->SetMenuCaption = [this](int n, const std::string& caption) {
    for (auto* list : {&screen_.ReportPopupItems, &screen_.ReportMenuItems, &screen_.ReportButtonItems})
      if (n >= 1 && n <= static_cast<int>(list->size())) (*list)[n - 1]->setText(FromCp932(caption));
  };
  for (auto* list : {&screen_.ReportPopupItems, &screen_.ReportMenuItems, &screen_.ReportButtonItems})
    for (QAction* item : *list) screen_.Bind(item, [this, item] { NewRep1Click(item->data().toInt()); });
}

void TMailCommands::MenuItem64Click(TReplaceFile file) {
  // The fonts are set before LayoutForFont so that the layout is measured with them.
  TFormV3 dialog(&screen_.Window(), screen_.Form.Paths, file);
  dialog.setFont(QtFontOf(screen_.FontDialog1));
  dialog.Memo1->setFont(QtFontOf(screen_.FontDialog2));
  dialog.LayoutForFont();
  dialog.ShowModal();
}

void TMailCommands::MenuItem13Click(int tag) {
  // Cells[0] holds the individual log's path; nothing happens while the list is hidden, without a
  // selection, or when the path is empty or the file is missing.
  const TLogRow* row = screen_.ListView1->isVisible() ? screen_.FirstSelectedRow() : nullptr;
  const std::string path = row ? std::string(row->Cells[0]) : std::string();
  if (path.empty() || !tarn::FileExists(path)) return;
  const bool shift = screen_.Form.View().IsShiftKeyDown();
  const TCopyKind kind = static_cast<TCopyKind>(tag);
  std::vector<std::string> mask;
  // Only tags 10 and above read the mask rules; a missing mask file gives no rules.
  if (tag >= 10) mask = LinesOrNone(screen_.Form.Paths.At(ReplaceFileName(TReplaceFile::Mask)));
  const std::vector<std::string> shiftRules =
      shift ? LinesOrNone(screen_.Form.Paths.At(ReplaceFileName(TReplaceFile::Shift))) : std::vector<std::string>();
  // The hourglass shows for files over 102400 bytes, e.g. a 150000-byte log.
  const bool hourglass = tarn::FileSize(path) > kLongMailBytes;
  if (hourglass) QApplication::setOverrideCursor(Qt::WaitCursor);
  std::string text;
  const TCopyResult result = MakeMailCopy(LinesOrNone(path), kind, mask, shiftRules, text);
  if (hourglass) QApplication::restoreOverrideCursor();
  // NoMaskRules warns and Copied replaces the clipboard; any other result leaves the clipboard as
  // it was.
  if (result == TCopyResult::NoMaskRules) TMessageService::ShowTarnwick(&screen_.Window(), kNoMaskRulesText, TMessageIcon::Warning);
  if (result == TCopyResult::Copied) QGuiApplication::clipboard()->setText(FromCp932(text));
}

void TMailCommands::ToolButton5Click() {
  // A view of -1 does nothing; the cursor set below is restored on every branch, since none
  // returns early.
  const int view = screen_.ListBox1Tag;
  if (view < 0) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Views below kListViewCount are lists and open as files; views up to kViewDeleteLog are general
  // logs; higher views are individual-log folders.
  if (view < kListViewCount) {
    OpenListOrLog();
  } else if (view <= kViewDeleteLog) {
    const std::vector<size_t> selected = screen_.SelectedRows();
    // Only a single selected row with a date (Cells[2]) and Cells[11] is looked up; several rows
    // or a failed lookup open the general log itself.
    const TLogRow* row = selected.size() == 1 ? &screen_.LogRows[selected.front()] : nullptr;
    const bool found = row && !row->Cells[2].empty() && !row->Cells[11].empty() &&
                       FindIndividualLogForEntry(std::string(row->Cells[2]), view == kViewNewMailLog, std::string(row->Cells[11]));
    if (!found) OpenListOrLog();
  } else if (!screen_.SelectedRows().empty()) {
    OpenIndividualLog();
  }
  QApplication::restoreOverrideCursor();
}

bool TMailCommands::FindIndividualLogForEntry(const std::string& dateText, bool newMailLog, const std::string& uidl) {
  // The free function of the same name gives the path, or "" when none matches.
  const std::string path = ::FindIndividualLogForEntry(screen_.Form.Paths, dateText, newMailLog, uidl);
  if (path.empty()) return false;
  OpenIndividualLogFile(path);
  return true;
}

void TMailCommands::OpenIndividualLogFile(const std::string& path) {
  // The opener belongs to the screen: when the screen has closed before the outcome is known, this
  // is not called.
  OpenLogFile(screen_.FileOpener(), path, [this, path](TLogOpen result) {
    // Any result other than Opened shows the error box naming the path.
    if (result != TLogOpen::Opened)
      TMessageService::ShowTarnwick(&screen_.Window(), tarn::OpenFailureText("個別ログ", path), TMessageIcon::Error);
  });
}

void TMailCommands::OpenListOrLog() {
  const int view = screen_.ListBox1Tag;
  if (view < 0) return;
  // The entry is the view's item text, or "" when the list has no item at that index.
  std::string entry = screen_.ListBox1->item(view) ? ToCp932(screen_.ListBox1->item(view)->text()) : std::string();
  if (view >= kViewAllLogs) {
    const std::string folder = ViewFolderPath(screen_.Form.Paths, view, entry);
    entry = ViewEntryName(entry);
    // xdg-open tells only by its exit status that it found no program for the folder.
    screen_.FileOpener().OpenWithAssociationThen(folder, [this, name = view == kViewAllLogs ? "" : entry](bool opened) {
      if (!opened)
        TMessageService::ShowTarnwick(&screen_.Window(), WithName("[%s]フォルダのオープンに失敗しました。", name), TMessageIcon::Error);
    });
    return;
  }
  const std::string path = ViewFilePath(screen_.Form.Paths, view);
  entry = ViewEntryName(entry);
  // A missing folder returns silently, a file that could not be created shows an error box, and an
  // existing or new file goes on to the editor.
  switch (EnsureViewFile(path)) {
    case TViewFileReady::NoFolder:
      return;
    case TViewFileReady::CreateFailed:
      TMessageService::ShowTarnwick(&screen_.Window(), WithName("%sの作成に失敗しました。", entry), TMessageIcon::Error);
      return;
    case TViewFileReady::Exists:
    case TViewFileReady::Created:
      break;
  }
  // Lists and general logs open as the tray's list items open them: in the user's text editor,
  // xdg-open last, whose failure is known only when it ends; the box follows then.
  screen_.FileOpener().EditTextFile(path, entry);
}

void TMailCommands::OpenIndividualLog() {
  const TLogRow* row = screen_.FirstSelectedRow();
  if (!row) return;
  // A row without a path has no file of its own and shows its properties.
  if (row->Cells[0].empty()) {
    registration_.ShowProperties();
    return;
  }
  const std::string path(row->Cells[0]);
  if (!tarn::FileExists(path)) return;
  if (tarn::LowerAscii(path).ends_with(".eml")) {
    std::string text;
    // A failed read leaves the text empty before the .eml warnings are judged.
    if (tarn::ReadFileBytes(path, text) != tarn::ReadStatus::Ok) text.clear();
    const std::string warning = EmlWarningText(text);
    // A warning asks Yes/No with No as the default; anything but Yes keeps the file closed.
    if (!warning.empty() &&
        TMessageService::ShowTarnwick(&screen_.Window(), warning, TMessageIcon::Warning, TMessageButtons::YesNo, kMrNo) != kMrYes)
      return;
  }
  OpenIndividualLogFile(path);
}

void TMailCommands::MenuItem23Click(int tag) {
  // While a copy runs, HoldWhileCopying keeps this command and the call returns; RunHeldCommands
  // at the end runs what was held.
  if (screen_.HoldWhileCopying([this, tag] { MenuItem23Click(tag); })) return;
  if (!screen_.ListView1->isVisible()) return;
  std::vector<size_t> selected = screen_.SelectedRows();
  if (selected.empty()) return;
  const bool toDesktop = tag == 1;
  // The question is asked only while MenuItem66 is checked; anything but OK stops the export.
  if (screen_.MenuItem66->isChecked() &&
      TMessageService::ShowTarnwick(&screen_.Window(), ExportQuestion(toDesktop), TMessageIcon::Question, TMessageButtons::OkCancel) != kMrOk)
    return;
  // The default target; the desktop hook overwrites it in place for tag 1.
  std::string folder = screen_.Form.Paths.At("LOG/999999");
  if (toDesktop && !(screen_.DesktopFolder && screen_.DesktopFolder(folder))) {
    // Without a desktop folder nothing is written anywhere else in its place.
    TMessageService::ShowTarnwick(&screen_.Window(), "デスクトップフォルダが見つからないため、個別ログを保存できませんでした。", TMessageIcon::Error);
    return;
  }
  // The count is taken before the cut, so the result text reports the whole selection, e.g. 70000
  // selected against at most 65536 saved.
  const int selectedCount = static_cast<int>(selected.size());
  if (selected.size() > kMaxCollectedRows) selected.resize(kMaxCollectedRows);
  // The row and view commands wait while the export yields (HoldWhileCopying), so the paths hold.
  std::vector<std::string> logs;
  // Paths are copied out before the loop yields, since the rows may be redrawn while events run.
  for (size_t index : selected) logs.emplace_back(screen_.LogRows[index].Cells[0]);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  screen_.Copying = true;
  int saved = 0;
  // Exports run from the last selected row to the first; an empty path is skipped and not counted
  // as saved.
  for (auto it = logs.rbegin(); it != logs.rend(); ++it) {
    QCoreApplication::processEvents();
    if (!it->empty() && ExportLogAsEml(*it, folder, [] { QCoreApplication::processEvents(); })) ++saved;
  }
  screen_.Copying = false;
  QApplication::restoreOverrideCursor();
  // The outcome's integer value picks Error, Warning or Information, in that order.
  static const TMessageIcon kIcons[] = {TMessageIcon::Error, TMessageIcon::Warning, TMessageIcon::Information};
  TMessageService::ShowTarnwick(&screen_.Window(), ExportResultText(selectedCount, saved, toDesktop),
      kIcons[static_cast<int>(ExportOutcome(selectedCount, saved))]);
  screen_.RunHeldCommands();
}

std::vector<std::string> TMailCommands::SelectedEntryText() const {
  // Cells 2 to 9 of the first selected row; all eight stay empty when the list is hidden or
  // nothing is selected.
  std::vector<std::string> entry(8);
  const TLogRow* row = screen_.ListView1->isVisible() ? screen_.FirstSelectedRow() : nullptr;
  if (row)
    for (int i = 0; i < 8; ++i) entry[i] = row->Cells[2 + i];
  return entry;
}

void TMailCommands::NewRep1Click(int format) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::string addresses;
  // The old mails file is removed first, so a report made without a selection or outside the log
  // views (below kViewAllLogs) holds no mails.
  tarn::RemoveFile(ReportMailsPath(screen_.Form.Paths));
  std::vector<size_t> selected = screen_.SelectedRows();
  if (!selected.empty() && screen_.ListBox1Tag >= kViewAllLogs) {
    if (selected.size() > kMaxCollectedRows) selected.resize(kMaxCollectedRows);
    std::vector<std::string> logs;
    for (size_t index : selected) logs.emplace_back(screen_.LogRows[index].Cells[0]);
    // A report file that cannot be written is not reported: the report then holds no mails.
    tarn::ForceDirectories(screen_.Form.Paths.At("TEMP"));
    // CollectReportMails also fills addresses, which Prepare receives below; it stays empty when
    // no rows were collected.
    tarn::SaveLines(ReportMailsPath(screen_.Form.Paths), CollectReportMails(screen_.Form.Paths, logs, addresses));
  }
  // The fonts are set again each time before LayoutForFont and Prepare, so that font changes made
  // since the last report take effect.
  screen_.FormV4->setFont(QtFontOf(screen_.FontDialog1));
  screen_.FormV4->Memo1->setFont(QtFontOf(screen_.FontDialog2));
  screen_.FormV4->Memo2->setFont(QtFontOf(screen_.FontDialog2));
  screen_.FormV4->LayoutForFont();
  screen_.FormV4->Prepare(format, addresses, SelectedEntryText());
  QApplication::restoreOverrideCursor();
}
