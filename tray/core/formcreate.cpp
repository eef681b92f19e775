// Ttrnmain::FormCreate: everything the program prepares before the first tick of the scheduler.
#include <cstdio>
#include <string>
#include <vector>

#include "app/barplace.h"
#include "app/checkstate.h"
#include "app/help.h"
#include "app/staletemp.h"
#include "check/callend.h"
#include "check/checkrun.h"
#include "check/indivlog.h"
#include "judge/templatechoice.h"
#include "judge/outcome.h"
#include "platform/fileio.h"
#include "platform/strutil.h"
#include "pop3/pop3engine.h"
#include "platform/cp932.h"
#include "settings/settings.h"
#include "tray/core/cmdline.h"
#include "tray/core/fullscreen.h"
#include "tray/core/memopt.h"
#include "app/trnmain.h"

namespace {

int Yyyymmdd(const tarn::CivilTime& t) { return t.year * 10000 + t.month * 100 + t.day; }

bool StartsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The settings file of the former separate viewer program (trnview.ini) goes into tarnwk.ini,
// once: a tarnwk.ini that already has the viewer's [OPTION] section has been merged before.
// A file that exists but cannot be read is left alone, and so is trnview.ini then: rewriting
// tarnwk.ini from an empty read would drop every setting, and deleting an unread trnview.ini
// would drop the viewer's.
void MergeFormerViewerSettings(const TAppPaths& paths) {
  const std::string viewerIni = paths.At("trnview.ini");
  if (!tarn::FileExists(viewerIni)) return;
  const std::string mainIni = paths.IniFile();
  std::vector<std::string> mainLines, viewerLines;
  const tarn::ReadStatus mainRead = tarn::LoadLines(mainIni, mainLines);
  if (mainRead == tarn::ReadStatus::Error || tarn::LoadLines(viewerIni, viewerLines) != tarn::ReadStatus::Ok) return;
  bool merged = false;
  for (const std::string& line : mainLines)
    if (line == "[OPTION]") merged = true;
  if (!merged) {
    for (std::string& line : mainLines) {
      if (!StartsWith(line, "EXE_Version=")) continue;
      while (StrReplaceFirst(line, "EXE_Version=", "Version=")) {
      }
      break;
    }
    for (const std::string& line : viewerLines)
      if (!StartsWith(line, "[Tarnwick]") && !StartsWith(line, "Version=")) mainLines.push_back(line);
    // The file holds stored passwords: owner-only, as every writer of tarnwk.ini keeps it.
    if (!tarn::WriteFileAtomic(mainIni, tarn::JoinLines(mainLines), 0600, true)) return;
  }
  tarn::RemoveFile(viewerIni);
}

// "0.0" without tarnwk.ini; else Tarnwick EXE_Version (the key of older versions, whose presence
// makes the whole section go), else Tarnwick Version, "0.5" when neither is there.
std::string ReadStoredVersion(const TAppPaths& paths) {
  if (!tarn::FileExists(paths.IniFile())) return "0.0";
  tarn::IniFile ini = SettingsIni(paths);
  std::string version = ini.ReadString("Tarnwick", "EXE_Version", "-");
  if (version == "-")
    version = ini.ReadString("Tarnwick", "Version", "0.5");
  else
    ini.EraseSection("Tarnwick");
  return version;
}

}  // namespace

int Ttrnmain::FormCreate() {
  TSettings& s = Settings();
  Tray.Exclusive = false;
  Tray.ExplorerRestartPending = false;
  Tray.FirstRun = false;
  Tray.ResumeHandled = false;
  Tray.EngineRestartDue = false;
  Tray.Suspended = false;
  Tray.QuitWhenWindowsClosed = false;
  Tray.EngineStopped = true;
  JudgeOutcome().KeepAliveInterval = 45;
  Caption = "Tarnwick v";
  Caption += kProgramVersion;
  SetApplicationHelp(Paths);

  // The stored dates and the time fields of the logs were 32-bit on the system this program
  // comes from; a date past their range is refused rather than written wrongly.
  char today[16];
  const tarn::CivilTime now = tarn::LocalNow();
  std::snprintf(today, sizeof today, "%04u%02u%02u", static_cast<unsigned>(now.year), static_cast<unsigned>(now.month),
                static_cast<unsigned>(now.day));
  if (std::string(today) >= "20380101") {
    TMessageBoxRequest box;
    box.Caption = "Tarnwick";
    box.Text = "Tarnwick は2038年問題に対応していません。\n正常な動作が望めない為、起動を中止します。";
    box.Icon = TMessageIcon::Error;
    box.TopMost = true;
    View().ShowMessageBox(box);
    return 1;
  }
  // Regular expressions are built in (PCRE2): there is no library to load, and the regular
  // expression list is always offered.
  RegexUsable = true;
  N32Visible = true;

  tarn::CreateDir(Paths.At("TEMP"));
  MergeFormerViewerSettings(Paths);
  Pop3SetOption(0, 60);
  s.Debug.TIME_OUT = 60;
  s.Debug.RETRY_CNT = 2;
  Socket = -1;
  CheckRunState().TipSummary.clear();
  CheckRunState().DatedSummary.clear();
  for (const char* dir : {"HOST", "ICO", "LIST", "LOG", "WAV", "PLUS"}) tarn::CreateDir(Paths.At(dir));
  // What a process killed in the middle of a rewrite left beside the file it rewrote.
  RemoveStaleTemporaryFiles(Paths);
  // A program killed while a call ended left its mark in the crash record: settled before the tray
  // offers the records (a mark alone names no mail) and before the first check.
  SettleUnfinishedCallEndsAtStart(Paths);
  Tray.CheckRunning = false;
  Tray.SettingsWindowsOpen = false;

  // Empty list and log files, so that every reader finds its file.
  std::vector<std::string> files;
  for (int n = 1; n <= 7; ++n) files.push_back(Paths.ListFile(n));
  files.push_back(Paths.Log01());
  files.push_back(Paths.Log02());
  for (const std::string& f : files)
    if (!tarn::FileExists(f)) tarn::WriteFileAtomic(f, "");
  // The notification log lists only the mail notified during this run.
  for (const char* f : {"LOG\\LOG03.TXT", "LOG\\LOG98.TXT", "LOG\\LOG99.TXT", "HOST\\ERRC00.TXT"})
    tarn::RemoveFile(Paths.At(f));
  Tray.WorkArea = View().DesktopWorkArea();

  StoredVersion = ReadStoredVersion(Paths);
  if (StoredVersion < "2.10" && StoredVersion != "0.0") MigratePopupSettings();
  ReadBarSettings();
  {
    // Where no place is stored yet, the bar stands in the bottom right corner of the work area, by
    // the notification area: in the top left corner, always on top, it would lie over the title and
    // the menus of the windows that open there (the management screen, the manual deletion window).
    // It keeps off the tray icon as long as it stands there (the icon is docked later, and a tray
    // host may start after the program).
    const TRect bar = View().BarRect();
    const int cornerLeft = Tray.WorkArea.Right - (bar.Right - bar.Left);
    const int cornerTop = Tray.WorkArea.Bottom - (bar.Bottom - bar.Top);
    tarn::IniFile ini = SettingsIni(Paths);
    Tray.BarAtDefaultPlace = !ini.ValueExists("POPUP", "POS_X") && !ini.ValueExists("POPUP", "POS_Y");
    Tray.BarFixedLeft = Tray.BarLastLeft = ini.ReadInteger("POPUP", "POS_X", cornerLeft);
    Tray.BarFixedTop = Tray.BarLastTop = ini.ReadInteger("POPUP", "POS_Y", cornerTop);
    View().MoveBar(Tray.BarFixedLeft, Tray.BarFixedTop);
    KeepBarOffTrayIcon(*this);
  }
  // The setup program leaves PLUS\PLUS.TMP after installing new templates: the template chooser's
  // list is then built and saved once, without a window, which carries the user's switches over to
  // the new templates. A template that could not be rewritten keeps its shipped state in file and
  // switch alike; the user is told which.
  if (tarn::FileExists(Paths.At("PLUS\\PLUS.TMP"))) {
    Tag = 99;
    const TTemplateSaveResult saved = CarryTemplateSwitchesOver(Paths.ProgramDir);
    Tag = 0;
    if (!saved.Unwritten.empty()) {
      TMessageBoxRequest box;
      box.Caption = "Tarnwick";
      box.Text = kTemplateWriteFailedMessage;
      for (const std::string& path : saved.Unwritten) box.Text += "\n" + tarn::PathText(path);
      box.Icon = TMessageIcon::Error;
      View().ShowMessageBox(box);
    }
    tarn::RemoveFile(Paths.At("PLUS\\PLUS.TMP"));
  }
  Tray.FirstRun = StoredVersion != kProgramVersion;
  Tray.BarCountState = 1;
  ReadSettings();

  if (!s.Debug.NMAIL_LOG) RemoveAccountTraces(Paths);
  if (s.Debug.DELLOG_AUTO >= 3 && s.Debug.DELLOG_AUTO <= 999)
    PurgeOldIndividualLogs(Paths.At("LOG"), tarn::WallClock(), s.Debug.DELLOG_AUTO);
  FullScreenExceptions = LoadFullScreenExceptions(Paths);
  // DEBUG MENU_ANIM switched off the Windows menu animation; menus here do not animate.

  const uint32_t start = tarn::SecondsSinceStart();
  Schedule.ToolClockLast = start;
  // A mark in seconds compared with the millisecond clock: the first tick finds it long past and
  // lets the bar be placed.
  Schedule.BarHideMark = start;
  Schedule.NextCheck = start + static_cast<uint32_t>(s.Mail.CHK_NEW[3] ? s.Mail.MailCheckCnt * 60 : s.Mail.MailStartUp);
  for (int n = 0; n < 10; ++n) Schedule.ToolNext[n] = start + static_cast<uint32_t>(s.Auto[n].AutoExeCnt * 60);
  Schedule.MenuOpen = false;
  Tray.Busy = false;
  Schedule.NtpHoldTicks = 30000 / kTimer1IntervalMs;
  Schedule.BarCountdown = 0;

  TCheckRunState& run = CheckRunState();
  run.DatedSummary.clear();
  Tray.LastCheckHadErrors = false;
  run.RunCounter = 0;
  for (std::string& status : run.AccountStatusText) status.clear();
  UpdateToolMenu();
  Schedule.LocalTime = tarn::LocalNow();
  Schedule.LastChimeHour = Schedule.LocalTime.hour;

  ReadBarSettings();
  if (s.Mail.CHK_NEW[4] && !Bar.CHK[2]) View().ShowBar(Bar.CHK[3] != 0);
  if (Bar.CHK[2]) Schedule.BarCountdown = 9999;

  Tray.TipText = "Tarnwick";
  Tray.TrayIconState = N3Checked ? 2 : 1;
  Tray.CurrentIcon = Tray.TrayIconState;
  Tray.IconBlink = false;
  // The first-run and command-line windows are due: clicks on the icon wait for them.
  Tray.Busy = Tray.FirstRun || tarn::EqualsNoCase(CommandLine().Mode, "-cfg") ||
              tarn::EqualsNoCase(CommandLine().Mode, "-del");
  AddTrayIcon();
  Tray.LampBlink = false;
  Tray.LampToggles = 0;
  Tag = -1;
  Schedule.LastTick = Schedule.IeMaxLast = tarn::SecondsSinceStart();
  Schedule.StartDate = Yyyymmdd(tarn::LocalNow());
  TrimWorkingSet();
  Timer1Enabled = true;
  return 0;
}

void Ttrnmain::MigratePopupSettings() {
  tarn::IniFile ini = SettingsIni(Paths);
  const std::string text1 = ini.ReadString("POPUP", "TEXT_01", "着信 0 件");
  const std::string text2 = ini.ReadString("POPUP", "TEXT_02", "着信");
  const std::string text3 = ini.ReadString("POPUP", "TEXT_03", "件");
  const int blink = ini.ReadInteger("POPUP", "CHK_01", 1);
  const bool date = ini.ReadInteger("POPUP", "CHK_05", 1) != 0;
  const bool time = ini.ReadInteger("POPUP", "CHK_06", 1) != 0;
  const bool weekday = ini.ReadInteger("POPUP", "CHK_07", 0) != 0;
  const int onTop = ini.ReadInteger("POPUP", "CHK_03", 0);
  const int flee = ini.ReadInteger("POPUP", "CHK_04", 0);

  std::string newText1;
  if (date)
    newText1 = time && weekday ? "%d %w %t" : time ? "%d %t" : weekday ? "%d %w" : "%d";
  else
    newText1 = time ? "%t" : text1;
  ini.WriteString("Tarnwick", "Version", StoredVersion);
  ini.WriteString("POPUPX", "TEXT_01", newText1);
  ini.WriteString("POPUPX", "TEXT_02", text2 + " %n " + text3);
  ini.WriteInteger("POPUPX", "CHK_01", blink);
  ini.WriteInteger("POPUPX", "CHK_02", 0);
  ini.WriteInteger("POPUPX", "CHK_03", 1);
  ini.WriteInteger("POPUPX", "CHK_04", onTop);
  ini.WriteInteger("POPUPX", "CHK_05", flee);
}
