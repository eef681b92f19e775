// What the management screen's construction reads from the program folder and tarnwk.ini (its
// add-on, trace and tool menu items, the crash-record item, the saved window state and view
// options, and the migration of the tool section's old key layout) and what its close writes back.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/traymenu.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "settings/fontfile.h"
#include "settings/settings.h"

inline constexpr int kViewerColumnCount = 14;
// The log list's designed column widths; column 0 (the path of an individual log) is never shown.
inline constexpr std::array<int, kViewerColumnCount> kDesignedColumnWidths = {0, 32, 80, 64, 96, 280, 80,
                                                                              80, 80, 80, 80, 80, 80, 32};
inline constexpr int kDesignedScreenWidth = 760;
inline constexpr int kDesignedScreenHeight = 540;

// The add-on items addon1 .. addona and emaildec: visible when the program addon%x.exe (or
// emaildec.exe) lies in the program folder, captioned from the first line of addon%x.txt when that
// is neither empty nor begins with "="; IconSource holds the program's path.
std::vector<TMenuItem> AddonMenuItems(const TAppPaths& paths);

// The trace items Debug1 .. Debuga of the accounts with host, user and password ("%x. %s の表示"
// with the account's menu name), enabled when their LOG\DEBUG\DEBUGnn.TXT exists, then Debugb
// (the trace of a forced end, DEBUG99.TXT). anyAccount: some account item is visible (else the
// submenu Debug0 is disabled).
std::vector<TMenuItem> TraceMenuItems(const TAppPaths& paths, const TSettings& settings, bool& anyAccount);

// Whether a crash record HOST\ERRC01.TXT .. ERRC10.TXT exists (the item ER2 is enabled then).
bool AnyCrashRecord(const TAppPaths& paths);

// Whether manual deletion can run: some account has its seen-mail list HOST\HOSTnn.LOG and host,
// user and password.
bool CanDeleteManually(const TAppPaths& paths, const TSettings& settings);

// The saved state: [FORM], [MAILTO], [PERLCHK] and [OPTION], every key with its default.
struct TViewerOptions {
  int Left = 0, Top = 0;
  int Width = kDesignedScreenWidth, Height = kDesignedScreenHeight;
  int ViewListWidth = 117, LogListHeight = 103;
  std::array<int, kViewerColumnCount> ColumnWidths = kDesignedColumnWidths;
  std::array<std::string, 10> ReportCaptions;  // "1. 新規書式" .. "a. 新規書式", or "%x. name"
  int ReportLeft = 0, ReportTop = 0;           // [MAILTO] POS_X, POS_Y
  int TesterLeft = 0, TesterTop = 0;           // [PERLCHK] POS_X, POS_Y
  int TesterListNo = 1;                        // [PERLCHK] LIST_NO
  bool ConfirmMessages = true;                 // MESS: MenuItem66
  std::array<bool, 4> LimitChecks = {true, false, false, false};  // LOG0 .. LOG3: MenuItem90 .. 93
  int DisplayLimit = 2500;
  std::string OwnLimitCaption = "指定件数 （7500 件）...";       // MenuItem93
  int LogAgeDays = 0, LogMonths = 0;
  std::string LogAgeCaption, LogMonthsCaption;  // LogOldAge, LogMonAge
  int ViewIndex = 0;                            // LBOX
};
TViewerOptions ReadViewerOptions(const tarn::IniFile& ini);

// The [TOOL] section of versions that numbered the tenth tool "10": when EXE_10 exists, the ten
// MEI/EXE pairs are written back as MEI_1 .. MEI_a and EXE_1 .. EXE_a (empty ones included) in a
// section of their own. True when it migrated.
bool MigrateToolSection(tarn::IniFile& ini);

// The Tools menu entries MenuItem203 .. MenuItem212 from MEI_1 .. MEI_a: visible with a caption;
// without any, the first shows "（未登録）" disabled.
std::vector<TMenuItem> ToolMenuItems(const tarn::IniFile& ini);

// What the close writes, read from the screen.
struct TViewerCloseState {
  bool Visible = false;
  bool NormalState = true;  // neither minimised nor maximised
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int ViewListWidth = 0, LogListHeight = 0;
  std::array<int, kViewerColumnCount> ColumnWidths = kDesignedColumnWidths;  // 1 .. 12 are kept
  bool ConfirmMessages = true;
  std::array<bool, 4> LimitChecks = {};
  int DisplayLimit = 0;
  int ViewIndex = 0;
  int LogAgeDays = 0, LogMonths = 0;
  TFontSpec MenuFont, TextFont;
  TColor HeaderColour = 0, EntryColour = 0;
};

// The close's writes in their order. A visible screen writes tarnwk.fsm, .fst, .fsc and .fsb anew,
// [Tarnwick] Version "2.31", [FORM] POS_X .. COL_c only in the normal window state (a maximised or
// minimised screen keeps the earlier ones), [OPTION] MESS, LOG0 .. LOG3, LOGM (the display limit
// whatever item is checked), LBOX, LOG_AGE and LOG_MON, and deletes the report composer's working
// file TEMP\ISPTMP.$$$. A hidden screen (the owner of a settings page) writes Version alone. A file
// that cannot be written is skipped; the rest is still written.
void WriteViewerCloseState(const TAppPaths& paths, const TViewerCloseState& s);
