// Ttrnviewer: the replacement files' editor, the copies of a logged mail, opening what a view
// stands for, the .eml export and the preparation of reports.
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
#include "manager/formv3.h"
#include "manager/formv4.h"
#include "manager/trnviewer.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"

namespace {

constexpr size_t kMaxCollectedRows = 65536;
// A copy of a longer mail shows the hourglass while it is made.
constexpr long long kLongMailBytes = 102400;

std::string WithName(const char* format, const std::string& name) {
  char text[1200];
  std::snprintf(text, sizeof text, format, name.c_str());
  return text;
}

std::vector<std::string> LinesOrNone(const std::string& path) {
  std::vector<std::string> lines;
  if (tarn::LoadLines(path, lines) != tarn::ReadStatus::Ok) lines.clear();
  return lines;
}

}  // namespace

void Ttrnviewer::BindMailCommands() {
  DesktopFolder = [](std::string& path) { return GetSpecialFolderPath(kCsidlDesktop, path); };
  BindCommand("MenuItem64", [this] {
    MenuItem64Click(form_.View().IsShiftKeyDown() ? TReplaceFile::Shift : TReplaceFile::Mask);
  });
  BindCommand("MenuItem73", [this] { MenuItem64Click(TReplaceFile::Null); });
  for (int i = 0; i < 6; ++i) {
    for (int first : {13, 53}) {
      const std::string name = "MenuItem" + std::to_string(first + i);
      BindCommand(name, [this, name] { MenuItem13Click(Item(name)->data().toInt()); });
    }
  }
  for (const char* name : {"ToolButton5", "MenuItem31", "Open31"}) BindCommand(name, [this] { ToolButton5Click(); });
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { OpenListOrLog(); });
  for (const char* name : {"MenuItem36", "MenuItem23", "ToolButton9"}) BindCommand(name, [this] { MenuItem23Click(0); });
  for (const char* name : {"MenuItem36S", "MenuItem23S"}) BindCommand(name, [this] { MenuItem23Click(1); });

  FormV4 = new TFormV4(form_, this);
  FormV4->SetMenuCaption = [this](int n, const std::string& caption) {
    for (auto* list : {&ReportPopupItems, &ReportMenuItems, &ReportButtonItems})
      if (n >= 1 && n <= static_cast<int>(list->size())) (*list)[n - 1]->setText(FromCp932(caption));
  };
  for (auto* list : {&ReportPopupItems, &ReportMenuItems, &ReportButtonItems})
    for (QAction* item : *list) Bind(item, [this, item] { NewRep1Click(item->data().toInt()); });
}

void Ttrnviewer::MenuItem64Click(TReplaceFile file) {
  TFormV3 dialog(this, form_.Paths, file);
  dialog.setFont(QtFontOf(FontDialog1));
  dialog.Memo1->setFont(QtFontOf(FontDialog2));
  dialog.LayoutForFont();
  dialog.ShowModal();
}

void Ttrnviewer::MenuItem13Click(int tag) {
  const TLogRow* row = ListView1->isVisible() ? FirstSelectedRow() : nullptr;
  const std::string path = row ? std::string(row->Cells[0]) : std::string();
  if (path.empty() || !tarn::FileExists(path)) return;
  const bool shift = form_.View().IsShiftKeyDown();
  const TCopyKind kind = static_cast<TCopyKind>(tag);
  std::vector<std::string> mask;
  if (tag >= 10) mask = LinesOrNone(form_.Paths.At(ReplaceFileName(TReplaceFile::Mask)));
  const std::vector<std::string> shiftRules =
      shift ? LinesOrNone(form_.Paths.At(ReplaceFileName(TReplaceFile::Shift))) : std::vector<std::string>();
  const bool hourglass = tarn::FileSize(path) > kLongMailBytes;
  if (hourglass) QApplication::setOverrideCursor(Qt::WaitCursor);
  std::string text;
  const TCopyResult result = MakeMailCopy(LinesOrNone(path), kind, mask, shiftRules, text);
  if (hourglass) QApplication::restoreOverrideCursor();
  if (result == TCopyResult::NoMaskRules) TMessageService::ShowTarnwick(this, kNoMaskRulesText, TMessageIcon::Warning);
  if (result == TCopyResult::Copied) QGuiApplication::clipboard()->setText(FromCp932(text));
}

void Ttrnviewer::ToolButton5Click() {
  const int view = ListBox1Tag;
  if (view < 0) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (view < kListViewCount) {
    OpenListOrLog();
  } else if (view <= kViewDeleteLog) {
    const std::vector<size_t> selected = SelectedRows();
    const TLogRow* row = selected.size() == 1 ? &rows_[selected.front()] : nullptr;
    const bool found = row && !row->Cells[2].empty() && !row->Cells[11].empty() &&
                       FindIndividualLogForEntry(std::string(row->Cells[2]), view == kViewNewMailLog, std::string(row->Cells[11]));
    if (!found) OpenListOrLog();
  } else if (!SelectedRows().empty()) {
    OpenIndividualLog();
  }
  QApplication::restoreOverrideCursor();
}

void Ttrnviewer::OpenListOrLog() {
  const int view = ListBox1Tag;
  if (view < 0) return;
  std::string entry = ListBox1->item(view) ? ToCp932(ListBox1->item(view)->text()) : std::string();
  if (view >= kViewAllLogs) {
    const std::string folder = ViewFolderPath(form_.Paths, view, entry);
    std::erase(entry, '@');
    if (!FileOpener().OpenWithAssociation(folder))
      TMessageService::ShowTarnwick(this, WithName("[%s]フォルダのオープンに失敗しました。", view == kViewAllLogs ? "" : entry), TMessageIcon::Error);
    return;
  }
  const std::string path = ViewFilePath(form_.Paths, view);
  std::erase(entry, '@');
  switch (EnsureViewFile(path)) {
    case TViewFileReady::NoFolder:
      return;
    case TViewFileReady::CreateFailed:
      TMessageService::ShowTarnwick(this, WithName("%sの作成に失敗しました。", entry), TMessageIcon::Error);
      return;
    case TViewFileReady::Exists:
    case TViewFileReady::Created:
      break;
  }
  if (FileOpener().OpenWithAssociation(path)) return;
  if (tarn::FileExists(path) && FileOpener().OpenInTextEditor(path)) return;
  TMessageService::ShowTarnwick(this, WithName("%sのオープンに失敗しました。", entry), TMessageIcon::Error);
}

void Ttrnviewer::OpenIndividualLog() {
  const TLogRow* row = FirstSelectedRow();
  if (!row) return;
  if (row->Cells[0].empty()) {
    ShowProperties();
    return;
  }
  const std::string path(row->Cells[0]);
  if (!tarn::FileExists(path)) return;
  if (tarn::LowerAscii(path).ends_with(".eml")) {
    std::string text;
    if (tarn::ReadFileBytes(path, text) != tarn::ReadStatus::Ok) text.clear();
    const std::string warning = EmlWarningText(text);
    if (!warning.empty() &&
        TMessageService::ShowTarnwick(this, warning, TMessageIcon::Warning, TMessageButtons::YesNo, kMrNo) != kMrYes)
      return;
  }
  if (!OpenLogFile(FileOpener(), path)) TMessageService::ShowTarnwick(this, "個別ログのオープンに失敗しました。", TMessageIcon::Error);
}

void Ttrnviewer::MenuItem23Click(int tag) {
  if (HoldWhileCopying([this, tag] { MenuItem23Click(tag); })) return;
  if (!ListView1->isVisible()) return;
  std::vector<size_t> selected = SelectedRows();
  if (selected.empty()) return;
  const bool toDesktop = tag == 1;
  if (MenuItem66->isChecked() &&
      TMessageService::ShowTarnwick(this, ExportQuestion(toDesktop), TMessageIcon::Question, TMessageButtons::OkCancel) != kMrOk)
    return;
  std::string folder = form_.Paths.At("LOG/999999");
  if (toDesktop && !(DesktopFolder && DesktopFolder(folder))) {
    // Without a desktop folder nothing is written anywhere else in its place.
    TMessageService::ShowTarnwick(this, "デスクトップフォルダが見つからないため、個別ログを保存できませんでした。", TMessageIcon::Error);
    return;
  }
  const int selectedCount = static_cast<int>(selected.size());
  if (selected.size() > kMaxCollectedRows) selected.resize(kMaxCollectedRows);
  // The row and view commands wait while the export yields (HoldWhileCopying), so the paths hold.
  std::vector<std::string> logs;
  for (size_t index : selected) logs.emplace_back(rows_[index].Cells[0]);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  copying_ = true;
  int saved = 0;
  for (auto it = logs.rbegin(); it != logs.rend(); ++it) {
    QCoreApplication::processEvents();
    if (!it->empty() && ExportLogAsEml(*it, folder, [] { QCoreApplication::processEvents(); })) ++saved;
  }
  copying_ = false;
  QApplication::restoreOverrideCursor();
  static const TMessageIcon kIcons[] = {TMessageIcon::Error, TMessageIcon::Warning, TMessageIcon::Information};
  TMessageService::ShowTarnwick(this, ExportResultText(selectedCount, saved, toDesktop),
      kIcons[static_cast<int>(ExportOutcome(selectedCount, saved))]);
  std::vector<std::function<void()>> held;
  held.swap(heldCommands_);
  for (auto& command : held) command();
}

std::vector<std::string> Ttrnviewer::SelectedEntryText() const {
  std::vector<std::string> entry(8);
  const TLogRow* row = ListView1->isVisible() ? FirstSelectedRow() : nullptr;
  if (row)
    for (int i = 0; i < 8; ++i) entry[i] = row->Cells[2 + i];
  return entry;
}

void Ttrnviewer::NewRep1Click(int format) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::string addresses;
  tarn::RemoveFile(ReportMailsPath(form_.Paths));
  std::vector<size_t> selected = SelectedRows();
  if (!selected.empty() && ListBox1Tag >= kViewAllLogs) {
    if (selected.size() > kMaxCollectedRows) selected.resize(kMaxCollectedRows);
    std::vector<std::string> logs;
    for (size_t index : selected) logs.emplace_back(rows_[index].Cells[0]);
    // A report file that cannot be written is not reported: the report then holds no mails.
    tarn::ForceDirectories(form_.Paths.At("TEMP"));
    tarn::SaveLines(ReportMailsPath(form_.Paths), CollectReportMails(form_.Paths, logs, addresses));
  }
  FormV4->setFont(QtFontOf(FontDialog1));
  FormV4->Memo1->setFont(QtFontOf(FontDialog2));
  FormV4->Memo2->setFont(QtFontOf(FontDialog2));
  FormV4->LayoutForFont();
  FormV4->Prepare(format, addresses, SelectedEntryText());
  QApplication::restoreOverrideCursor();
}
