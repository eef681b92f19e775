/*
 * Builds the management screen's menu items and saved options from files in the program folder and
 * from tarnwk.ini, and writes the screen's state back when it closes. The menu builders return one
 * item per slot, hidden or not, so an item's position in the vector always matches its slot.
 * ReadViewerOptions and WriteViewerCloseState use the same [FORM] and [OPTION] keys.
 * MigrateToolSection rewrites old decimal tool keys as the hexadecimal ones that ToolMenuItems
 * reads, so it has to run before ToolMenuItems.
 */
#include "manager/core/viewersetup.h"

#include <cstdio>

#include "manager/core/displaylimit.h"
#include "manager/core/reportcompose.h"
#include "platform/fileio.h"

namespace {

// Formats one integer into a 128-byte buffer; snprintf cuts off any longer result.
std::string Printf(const char* format, int value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

TMenuItem Item(std::string name, std::string caption) {
  TMenuItem item;
  item.Name = std::move(name);
  item.Caption = std::move(caption);
  return item;
}

// The first line of an add-on's caption file, when it names the add-on.
std::string AddonCaption(const std::string& path) {
  std::vector<std::string> lines;
  if (tarn::LoadLines(path, lines) != tarn::ReadStatus::Ok || lines.empty()) return "";
  if (lines[0].empty() || lines[0][0] == '=') return "";
  return lines[0];
}

}  // namespace

std::vector<TMenuItem> AddonMenuItems(const TAppPaths& paths) {
  std::vector<TMenuItem> items;
  // Slots 0 to 9 are addon1 to addona, and slot 10 is emaildec. emaildec never takes a caption
  // from a text file.
  for (int slot = 0; slot < 11; ++slot) {
    const bool emaildec = slot == 10;
    const std::string program = emaildec ? "emaildec.exe" : "addon" + SlotLabel(slot) + ".exe";
    TMenuItem item = Item(emaildec ? "emaildec" : "addon" + SlotLabel(slot), emaildec ? "Vivir Udavazo" : program);
    item.IconSource = paths.At(program);
    item.Visible = tarn::FileExists(item.IconSource);
    if (item.Visible && !emaildec) {
      const std::string caption = AddonCaption(paths.At("addon" + SlotLabel(slot) + ".txt"));
      if (!caption.empty()) item.Caption = caption;
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<TMenuItem> TraceMenuItems(const TAppPaths& paths, const TSettings& settings, bool& anyAccount) {
  std::vector<TMenuItem> items;
  anyAccount = false;
  // Incomplete accounts still get a hidden item, so the index of each of the first ten items
  // equals its slot.
  for (int slot = 0; slot < 10; ++slot) {
    const TAccountSettings& a = settings.Host[slot];
    TMenuItem item = Item("Debug" + SlotLabel(slot), "");
    item.Visible = IsComplete(a);
    if (item.Visible) {
      anyAccount = true;
      item.Caption = SlotLabel(slot) + ". " + AccountMenuName(a) + " の表示";
      // The file number is slot + 1 with two digits: slot 0 gives DEBUG01.TXT and slot 9 gives
      // DEBUG10.TXT.
      item.Enabled = tarn::FileExists(paths.At(Printf("LOG\\DEBUG\\DEBUG%02d.TXT", slot + 1)));
    }
    items.push_back(std::move(item));
  }
  // Debugb is always appended as the eleventh item, even when no account is complete.
  TMenuItem forcedEnd = Item("Debugb", "強制終了時の交信データ(&L)");
  forcedEnd.Enabled = tarn::FileExists(paths.At("LOG\\DEBUG\\DEBUG99.TXT"));
  items.push_back(std::move(forcedEnd));
  return items;
}

bool AnyCrashRecord(const TAppPaths& paths) {
  // Checks ERRC01 to ERRC10 and stops at the first one that exists.
  for (int n = 1; n <= 10; ++n)
    if (tarn::FileExists(paths.At(Printf("HOST\\ERRC%02d.TXT", n)))) return true;
  return false;
}

bool CanDeleteManually(const TAppPaths& paths, const TSettings& settings) {
  for (int i = 0; i < 10; ++i)
    if (IsComplete(settings.Host[i]) && tarn::FileExists(paths.HostLog(i))) return true;
  return false;
}

TViewerOptions ReadViewerOptions(const tarn::IniFile& ini) {
  TViewerOptions o;
  o.Left = ini.ReadInteger("FORM", "POS_X", 0);
  o.Top = ini.ReadInteger("FORM", "POS_Y", 0);
  o.Width = ini.ReadInteger("FORM", "WIN_W", kDesignedScreenWidth);
  o.Height = ini.ReadInteger("FORM", "WIN_H", kDesignedScreenHeight);
  o.ViewListWidth = ini.ReadInteger("FORM", "LST_W", 117);
  o.LogListHeight = ini.ReadInteger("FORM", "LST_H", 103);
  // "%x" makes the keys COL_1 to COL_9, then COL_a, COL_b and COL_c. Columns 0 and 13 keep the
  // widths from the struct initializer.
  for (int c = 1; c <= 12; ++c)
    o.ColumnWidths[c] = ini.ReadInteger("FORM", Printf("COL_%x", c), kDesignedColumnWidths[c]);

  for (int n = 1; n <= 10; ++n) {
    o.ReportCaptions[n - 1] = ReportMenuCaption(n, ini.ReadString("MAILTO", ReportKey("ITEM_", n)));
  }
  o.ReportLeft = ini.ReadInteger("MAILTO", "POS_X", 0);
  o.ReportTop = ini.ReadInteger("MAILTO", "POS_Y", 0);
  o.TesterLeft = ini.ReadInteger("PERLCHK", "POS_X", 0);
  o.TesterTop = ini.ReadInteger("PERLCHK", "POS_Y", 0);
  o.TesterListNo = ini.ReadInteger("PERLCHK", "LIST_NO", 1);

  o.ConfirmMessages = ini.ReadBool("OPTION", "MESS", true);
  // Only LOG0 defaults to checked.
  for (int i = 0; i < 4; ++i) o.LimitChecks[i] = ini.ReadBool("OPTION", Printf("LOG%d", i), i == 0);
  // The first checked item among LOG0 to LOG2 sets the limit. For example, if LOG0 is false and
  // LOG1 is true, the limit is 5000 even when LOG3 is also checked. LOGM is read, and the own
  // caption built, only when none of LOG0 to LOG2 is checked.
  if (o.LimitChecks[0]) {
    o.DisplayLimit = 2500;
  } else if (o.LimitChecks[1]) {
    o.DisplayLimit = 5000;
  } else if (o.LimitChecks[2]) {
    // A limit of 0 means the number of rows is unlimited.
    o.DisplayLimit = 0;
  } else {
    o.DisplayLimit = ini.ReadInteger("OPTION", "LOGM", 7500);
    o.OwnLimitCaption = OwnLimitCaption(o.DisplayLimit);
  }
  o.LogAgeDays = ini.ReadInteger("OPTION", "LOG_AGE", 0);
  o.LogAgeCaption = LogAgeCaption(o.LogAgeDays);
  o.LogMonths = ini.ReadInteger("OPTION", "LOG_MON", 0);
  o.LogMonthsCaption = LogMonthsCaption(o.LogMonths);
  o.ViewIndex = ini.ReadInteger("OPTION", "LBOX", 0);
  return o;
}

bool MigrateToolSection(tarn::IniFile& ini) {
  // The sections are old-style only when EXE_10 exists. Without that key nothing is touched.
  if (!ini.ValueExists("TOOL", "EXE_10")) return false;
  std::array<std::string, 10> names, commands;
  // All pairs are read before EraseSection removes them. Empty values are rewritten too, and
  // failed writes are ignored.
  for (int n = 1; n <= 10; ++n) {
    names[n - 1] = ini.ReadString("TOOL", "MEI_" + std::to_string(n));
    commands[n - 1] = ini.ReadString("TOOL", "EXE_" + std::to_string(n));
  }
  ini.EraseSection("TOOL");
  for (int n = 1; n <= 10; ++n) {
    // For n = 10, "%x" gives the key MEI_a.
    ini.WriteString("TOOL", Printf("MEI_%x", n), names[n - 1]);
    ini.WriteString("TOOL", Printf("EXE_%x", n), commands[n - 1]);
  }
  return true;
}

std::vector<TMenuItem> ToolMenuItems(const tarn::IniFile& ini) {
  std::vector<TMenuItem> items;
  bool any = false;
  for (int n = 1; n <= 10; ++n) {
    // Hidden items keep the "未登録" caption.
    TMenuItem item = Item("MenuItem" + std::to_string(202 + n), "未登録");
    const std::string caption = ini.ReadString("TOOL", Printf("MEI_%x", n));
    item.Visible = !caption.empty();
    if (item.Visible) item.Caption = caption;
    any = any || item.Visible;
    items.push_back(std::move(item));
  }
  // With no tool registered, the menu still shows one disabled entry.
  if (!any) {
    items[0].Caption = "（未登録）";
    items[0].Visible = true;
    items[0].Enabled = false;
  }
  return items;
}

void WriteViewerCloseState(const TAppPaths& paths, const TViewerCloseState& s) {
  // The font and colour files are written only for a visible screen.
  if (s.Visible) {
    SaveFontFile(paths.At("tarnwk.fsm"), s.MenuFont);
    SaveFontFile(paths.At("tarnwk.fst"), s.TextFont);
    SaveColorFile(paths.At("tarnwk.fsc"), s.HeaderColour);
    SaveColorFile(paths.At("tarnwk.fsb"), s.EntryColour);
  }
  tarn::IniFile ini = SettingsIni(paths);
  // When the ini cannot be read, nothing is written to it, but the work file below is still
  // removed.
  if (ini.Readable()) {
    // The version is written whether or not the screen is visible.
    ini.WriteString("Tarnwick", "Version", kProgramVersion);
    if (s.Visible) {
      // A maximised or minimised screen leaves the stored position and sizes unchanged.
      if (s.NormalState) {
        ini.WriteInteger("FORM", "POS_X", s.Left);
        ini.WriteInteger("FORM", "POS_Y", s.Top);
        ini.WriteInteger("FORM", "WIN_W", s.Width);
        ini.WriteInteger("FORM", "WIN_H", s.Height);
        ini.WriteInteger("FORM", "LST_W", s.ViewListWidth);
        ini.WriteInteger("FORM", "LST_H", s.LogListHeight);
        for (int c = 1; c <= 12; ++c) ini.WriteInteger("FORM", Printf("COL_%x", c), s.ColumnWidths[c]);
      }
      ini.WriteBool("OPTION", "MESS", s.ConfirmMessages);
      for (int i = 0; i < 4; ++i) ini.WriteBool("OPTION", Printf("LOG%d", i), s.LimitChecks[i]);
      // LOGM is written whatever limit item is checked.
      ini.WriteInteger("OPTION", "LOGM", s.DisplayLimit);
      ini.WriteInteger("OPTION", "LBOX", s.ViewIndex);
      ini.WriteInteger("OPTION", "LOG_AGE", s.LogAgeDays);
      ini.WriteInteger("OPTION", "LOG_MON", s.LogMonths);
    }
  }
  if (s.Visible) {
    // The report composer's work file is deleted only when a visible screen closes.
    const std::string reportWork = paths.At("TEMP\\ISPTMP.$$$");
    if (tarn::FileExists(reportWork)) tarn::RemoveFile(reportWork);
  }
}
