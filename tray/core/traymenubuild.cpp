// Building the tray menu's items: the state after a settings load, the account menus, the mail-log
// menus, the preparation each time the menu opens, and the tool icons.
#include <cstdio>
#include <string>
#include <vector>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "check/logtext.h"
#include "check/mailtrace.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/core/memopt.h"
#include "tray/core/toolcommand.h"

namespace {

constexpr const char kIdeographicSpace[] = "　";
constexpr const char kFullWidthEquals[] = "＝";

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A switched-off account: its host begins with "=" or the full-width "＝".
bool IsSwitchedOff(const std::string& host) { return StartsWith(host, "=") || StartsWith(host, kFullWidthEquals); }

// The caption of one seen-mail record: date, size, sender and subject.
std::string SeenMailCaption(const std::string& summary, size_t limit) {
  std::string_view s(summary);
  std::string caption(s.size() > 12 ? s.substr(12, 19) : std::string_view());
  caption += kIdeographicSpace;
  if (!s.empty() && s[0] == '*') caption += "* ";
  std::string digits;
  for (char c : s.substr(s.empty() ? 0 : 1, 10))
    if (c != ' ') digits += c;
  long long size = 0;
  if (!tarn::ParseWholeNumber(digits, size)) size = 0;
  if (size != 0) caption += tarn::SizeText(size) + kIdeographicSpace;
  // Older lists separate sender and subject with ", " instead of ",\t".
  const std::string_view rest = s.size() > 33 ? s.substr(33) : std::string_view();
  size_t sep = rest.find(",\t");
  if (sep == std::string_view::npos) sep = rest.find(", ");
  if (sep == std::string_view::npos) {
    caption += "unknown　unknown";
  } else {
    caption += rest.substr(0, sep);
    caption += kIdeographicSpace;
    caption += rest.substr(sep + 2);
  }
  return FinishMailCaption(DoubleAmpersands(caption), limit);
}

// The caption of one record is put together in a buffer of 1023 bytes: the parts after the
// account prefix are left out once 1000 bytes are reached, the prefix's separator once 998 are.
class TCaptionBuffer {
 public:
  void Append(std::string_view text, size_t stopAt = 1000) {
    if (text_.size() >= stopAt) return;
    text_ += text;
    if (text_.size() > kMax) text_.resize(tarn::CutBytes(text_, kMax).size());
  }
  std::string& Text() { return text_; }

 private:
  static constexpr size_t kMax = 1022;
  std::string text_;
};

std::string Tail(const std::string& line, size_t from) { return line.size() > from ? line.substr(from) : std::string(); }

// The caption of record r of a general log (eight lines from first) and its hint.
std::string GeneralLogCaption(const std::vector<std::string>& lines, size_t first, bool newMailLog, size_t limit,
                              std::string& hint) {
  const TSettings& s = Settings();
  const std::string& date = lines[first + 1];
  const std::string& from = lines[first + 2];
  const std::string& subject = lines[first + 5];
  const std::string& hostLine = lines[first + 6];
  const std::string& key = lines[first + 7];

  TCaptionBuffer cap;
  // The accounts the record's HostName line names, as "1.3."; empty slots take part with empty
  // texts, as the records of an emptied slot did.
  std::string prefix;
  for (int slot = 0; slot < 10; ++slot) {
    const std::string& h = s.Host[slot].POP3HostName;
    const std::string& d = s.Host[slot].POP3Display;
    if (hostLine == "HostName: " + d + " (" + h + ")" || hostLine == "HostName: " + h ||
        hostLine == "HostName: " + d + " <" + h + ">")
      prefix += SlotLabel(slot) + ".";
  }
  if (!prefix.empty()) {
    cap.Append(prefix, 1023);
    cap.Append(kIdeographicSpace, 998);
  }
  cap.Append(Tail(date, 6) + kIdeographicSpace);
  const size_t kb = key.find("KB");
  if (kb != std::string::npos) {
    // The size text from the second character up to and including "KB".
    std::string size = key[0] == '*' ? "* " : "";
    size += key.substr(1, kb + 1);
    cap.Append(size + kIdeographicSpace);
  }
  hint = Tail(key, 40);
  cap.Append(DoubleAmpersands(Tail(from, 6)) + kIdeographicSpace);
  cap.Append(DoubleAmpersands(Tail(subject, 9)));
  std::string caption = std::move(cap.Text());
  if (newMailLog) {
    // "%%" within the key line's mark field: the mail was kept without being notified.
    const size_t silent = key.find("%%");
    if (silent != std::string::npos && silent + 1 > 2 && silent + 1 < 40) {
      caption = "‰ " + caption;
      caption.resize(tarn::CutBytes(caption, 1022).size());
    }
  }
  return FinishMailCaption(std::move(caption), limit);
}

void BuildGeneralLogMenu(TTrayMenu& menu, const std::string& path, const std::string& prefix, int limit,
                         bool newMailLog, size_t captionLimit, const char* countFormat) {
  for (int r = 1; r <= 11; ++r) menu[prefix + std::to_string(r)].Visible = false;
  std::vector<std::string> lines;
  if (tarn::FileExists(path) && tarn::LoadLines(path, lines) != tarn::ReadStatus::Ok) lines.clear();
  const size_t count = lines.size() / 8;
  for (size_t r = 0; r < count && static_cast<long long>(r) < limit && r < 10; ++r) {
    TMenuItem& item = menu[prefix + std::to_string(r + 1)];
    item.Caption = GeneralLogCaption(lines, r * 8, newMailLog, captionLimit, item.Hint);
    item.Visible = true;
  }
  char text[128];
  std::snprintf(text, sizeof text, countFormat, static_cast<int>(count));
  TMenuItem& countLine = menu[prefix + "11"];
  countLine.Caption = text;
  countLine.Visible = true;
}

}  // namespace

void Ttrnmain::UpdateToolMenu() {
  const TSettings& s = Settings();
  bool anyTool = false;
  for (int slot = 0; slot < 10; ++slot) {
    TMenuItem& item = PopupMenu1[ToolItemName(slot)];
    const TAutoRunEntry& tool = s.Auto[slot];
    item.Caption = !tool.StrAutoExe.empty() ? tool.StrAutoExe : "ツール（" + SlotLabel(slot) + "）を実行";
    item.Visible = !tool.RunAutoExe.empty();
    anyTool = anyTool || item.Visible;
  }
  PopupMenu1["N18"].Visible = anyTool;

  bool complete = false;
  for (const TAccountSettings& a : s.Host) complete = complete || IsComplete(a);
  for (const char* name : {"N9", "NC0", "N22", "N33", "N29", "N25", "ER1", "N31", "N3"}) PopupMenu1[name].Enabled = complete;
  // Without an account to check there is nothing to pause: the mark goes (in memory only; the
  // next settings load reads the stored switch again).
  if (!complete) N3Checked = false;

  BuildTrayMenusLater();
  const bool clock = !s.Jiho.SNTPServer.empty();
  PopupMenu1["N26"].Enabled = clock;
  PopupMenu1["N56"].Enabled = clock;
  SyncTrayMenuMarks();
  view_->UpdateToolMenu();
}

void Ttrnmain::BuildAccountMenus() {
  BuildAccountItems();
  FillAccountRecords();
  SyncTrayMenuMarks();
  view_->BuildAccountMenus();
}

void Ttrnmain::BuildTrayMenusLater() {
  BuildAccountItems();
  AccountRecordsStale = MailLogMenusStale = true;
  SyncTrayMenuMarks();
  view_->BuildAccountMenus();
}

TTrayMenu& Ttrnmain::TrayMenu() {
  if (AccountRecordsStale) {
    FillAccountRecords();
    view_->BuildAccountMenus();
  }
  if (MailLogMenusStale) BuildMailLogMenus();
  return PopupMenu1;
}

void Ttrnmain::BuildAccountItems() {
  const TSettings& s = Settings();
  const TRect area = view_->DesktopWorkArea();
  Tray.WorkArea.Right = area.Right;

  for (int slot = 0; slot < 10; ++slot) {
    PopupMenu1[SlotItemName("AC", slot)].Visible = false;
    for (int j = 1; j <= 5; ++j) PopupMenu1[SlotItemName("AC", slot, std::to_string(j))].Visible = false;
    for (TMenuItem* item : {&PopupMenu1[SlotItemName("AC", slot, "7")], &PopupMenu1[SlotItemName("NC", slot)]}) {
      item->Visible = false;
      item->Enabled = false;
    }
  }

  for (int slot = 0; slot < 10; ++slot) {
    const TAccountSettings& a = s.Host[slot];
    if (!IsComplete(a)) continue;
    const std::string label = SlotLabel(slot);
    const std::string name = AccountMenuName(a);
    const std::string& status = CheckRunState().AccountStatusText[slot];
    TMenuItem& info = PopupMenu1[SlotItemName("AC", slot)];
    TMenuItem& pause = PopupMenu1[SlotItemName("AC", slot, "7")];
    TMenuItem& check = PopupMenu1[SlotItemName("NC", slot)];
    info.Caption = label + ". " + name + " の情報";
    pause.Caption = "&" + label + ". " + name + " を停止";
    check.Caption = "&" + label + ". " + name + " をチェック" + status;
    info.Visible = pause.Visible = check.Visible = true;
    if (!IsSwitchedOff(a.POP3HostName)) {
      pause.Enabled = check.Enabled = true;
    } else {
      // Only in memory: the stored pause switch stays for when the account is switched on again.
      AccountPauseChecked[slot] = false;
    }
  }
}

void Ttrnmain::FillAccountRecords() {
  AccountRecordsStale = false;
  const TSettings& s = Settings();
  const size_t limit = MailCaptionLimit(view_->DesktopWorkArea().Right);
  const int newCount = s.Debug.NEW_CNT;
  std::vector<std::string> lines;  // one list serves every account, emptied before each
  for (int slot = 0; slot < 10; ++slot) {
    const TAccountSettings& a = s.Host[slot];
    if (!IsComplete(a)) continue;
    for (int j = 1; j <= 5; ++j) PopupMenu1[SlotItemName("AC", slot, std::to_string(j))].Visible = false;
    lines.clear();
    const std::string path = Paths.HostLog(slot);
    if (tarn::FileExists(path) && tarn::LoadLines(path, lines) != tarn::ReadStatus::Ok) lines.clear();
    const size_t count = lines.size() / 2;
    for (size_t j = 0; j < count && static_cast<long long>(j) < newCount && j < 5; ++j) {
      TMenuItem& record = PopupMenu1[SlotItemName("AC", slot, std::to_string(j + 1))];
      record.Caption = SeenMailCaption(lines[2 * j], limit);
      record.Hint = lines[2 * j + 1];
      record.Visible = true;
    }
    const std::string label = SlotLabel(slot);
    PopupMenu1[SlotItemName("AC", slot, "6")].Caption = "《 " + label + ". " + AccountMenuName(a) + " の管理記録は " +
                                                        std::to_string(count) + " 件です 》" +
                                                        CheckRunState().AccountStatusText[slot];
  }
}

void Ttrnmain::BuildMailLogMenus() {
  MailLogMenusStale = false;
  const TSettings& s = Settings();
  const TRect area = view_->DesktopWorkArea();
  Tray.WorkArea.Right = area.Right;
  const size_t limit = MailCaptionLimit(area.Right);
  BuildGeneralLogMenu(PopupMenu1, Paths.Log01(), "DelMail", s.Debug.DEL_CNT, false, limit,
                      "《 削除メールの記録は %d 件です 》");
  BuildGeneralLogMenu(PopupMenu1, Paths.Log02(), "NonMail", s.Debug.NEW_CNT, true, limit,
                      "《 新着メールの記録は %d 件です 》");
  view_->BuildMailLogMenus();
}

void Ttrnmain::PrepareTrayMenu() {
  const TSettings& s = Settings();
  for (const char* name : {"N29", "N33", "N22", "ER1", "N20", "N19", "N27", "N28", "N26", "N56", "N9", "N31"})
    PopupMenu1[name].Visible = true;
  TMenuItem& er1 = PopupMenu1["ER1"];
  er1.Enabled = AnyMailTraceExists(Paths);

  TMemoryStatus memory;
  if (GetMemoryStatus(memory) && memory.TotalPhys > 0) {
    char text[96];
    const float mb = static_cast<float>(static_cast<double>(memory.AvailPhys) / 1048576.0);
    const float share = static_cast<float>(static_cast<double>(memory.AvailPhys) * 100.0 / static_cast<double>(memory.TotalPhys));
    std::snprintf(text, sizeof text, "Free ： %.1f MB ( %.1f%% )", mb, share);
    PopupMenu1["N28"].Caption = text;
  }
  const int day = s.Jiho.AJST_DAY;
  if (day > 20010100) {
    char text[64];
    std::snprintf(text, sizeof text, "補正日 ： %04d/%02d/%02d", day / 10000, day / 100 % 100, day % 100);
    PopupMenu1["N56"].Caption = text;
  }

  BuildAccountMenus();
  BuildMailLogMenus();
  PopupMenu1.UseImages = s.Other.MENU_ICO != 0;
  SetupToolMenuIcons();

  // With the administrator password off, Shift held while the menu opens shows every group.
  if (!view_->IsShiftKeyDown() || s.Other.ADMIN_PASS) {
    const auto& off = s.MenuOff.MENU;
    if (off[1]) PopupMenu1["N29"].Visible = false;
    if (off[2]) PopupMenu1["N33"].Visible = PopupMenu1["N22"].Visible = false;
    if (off[4] || !er1.Enabled) er1.Visible = false;
    if (off[5]) PopupMenu1["N20"].Visible = PopupMenu1["N19"].Visible = false;
    if (off[7])
      for (int slot = 0; slot < 10; ++slot)
        if (s.Host[slot].ACI_OFF) PopupMenu1[SlotItemName("AC", slot)].Visible = false;
    if (off[8]) PopupMenu1["N27"].Visible = PopupMenu1["N28"].Visible = false;
    if (off[9]) PopupMenu1["N26"].Visible = PopupMenu1["N56"].Visible = false;
    if (off[10]) PopupMenu1["N9"].Visible = false;
    if (off[11]) PopupMenu1["N31"].Visible = false;
  }
  SyncTrayMenuMarks();
}

void Ttrnmain::ShowTrayMenu() {
  const TSettings& s = Settings();
  PrepareTrayMenu();
  Schedule.MenuOpen = true;
  if (s.Mail.CHK_NEW[4]) view_->SetBarTopMost(false);
  view_->BringToFront();
  // While the menu is up the icon reports to the busy callback; the clicked item's command runs
  // after this returns (the window posts it), so it finds Busy and MenuOpen cleared again.
  Tray.Busy = true;
  NotifyTrayIcon(TTrayIconMessage::Modify);
  view_->PopupTrayMenu();
  Tray.Busy = false;
  NotifyTrayIcon(TTrayIconMessage::Modify);
  if (s.Mail.CHK_NEW[4] && Bar.CHK[3]) view_->SetBarTopMost(true);
  Schedule.MenuOpen = false;
}

void Ttrnmain::SetupToolMenuIcons() {
  if (ToolMenuIconsDone) return;
  ToolMenuIconsDone = true;
  const TSettings& s = Settings();
  for (int slot = 0; slot < 10; ++slot) {
    TMenuItem& item = PopupMenu1[ToolItemName(slot)];
    item.ImageIndex = -1;
    item.IconSource.clear();
  }
  if (!s.Other.MENU_ICO) return;
  for (int slot = 0; slot < 10; ++slot)
    if (!s.Auto[slot].RunAutoExe.empty()) PopupMenu1[ToolItemName(slot)].IconSource = tarn::ToolIconSource(s.Auto[slot].RunAutoExe);
}

void Ttrnmain::SyncTrayMenuMarks() {
  PopupMenu1["N3"].Checked = N3Checked;
  for (int slot = 0; slot < 10; ++slot) PopupMenu1[SlotItemName("AC", slot, "7")].Checked = AccountPauseChecked[slot];
  PopupMenu1["N32"].Visible = N32Visible;
}
