// The main form's construction and the first-run handling of the first tick.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "app/barplace.h"
#include "app/checkstate.h"
#include "check/callend.h"
#include "check/mailtrace.h"
#include "judge/templatechoice.h"
#include "tray/core/spine_fixture.h"

using tarn::test::ReadFile;
using tarn::test::WriteFile;

namespace {

class FormCreateTest : public tarn::test::SpineTest {};

TEST_F(FormCreateTest, NewInstallationBuildsTheProgramFolder) {
  // Files of an earlier run that the start removes.
  for (const char* f : {"LOG/LOG03.TXT", "LOG/LOG98.TXT", "LOG/LOG99.TXT", "HOST/ERRC00.TXT", "LOG/DEBUG/DEBUG03.TXT"})
    WriteFile(dir.File(f), "x");
  form = std::make_unique<Ttrnmain>(paths);
  ASSERT_EQ(form->FormCreate(), 0);
  Ttrnmain& f = *form;

  for (const char* d : {"HOST", "ICO", "LIST", "LOG", "WAV", "PLUS", "TEMP"}) EXPECT_TRUE(tarn::DirectoryExists(dir.File(d))) << d;
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(tarn::FileSize(paths.ListFile(n)), 0) << n;
  EXPECT_EQ(tarn::FileSize(paths.Log01()), 0);
  EXPECT_EQ(tarn::FileSize(paths.Log02()), 0);
  for (const char* gone : {"LOG/LOG03.TXT", "LOG/LOG98.TXT", "LOG/LOG99.TXT", "HOST/ERRC00.TXT", "LOG/DEBUG/DEBUG03.TXT"})
    EXPECT_FALSE(tarn::FileExists(dir.File(gone))) << gone;

  EXPECT_EQ(f.StoredVersion, "0.0");
  EXPECT_EQ(IniValue("Tarnwick", "Version"), "2.31");
  struct stat st{};
  ASSERT_EQ(::stat(paths.IniFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the file will hold stored passwords
  EXPECT_EQ(IniValue("POPUPX", "TEXT_01"), "<absent>");  // no conversion of bar settings
  EXPECT_EQ(f.Caption, "Tarnwick v2.31");
  EXPECT_TRUE(f.Tray.FirstRun);
  EXPECT_TRUE(f.Tray.Busy);  // the first-run windows are due
  EXPECT_EQ(f.Tag, -1);
  EXPECT_TRUE(f.Timer1Enabled);
  EXPECT_EQ(f.Tray.TipText, "Tarnwick");
  EXPECT_EQ(f.Schedule.NextCheck, Now() + 30);  // MailStartUp
  EXPECT_EQ(f.Schedule.NtpHoldTicks, 60);
  EXPECT_EQ(f.Schedule.StartDate, 20240506);
  EXPECT_EQ(f.Schedule.LastChimeHour, 9);
  // No bar position stored: the bottom right corner of the work area (1280 x 1024, a bar 160 x 24).
  EXPECT_EQ(f.Tray.BarFixedLeft, 1120);
  EXPECT_EQ(f.Tray.BarLastTop, 1000);
  EXPECT_EQ(View().Bar.Left, 1120);
  ASSERT_GE(View().TrayCalls.size(), 2u);
  EXPECT_EQ(View().Calls[View().Calls.size() - 2], "NotifyTrayIcon Add");
  EXPECT_EQ(View().TrayCalls.back().CallbackMessage, kTrayCallbackBusy);
}

TEST_F(FormCreateTest, TheHelpItemOpensTheProgramFoldersHelpAtItsContentsOnceInstalled) {
  form = std::make_unique<Ttrnmain>(paths);
  ASSERT_EQ(form->FormCreate(), 0);
  auto opened = [this] {
    return std::count_if(View().Calls.begin(), View().Calls.end(),
                         [](const std::string& c) { return c.starts_with("OpenDocument "); });
  };
  form->Tray.Busy = true;
  form->TrayMenuClick("N17");
  EXPECT_EQ(opened(), 0);  // no help document in the folder: said, naming it
  ASSERT_EQ(View().Messages.size(), 1u);
  EXPECT_EQ(View().Messages[0].Text, "tarnwk.htmlのオープンに失敗しました。\n" + dir.File("tarnwk.html"));
  EXPECT_EQ(View().Messages[0].Icon, TMessageIcon::Error);
  EXPECT_FALSE(form->Tray.Busy);
  WriteFile(dir.File("tarnwk.html"), "<html></html>");
  form->TrayMenuClick("N17");
  EXPECT_EQ(opened(), 1);
  EXPECT_TRUE(Called("OpenDocument file://" + dir.File("tarnwk.html") + "#contents"));
  EXPECT_EQ(View().Messages.size(), 1u);
}

TEST_F(FormCreateTest, ListFolderOfTheCommandLineHoldsOnlyTheLists) {
  tarn::test::TempDir lists;
  paths.ListDir = lists.Path();
  Build();
  for (int n = 1; n <= 7; ++n) EXPECT_TRUE(tarn::FileExists(lists.Path() + "/LIST0" + std::to_string(n) + ".TXT"));
  EXPECT_FALSE(tarn::FileExists(dir.File("LIST/LIST01.TXT")));
  EXPECT_TRUE(tarn::FileExists(dir.File("LOG/LOG01.TXT")));
}

TEST_F(FormCreateTest, StoredVersionAndTheOldBarSettings) {
  struct Row {
    const char* ini;
    const char* version;
    bool converted;
  };
  const Row rows[] = {
      {"[Tarnwick]\r\nEXE_Version=2.05\r\nSYS_MODE=1\r\n", "2.05", true},
      {"[MAIL]\r\nMailCheckCnt=15\r\n", "0.5", true},
      {"[Tarnwick]\r\nVersion=2.10\r\n", "2.10", false},
      {"[Tarnwick]\r\nVersion=2.31\r\n", "2.31", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ini);
    WriteIni(row.ini);
    Ttrnmain& f = Build();
    EXPECT_EQ(f.StoredVersion, row.version);
    EXPECT_EQ(f.Tray.FirstRun, std::string(row.version) != "2.31");
    EXPECT_EQ(IniValue("POPUPX", "TEXT_02") != "<absent>", row.converted);
    EXPECT_EQ(IniValue("Tarnwick", "Version"), "2.31");
    EXPECT_EQ(IniValue("Tarnwick", "EXE_Version"), "<absent>");
    tarn::RemoveFile(paths.IniFile());
  }
  // EXE_Version takes the whole section with it.
  WriteIni("[Tarnwick]\r\nEXE_Version=2.05\r\nSYS_MODE=1\r\n");
  Build();
  EXPECT_EQ(IniValue("Tarnwick", "SYS_MODE"), "<absent>");
}

TEST_F(FormCreateTest, BarSettingsOfOldVersionsAreConverted) {
  struct Row {
    const char* popup;
    const char* text1;
    const char* text2;
    const char* chk;  // POPUPX CHK_01 .. CHK_05
  };
  const Row rows[] = {
      // The older defaults: date and time on, weekday off.
      {"", "%d %t", "着信 %n 件", "10100"},
      {"CHK_05=1\r\nCHK_06=1\r\nCHK_07=1\r\nCHK_01=0\r\nCHK_03=1\r\nCHK_04=1\r\n", "%d %w %t", "着信 %n 件", "00111"},
      {"CHK_05=1\r\nCHK_06=0\r\nCHK_07=1\r\n", "%d %w", "着信 %n 件", "10100"},
      {"CHK_05=1\r\nCHK_06=0\r\n", "%d", "着信 %n 件", "10100"},
      {"CHK_05=0\r\nCHK_06=1\r\n", "%t", "着信 %n 件", "10100"},
      {"CHK_05=0\r\nCHK_06=0\r\nTEXT_01=mail\r\nTEXT_02=new\r\nTEXT_03=pcs\r\n", "mail", "new %n pcs", "10100"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.popup);
    WriteIni(std::string("[Tarnwick]\r\nVersion=2.06\r\n[POPUP]\r\n") + row.popup);
    Ttrnmain& f = Build();
    EXPECT_EQ(f.Bar.TEXT_01, row.text1);
    EXPECT_EQ(f.Bar.TEXT_02, row.text2);
    std::string chk;
    for (int n = 1; n <= 5; ++n) chk += IniValue("POPUPX", ("CHK_0" + std::to_string(n)).c_str());
    EXPECT_EQ(chk, row.chk);
    tarn::RemoveFile(paths.IniFile());
  }
}

TEST_F(FormCreateTest, FormerViewerSettingsAreMergedOnce) {
  WriteIni("[Tarnwick]\r\nEXE_Version=2.20\r\n[MAIL]\r\nMailCheckCnt=7\r\n");
  WriteFile(dir.File("trnview.ini"), "[Tarnwick]\r\nVersion=1.0\r\n[OPTION]\r\nMESS=1\r\n");
  Ttrnmain& f = Build();
  EXPECT_FALSE(tarn::FileExists(dir.File("trnview.ini")));
  EXPECT_EQ(IniValue("OPTION", "MESS"), "1");
  EXPECT_EQ(f.StoredVersion, "2.20");  // EXE_Version became Version
  EXPECT_EQ(Settings().Mail.MailCheckCnt, 7);

  // Merged before: only removed.
  WriteFile(dir.File("trnview.ini"), "[OPTION]\r\nMESS=2\r\n");
  Build();
  EXPECT_FALSE(tarn::FileExists(dir.File("trnview.ini")));
  EXPECT_EQ(IniValue("OPTION", "MESS"), "1");

  // A tarnwk.ini that cannot be read is not rewritten from nothing, and the viewer's file stays.
  const std::string before = ReadFile(paths.IniFile());
  WriteFile(dir.File("trnview.ini"), "[OPTION]\r\nMESS=3\r\n");
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) {
    return (op == "read" || op == "write") && path == paths.IniFile();
  });
  form = std::make_unique<Ttrnmain>(paths);
  form->FormCreate();
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(paths.IniFile()), before);
  EXPECT_TRUE(tarn::FileExists(dir.File("trnview.ini")));
}

TEST_F(FormCreateTest, TemplateSwitchesCarriedOverOnceAfterSetup) {
  WriteIni("[Tarnwick]\r\nVersion=2.31\r\n");
  WriteFile(dir.File("PLUS/PLUS.TMP"), "old switches");
  std::string cfg(1000, '\x01');
  cfg[5] = cfg[7] = '\x00';
  WriteFile(dir.File("PLUS/PLUS.CFG"), cfg);
  const std::string shipped = "2.31\r\nabc\r\n0\r\n0\r\nH\r\n00000000 Subject: x\r\n";
  WriteFile(dir.File("PLUS/PLS005.TXT"), shipped);
  WriteFile(dir.File("PLUS/PLS007.TXT"), shipped);
  // PLS007.TXT, switched off before, cannot be rewritten: it keeps its shipped state, in file and
  // switch alike, and the user is told.
  tarn::SetFileFaultHook([](std::string_view op, const std::string& path) {
    return op == "write" && path.find("PLS007") != std::string::npos;
  });
  form = std::make_unique<Ttrnmain>(paths);
  ASSERT_EQ(form->FormCreate(), 0);
  tarn::SetFileFaultHook(nullptr);

  EXPECT_FALSE(tarn::FileExists(dir.File("PLUS/PLUS.TMP")));
  EXPECT_EQ(ReadFile(dir.File("PLUS/PLS005.TXT")), "2.31\r\n=abc\r\n0\r\n0\r\nH\r\n00000000 Subject: x\r\n");
  EXPECT_EQ(ReadFile(dir.File("PLUS/PLS007.TXT")), shipped);
  std::string expected(1000, '\xff');
  expected[5] = '\x00';
  expected[7] = '\x01';
  EXPECT_EQ(ReadFile(dir.File("PLUS/PLUS.CFG")), expected);
  EXPECT_EQ(CheckRunState().TemplateSwitches[5], 0);
  ASSERT_EQ(View().Messages.size(), 1u);  // no window, only the box of the failed rewrite
  EXPECT_EQ(View().Messages[0].Text, std::string(kTemplateWriteFailedMessage) + "\n" + dir.File("PLUS/PLS007.TXT"));

  // Without the marker the next start leaves the templates alone.
  WriteFile(dir.File("PLUS/PLS005.TXT"), shipped);
  Ttrnmain again(paths);
  again.FormCreate();
  EXPECT_EQ(ReadFile(dir.File("PLUS/PLS005.TXT")), shipped);
}

TEST_F(FormCreateTest, ScheduleAndBarFromTheSettings) {
  WriteIni("[Tarnwick]\r\nVersion=2.31\r\n[MAIL]\r\nCHK_NEW_3=1\r\nMailCheckCnt=15\r\nCHK_NEW_4=1\r\nMailCheckPause=1\r\n"
           "[HOST_1]\r\nPOP3HostName=pop.example\r\nPOP3UserName=u\r\nPOP3Password=2166\r\n"
           "[AUTO_2]\r\nAutoExeCnt=5\r\n[POPUP]\r\nPOS_X=40\r\nPOS_Y=50\r\n[DEBUG]\r\nDELLOG_AUTO=2\r\n");
  // Individual logs: one 4 days old, one from today; DELLOG_AUTO 2 is read as 3 days.
  WriteFile(dir.File("LOG/202405/02093000.TXT"), "old");
  WriteFile(dir.File("LOG/202405/06090000.TXT"), "new");
  const int64_t old = tarn::WallClock() - 4 * 86400;
  struct timespec times[2] = {{old, 0}, {old, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("LOG/202405/02093000.TXT").c_str(), times, 0), 0);

  Ttrnmain& f = Build();
  EXPECT_FALSE(f.Tray.FirstRun);
  EXPECT_FALSE(f.Tray.Busy);
  EXPECT_EQ(f.Schedule.NextCheck, Now() + 900);
  EXPECT_EQ(f.Schedule.ToolNext[1], Now() + 300);
  EXPECT_EQ(f.Schedule.ToolNext[0], Now());  // interval 0: due at once, but never run by the scheduler
  EXPECT_EQ(f.Tray.TrayIconState, 2);        // automatic checks paused
  EXPECT_EQ(f.Tray.BarFixedLeft, 40);
  EXPECT_EQ(f.Tray.BarLastTop, 50);
  EXPECT_EQ(View().Bar.Left, 40);
  EXPECT_TRUE(View().BarShown);
  EXPECT_FALSE(tarn::FileExists(dir.File("LOG/202405/02093000.TXT")));
  EXPECT_TRUE(tarn::FileExists(dir.File("LOG/202405/06090000.TXT")));
}

TEST_F(FormCreateTest, Year2038StopsTheStart) {
  SetLocal(2038, 1, 1, 0, 0, 1);
  form = std::make_unique<Ttrnmain>(paths);
  EXPECT_EQ(form->FormCreate(), 1);
  ASSERT_EQ(View().Messages.size(), 1u);
  EXPECT_EQ(View().Messages[0].Icon, TMessageIcon::Error);
  EXPECT_TRUE(View().Messages[0].TopMost);
  EXPECT_FALSE(form->Timer1Enabled);
}

// A call killed while it ended left "QUIT     : NG" behind the crash record of account 1: its QUIT
// never went out. The start takes the call's records back out of the deletion log and leaves the
// crash record as it stood before the mark (none where the mark alone made the file), so that the
// abnormal-mail information shows what it shows after a call that ended. While another process
// holds the check lock its call may be ending: every mark stays, and the information still shows
// only the records' ten lines.
TEST_F(FormCreateTest, MarksOfACallKilledWhileItEndedAreSettledAtTheStart) {
  const std::vector<std::string> older = {"old 1", "old 2"};
  const std::vector<std::string> saved = {"call 1", "call 2", "old 1", "old 2"};
  const std::string record = MailTracePath(paths, 0);
  auto Lines = [](const std::string& path) {
    std::vector<std::string> lines;
    tarn::LoadLines(path, lines);
    return lines;
  };
  const struct {
    const char* name;
    bool recordBefore;  // a failed mail's record stood before the mark
    bool lockedElsewhere;
  } cases[] = {{"the mark alone", false, false},
               {"the record of a failed mail", true, false},
               {"the mark alone, a check elsewhere", false, true},
               {"the record of a failed mail, a check elsewhere", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tarn::ForceDirectories(paths.At("HOST"));
    tarn::ForceDirectories(paths.At("LOG"));
    tarn::RemoveFile(record);
    std::vector<std::string>& lines = CheckRunState().MailTraceLines;
    CheckRunState().CrashRecordPath = record;
    lines = MailTraceResetLines("", "pop.example");
    if (c.recordBefore) {
      lines[kTraceUidl] = "UIDL     : u7";
      tarn::SaveLines(record, lines);
    }
    const std::vector<std::string> tenLines = lines;
    tarn::SaveLines(paths.Log01(), saved);
    TCallEnd call(paths, 0, record);
    call.MarkQuitPending(saved, 2);
    // The kill: the marked record stays as it was written.
    const std::string marked = ReadFile(record);
    ASSERT_EQ(tarn::SplitLines(marked).size(), kTraceLineCount + 1u);
    call.ClearMark();
    WriteFile(record, marked);
    ResetCheckRunState();

    tarn::presence::CheckLock elsewhere;
    if (c.lockedElsewhere) {
      ASSERT_TRUE(elsewhere.TryAcquire());
    }
    Ttrnmain& f = Build();
    if (c.lockedElsewhere) {
      EXPECT_EQ(Lines(paths.Log01()), saved);
      EXPECT_EQ(ReadFile(record), marked);
    } else {
      EXPECT_EQ(Lines(paths.Log01()), older);
      EXPECT_EQ(tarn::FileExists(record), c.recordBefore);
      if (c.recordBefore) {
        EXPECT_EQ(Lines(record), tenLines);
      }
    }
    elsewhere.Release();

    f.ER1Click();
    EXPECT_EQ(ReadFile(paths.At("HOST\\ERRC00.TXT")), c.recordBefore ? tarn::JoinLines(tenLines) : "");
  }
}

// ---- First run ----

TEST_F(FormCreateTest, FirstTickAfterInstallation) {
  Ttrnmain& f = Build();
  f.Timer1Timer();
  ASSERT_GE(View().Messages.size(), 1u);  // the management screen's first-run mode may ask more
  EXPECT_EQ(View().Messages[0].Caption, "Tarnwick");
  EXPECT_EQ(View().Messages[0].Text, "新規にインストールされました。\n簡易設定ウィザードを開始します。");
  EXPECT_EQ(View().Messages[0].Icon, TMessageIcon::Information);
  // The management screen in its first-run mode, then the hint window.
  auto at = [&](const char* call) { return std::find(View().Calls.begin(), View().Calls.end(), call) - View().Calls.begin(); };
  EXPECT_LT(at("ShowMessageBox"), at("OpenManagementScreen -1"));
  EXPECT_LT(at("OpenManagementScreen -1"), at("ShowHintWindow"));
  EXPECT_LT(at("ShowHintWindow"), static_cast<long>(View().Calls.size()));
  EXPECT_FALSE(f.Tray.FirstRun);
  EXPECT_FALSE(f.Tray.Busy);
  EXPECT_FALSE(f.Tray.Exclusive);
  EXPECT_EQ(f.Tag, 0);

  View().Calls.clear();
  f.Timer1Timer();
  EXPECT_FALSE(Called("ShowHintWindow"));
}

TEST_F(FormCreateTest, UpgradeShowsAllNotesAndMinusCfgEnds) {
  WriteIni("[Tarnwick]\r\nVersion=2.20\r\n");
  CommandLine().Mode = "-CFG";
  Ttrnmain& f = Build();
  EXPECT_TRUE(f.Tray.Busy);
  f.Timer1Timer();
  ASSERT_GE(View().Messages.size(), 1u);
  const std::string& text = View().Messages[0].Text;
  EXPECT_EQ(text.rfind("バージョンの更新を検知しました。\n以下の項目に注意しながら各設定を確認して下さい。\n\n1. ", 0), 0u);
  EXPECT_NE(text.find("\n6. その他の追加事項または変更点を更新履歴で確認"), std::string::npos);
  EXPECT_EQ(View().Messages[0].Icon, TMessageIcon::None);
  EXPECT_TRUE(Called("ShowHintWindow"));
  EXPECT_EQ(View().ExitCode, 0);  // ended at once after the windows
  EXPECT_TRUE(Called("NotifyTrayIcon Delete"));
}

TEST_F(FormCreateTest, ModesThatOpenAWindowAndEnd) {
  for (const auto& [mode, window] : {std::pair{"-cfg", "OpenManagementScreen 0"}, std::pair{"-DEL", "OpenManualDelete"}}) {
    WriteIni("[Tarnwick]\r\nVersion=2.31\r\n");
    CommandLine().Mode = mode;
    Ttrnmain& f = Build();
    EXPECT_TRUE(f.Tray.Busy);
    f.Timer1Timer();
    EXPECT_TRUE(Called(window)) << mode;
    EXPECT_EQ(View().ExitCode, 0) << mode;
    EXPECT_TRUE(f.Closed);
  }
}

// ---- The bar beside the tray icon ----

// A notification area that reserves no screen space shows its icons inside the work area, where
// the bar's default corner may lie over the program's icon. The work area is 1280 x 1024, the bar
// 160 x 24; its default corner is (1120, 1000).
TEST_F(FormCreateTest, BarAtItsDefaultPlaceKeepsOffTheTrayIcon) {
  const TRect corner{1254, 1001, 1276, 1023};  // an icon docked in the bottom right corner
  struct Row {
    const char* what;
    std::string popup;  // [POPUP] lines
    TRect icon;
    bool dockedAtStart, draggedFirst;
    int left, top;
  };
  const Row rows[] = {
      {"docked before the bar was placed", "", corner, true, false, 1094, 977},
      {"docked after it (a tray host that starts late)", "", corner, false, false, 1094, 977},
      {"icon elsewhere", "", TRect{1254, 2, 1276, 24}, false, false, 1120, 1000},
      {"the user dragged the bar first", "", corner, false, true, 1120, 1000},
      {"a stored place", "POS_X=1120\r\nPOS_Y=1000\r\n", corner, true, false, 1120, 1000},
  };
  for (const Row& r : rows) {
    WriteIni("[Tarnwick]\r\nVersion=2.31\r\n[MAIL]\r\nCHK_NEW_4=1\r\n[POPUP]\r\n" + r.popup);
    form = std::make_unique<Ttrnmain>(paths);
    if (r.dockedAtStart) View().TrayIcon = r.icon;
    ASSERT_EQ(form->FormCreate(), 0) << r.what;
    Ttrnmain& f = *form;
    if (r.draggedFirst) f.BarDragStarted();
    View().TrayIcon = r.icon;
    f.Timer1Timer();
    f.Timer1Timer();
    EXPECT_EQ(View().Bar.Left, r.left) << r.what;
    EXPECT_EQ(View().Bar.Top, r.top) << r.what;
    // Where it comes back after hiding and where a fixed bar returns.
    EXPECT_EQ(f.Tray.BarLastLeft, r.left) << r.what;
    EXPECT_EQ(f.Tray.BarFixedTop, r.top) << r.what;
  }
}

// Off the icon, diagonally towards the middle of the work area: off the icon's row and column.
TEST(BarOffTrayIcon, BesideTheIconTowardsTheMiddle) {
  const TRect area{0, 0, 1280, 1024};
  struct Row {
    TRect bar, icon, expected;
  };
  const Row rows[] = {
      {{1120, 1000, 1280, 1024}, {1100, 1001, 1122, 1023}, {940, 977, 1100, 1001}},  // bottom right
      {{0, 0, 160, 24}, {0, 0, 22, 22}, {22, 22, 182, 46}},                          // top left
      {{0, 1000, 160, 1024}, {2, 1001, 24, 1023}, {24, 977, 184, 1001}},             // bottom left
      {{1120, 0, 1280, 24}, {1258, 2, 1280, 24}, {1098, 24, 1258, 48}},              // top right
      {{1120, 1000, 1280, 1024}, {1254, 2, 1276, 24}, {1120, 1000, 1280, 1024}},     // not covered
  };
  // A narrow work area: the bar pushed back inside it.
  const TRect small{0, 0, 200, 100};
  const TRect pushed = BarOffTrayIcon(small, {40, 76, 200, 100}, {150, 60, 172, 82});
  EXPECT_EQ(pushed.Left, 0);
  EXPECT_EQ(pushed.Top, 36);
  for (const Row& r : rows) {
    const TRect moved = BarOffTrayIcon(area, r.bar, r.icon);
    EXPECT_EQ(moved.Left, r.expected.Left) << r.icon.Left << "," << r.icon.Top;
    EXPECT_EQ(moved.Top, r.expected.Top) << r.icon.Left << "," << r.icon.Top;
    EXPECT_EQ(moved.Right - moved.Left, 160);
    EXPECT_EQ(moved.Bottom - moved.Top, 24);
  }
}

}  // namespace
