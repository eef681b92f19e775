/*
 * Holds the check routines' packed working table, the recording view for runs without a window,
 * and the form's constructor, bar text and tray icon calls. Ttrnmain either uses the view it is
 * given or owns a THeadlessMainView, and every tray and bar call goes through view_.
 * NotifyTrayIcon builds each tray call from Tray; a modify the view accepts updates ShellTip.
 * UpdateBarText renders through the view and then stores the total, so a restart draws it again.
 */
#include "app/trnmain.h"

#include <climits>

#include "settings/settings.h"

// ---- TStringGrid ----

TStringGrid::TStringGrid() : rows_(2) {
  // Each of the 14 columns starts at 64; the table starts with 2 rows, the titles and one more.
  for (int& w : ColWidths) w = 64;
}

void TStringGrid::SetRowCount(int rows) {
  // At least 1 keeps the title row; shrinking destroys the dropped rows and their text.
  if (rows < 1) rows = 1;
  rows_.resize(static_cast<size_t>(rows));
}

std::string TStringGrid::Cell(int col, int row) const {
  if (col < 0 || col >= ColCount || row < 0 || row >= RowCount()) return std::string();
  const std::unique_ptr<TRow>& cells = rows_[static_cast<size_t>(row)];
  // A row never written has no TRow and reads as empty, like a cell outside the table.
  if (!cells) return std::string();
  // With Ends {3,3,8,...}, cell 0 is Text[0..3), cell 1 is empty and cell 2 is Text[3..8).
  const uint32_t start = col == 0 ? 0 : cells->Ends[static_cast<size_t>(col) - 1];
  return cells->Text.substr(start, cells->Ends[static_cast<size_t>(col)] - start);
}

void TStringGrid::SetCell(int col, int row, std::string text) {
  if (col < 0 || col >= ColCount || row < 0) return;
  // Rows are added before indexing, so rows_[row] below is always in range.
  if (row >= RowCount()) rows_.resize(static_cast<size_t>(row) + 1);
  std::unique_ptr<TRow>& cells = rows_[static_cast<size_t>(row)];
  if (!cells) {
    // Clearing a cell of an unmade row stores nothing, so the row stays unallocated.
    if (text.empty()) return;
    cells = std::make_unique<TRow>();
  }
  const size_t c = static_cast<size_t>(col);
  const uint32_t start = c == 0 ? 0 : cells->Ends[c - 1];
  const uint32_t length = cells->Ends[c] - start;
  // A cell holds one header value or less: a row stays far below 4 GB.
  cells->Text.replace(start, length, text);
  // Asks replace's spare capacity back, since thousands of rows may be filled.
  cells->Text.shrink_to_fit();
  // This column's end and every later end shift by the size change; with Ends {3,3,8}, writing
  // "xy" to cell 1 gives {3,5,10}.
  for (size_t k = c; k < ColCount; ++k) cells->Ends[k] = cells->Ends[k] - length + static_cast<uint32_t>(text.size());
}

void TStringGrid::ClearRow(int row) {
  // Freeing the row leaves it reading as empty; rows outside the table are ignored.
  if (row >= 0 && row < RowCount()) rows_[static_cast<size_t>(row)].reset();
}

// ---- THeadlessMainView ----

namespace {

const char* MessageName(TTrayIconMessage m) {
  switch (m) {
    case TTrayIconMessage::Add: return "Add";
    case TTrayIconMessage::Modify: return "Modify";
    default: return "Delete";
  }
}

}  // namespace

bool THeadlessMainView::NotifyTrayIcon(TTrayIconMessage message, const TTrayIconData& data) {
  Calls.push_back(std::string("NotifyTrayIcon ") + MessageName(message));
  TrayCalls.push_back(data);
  return TrayResult;
}

void THeadlessMainView::RenderBar(const TBarRender& bar) {
  Calls.push_back("RenderBar");
  BarRenders.push_back(bar);
}

void THeadlessMainView::MenuMarksChanged() { Calls.push_back("MenuMarksChanged"); }
void THeadlessMainView::TickClock() { Calls.push_back("TickClock"); }
void THeadlessMainView::BuildNotifiedMailMenu(bool withPreview) {
  Calls.push_back(withPreview ? "BuildNotifiedMailMenu preview" : "BuildNotifiedMailMenu");
}
void THeadlessMainView::BuildAccountMenus() { Calls.push_back("BuildAccountMenus"); }
void THeadlessMainView::BuildMailLogMenus() { Calls.push_back("BuildMailLogMenus"); }
void THeadlessMainView::SetupMailSound() { Calls.push_back("SetupMailSound"); }
void THeadlessMainView::AlertNewMail() { Calls.push_back("AlertNewMail"); }
int THeadlessMainView::ShowMessageBox(const TMessageBoxRequest& request) {
  Calls.push_back("ShowMessageBox");
  Messages.push_back(request);
  // Scripted answers are used up in order; after them the box's first button answers.
  if (answered_ < MessageAnswers.size()) return MessageAnswers[answered_++];
  return request.Buttons == TMessageButtons::Ok || request.Buttons == TMessageButtons::OkCancel ? kMrOk : kMrYes;
}
bool THeadlessMainView::QueryForegroundWindows(TForegroundWindows& windows) {
  // Without a foreground window, windows is left untouched.
  if (!HasForeground) return false;
  windows = Foreground;
  return true;
}
void THeadlessMainView::ShowMemoryGauge(int x, int y) {
  Calls.push_back("ShowMemoryGauge " + std::to_string(x) + " " + std::to_string(y));
}
void THeadlessMainView::SetMemoryGauge(int progress) { GaugeSteps.push_back(progress); }
void THeadlessMainView::HideMemoryGauge(bool barTopMost) {
  Calls.push_back(barTopMost ? "HideMemoryGauge topmost" : "HideMemoryGauge");
}
bool THeadlessMainView::IsShiftKeyDown() { return ShiftDown; }

// ---- Ttrnmain ----

Ttrnmain::Ttrnmain(TAppPaths paths, TMainView* view) : Paths(std::move(paths)) {
  // A given view is not owned; otherwise the headless view lives and dies with the form.
  if (view) {
    view_ = view;
  } else {
    headless_ = std::make_unique<THeadlessMainView>();
    view_ = headless_.get();
  }

  // The titles of the working table; the check routines fill rows 1 and below.
  static const char* const kTitles[] = {"Delete:", "Count:", "Return-Path:", "Date:", "From:",
                                        "Reply-To:", "To:", "Subject:", "HostName:"};
  // Only columns 0 to 8 get titles; row 0's other columns stay empty.
  for (int col = 0; col < 9; ++col) StringGrid1.SetCell(col, 0, kTitles[col]);
  StringGrid1.ColWidths[0] = 30;
  StringGrid1.ColWidths[1] = 30;

  FontDialog1.Name = "ＭＳ ゴシック";
  FontDialog1.Height = 16;
  FontDialog1.Color = kColorAqua;
  FontDialog1.Charset = kShiftJisCharset;
}

void Ttrnmain::UpdateBarText(int count) {
  Tray.BarCountState = count != 0 ? 1 : 0;
  if (count != 0) {
    // The count comes from the file too; a hand-edited huge value must not overflow.
    long long total = static_cast<long long>(Tray.BarNewMailTotal) + count;
    // A total of INT_MAX - 1 plus 5 stays at INT_MAX instead of wrapping.
    Tray.BarNewMailTotal = static_cast<int>(total > INT_MAX ? INT_MAX : total < INT_MIN ? INT_MIN : total);
  } else {
    Tray.BarNewMailTotal = 0;
  }
  TBarRender bar;
  bar.Template = count != 0 ? Bar.TEXT_02 : Bar.TEXT_01;
  bar.Count = Tray.BarNewMailTotal;
  bar.Font = FontDialog1;
  bar.Background = ColorDialog1;
  view_->RenderBar(bar);
  // The total survives a restart: ReadBarSettings draws it again.
  SettingsIni(Paths).WriteInteger("POPUP", "COUNT", Tray.BarNewMailTotal);
}

bool Ttrnmain::NotifyTrayIcon(TTrayIconMessage message) {
  TTrayIconData data;
  // While Busy, clicks report through the busy callback.
  data.CallbackMessage = Tray.Busy ? kTrayCallbackBusy : kTrayCallbackIdle;
  // Only a modify carries the picture and tip; add and delete send Icon 0 and an empty tip.
  if (message == TTrayIconMessage::Modify) {
    data.Icon = Tray.CurrentIcon;
    data.Frame = Tray.CurrentFrame;
    data.Tip = Tray.TipText.substr(0, 63);
  }
  const bool ok = view_->NotifyTrayIcon(message, data);
  // ShellTip follows only modifies the view accepted.
  if (ok && message == TTrayIconMessage::Modify) ShellTip = data.Tip;
  return ok;
}

bool Ttrnmain::AddTrayIcon() {
  // The Windows shell could time out while it was starting up and needed retries; a tray here
  // either takes the icon or has none, so one add followed by the first modify is all there is.
  bool ok = NotifyTrayIcon(TTrayIconMessage::Add);
  // The first modify, which sets the icon and tip, is sent only after the add succeeded.
  if (ok) ok = NotifyTrayIcon(TTrayIconMessage::Modify);
  return ok;
}

void Ttrnmain::SetTrayIconState(int state) {
  // Only CurrentIcon changes; state 0 or 5 shows picture 1.
  Tray.CurrentIcon = state >= 2 && state <= 4 ? state : 1;
  NotifyTrayIcon(TTrayIconMessage::Modify);
}

void Ttrnmain::SetTrayIconFrame(int frame) {
  if (Tray.CancelRequested) {
    // Frame 3 becomes 26 and frame 20 becomes 32; other frames are used as given.
    if (frame >= 0 && frame <= 5) frame += 23;
    else if (frame >= 17 && frame <= 22) frame += 12;
  }
  Tray.CurrentIcon = 5;
  Tray.CurrentFrame = frame;
  NotifyTrayIcon(TTrayIconMessage::Modify);
}
