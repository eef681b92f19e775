// The tray menu as data: its items, the account and mail-log menus built from fixture lists and
// logs, the hiding rules, the administrator check, the screen openers and the commands.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "check/check_testkit.h"
#include "app/checkstate.h"
#include "check/generallog.h"
#include "check/indivlog.h"
#include "check/seenlist.h"
#include "platform/presence.h"
#include "pop3/pop3engine.h"
#include "pop3/pop3lib.h"
#include "settings/password.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tests/support/dovecot.h"
#include "tests/support/hex.h"
#include "tests/support/tempdir.h"
#include "tray/core/memopt.h"
#include "tray/core/opener_testkit.h"
#include "tray/core/testseams.h"
#include "tray/core/toolcommand.h"
#include "app/trnmain.h"

using tarn::test::Hex;
using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

// Schedule expectations below work in whole seconds, so tests divide this by 1000. For example, a
// tool that repeats every 5 minutes is expected at 1000 + 300 = 1300.
constexpr uint64_t kNowMs = 1000000;  // the system has been up 1000 s

class TrayMenuTest : public ::testing::Test {
 protected:
  // TZ is set before tzset() so that wall-clock dates are formatted in UTC. VISUAL and EDITOR are
  // cleared so that the editor fallback never reaches the user's own editor.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ::unsetenv("VISUAL");
    ::unsetenv("EDITOR");
    // Settings and the check run state are process-wide. They are reset here and again in
    // TearDown, so every test starts with no accounts, zero counts and empty status texts.
    ResetSettings();
    ResetCheckRunState();
    // The form is constructed with empty paths. It only sees the temporary folder once this
    // assignment is made, so the order matters.
    paths.SetProgramDir(dir.Path());
    form.Paths = paths;
    // The tests write seen lists, general logs and crash records straight into these folders, so
    // they must exist before any test body runs.
    for (const char* d : {"HOST", "LIST", "LOG"}) tarn::ForceDirectories(paths.At(d));
    // nowMs is fixed and sleepMs and pump do nothing, so every wait in the form returns at once.
    // wallClock pins the date that the tip text and the schedule are built from.
    tarn::ClockHooks hooks;
    hooks.nowMs = [] { return kNowMs; };
    hooks.sleepMs = [](uint32_t) {};
    hooks.pump = [] {};
    // Monday 2024-05-06 09:30:00 UTC
    hooks.wallClock = [] { return int64_t{1714987800}; };
    tarn::SetClockHooks(hooks);
    // No server is contacted. Each manual check only records its argument and reports success. NC0
    // records 10 (all accounts), and a per-account item records its zero-based slot.
    SetMailCheckForTests([this](Ttrnmain&, int which) {
      checks.push_back(which);
      return 0;
    });
  }
  // Every hook installed in SetUp or by a test (mail check, file faults, meminfo path, clock) is
  // undone here. Otherwise later tests in the same binary would run against it.
  void TearDown() override {
    SetMailCheckForTests(nullptr);
    tarn::SetFileFaultHook(nullptr);
    SetMemInfoPathForTests("");
    tarn::ResetClockHooks();
    ::unsetenv("VISUAL");
    ResetSettings();
    ResetCheckRunState();
  }

  // An account only counts for the menu when host, user and password are all non-empty. Passing an
  // empty password or host makes the slot incomplete, as the guard tests rely on.
  static void Account(int slot, const std::string& host, const std::string& display = "",
                      const std::string& password = "pw") {
    TAccountSettings& a = Settings().Host[slot];
    a.POP3HostName = host;
    a.POP3Display = display;
    a.POP3UserName = "user";
    a.POP3Password = password;
  }
  // Goes through TSeenMailList so the host log holds exactly the lines a check would write,
  // including the old-style lines given as raw pairs.
  void SeenList(int slot, const std::vector<TSeenMailEntry>& entries) const {
    TSeenMailList list;
    for (const TSeenMailEntry& e : entries) list.Append(e);
    ASSERT_TRUE(tarn::SaveLines(paths.HostLog(slot), list.Lines()));
  }
  // A logged mail's individual log, as the check routines write it.
  std::string IndividualLog(const std::string& date, bool kept, const std::string& from, const std::string& subject,
                            const std::string& id) const {
    // The reason text decides whether the log is a kept or a deleted mail's. Its wording must
    // match what the check routines write.
    TIndividualLogInfo info;
    info.Reason = kept ? "新着理由 ： 削除条件に該当しない" : "削除理由 ： 件名拒否リストに該当";
    info.AccountLabel = "Work <pop.x.jp>";
    info.SizeText = "1KB";
    info.Identifier = id;
    info.HeaderText = "From: " + from + "\r\nSubject: " + subject + "\r\n";
    info.HasBody = true;
    info.BodyText = "body";
    // Index 0 asks for the first candidate name for that date. The path is returned so tests can
    // compare it with the OpenDocument calls the view records.
    const std::string path = IndividualLogCandidate(paths, date, kept, 0);
    // The candidate lies in a dated subfolder under LOG, which does not exist yet.
    tarn::ForceDirectories(tarn::DirName(path));
    WriteFile(path, BuildIndividualLog(info));
    return path;
  }
  // HostName is the account label the menu matches against the configured slots. KeyLine carries
  // the size, the mark and the identifier that the captions and hints are taken from.
  static TGeneralLogRecord LogRecord(const std::string& date, const std::string& from, const std::string& subject,
                                     const std::string& host, const std::string& key) {
    TGeneralLogRecord r;
    r.ReturnPath = "<r@x.jp>";
    r.Date = date;
    r.From = from;
    r.ReplyTo = "";
    r.To = "me@x.jp";
    r.Subject = subject;
    r.HostName = host;
    r.KeyLine = key;
    return r;
  }
  // Records are written in order, each as its own lines. The extra lines are appended raw so a
  // test can leave an incomplete record at the end of the log.
  void GeneralLog(const std::string& path, const std::vector<TGeneralLogRecord>& records,
                  const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> lines;
    for (const TGeneralLogRecord& r : records)
      for (const std::string& l : r.Lines()) lines.push_back(l);
    lines.insert(lines.end(), extra.begin(), extra.end());
    ASSERT_TRUE(tarn::SaveLines(path, lines));
  }
  // "<absent>" tells a key that was never written apart from one written as "0". For example, a
  // refused pause must leave MailCheckPause absent.
  std::string Ini(const char* section, const char* key) const {
    return SettingsIni(paths).ReadString(section, key, "<absent>");
  }
  // The headless view logs each call as a string, for example "OpenDocument <path>". Called looks
  // for an exact match.
  THeadlessMainView& View() { return *form.HeadlessView(); }
  TMenuItem& Item(const char* name) { return form.TrayMenu()[name]; }
  bool Called(const std::string& call) {
    return std::find(View().Calls.begin(), View().Calls.end(), call) != View().Calls.end();
  }
  // Scripts get a shell line and mode 0755 so the form can execute them directly.
  void WriteScript(const std::string& path, const std::string& body) const {
    WriteFile(path, "#!/bin/sh\n" + body);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  }

  TempDir dir;
  TAppPaths paths;
  // Starts with empty paths; SetUp assigns the temporary ones.
  Ttrnmain form{TAppPaths{}};
  std::vector<int> checks;
};

// A program started by the form writes the file; a loaded machine may take seconds to start it.
bool WaitForFile(const std::string& path) {
  // Polls for up to 3000 × 10 ms = 30 s. The scripts write to a .tmp file and rename it, so once
  // the file exists its content is complete.
  for (int i = 0; i < 3000 && !tarn::FileExists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return tarn::FileExists(path);
}

// ---- The menu as designed ----

TEST_F(TrayMenuTest, DesignedItemsInOrder) {
  // The menu is built as plain data, without a form, to check the layout as designed.
  const TTrayMenu menu;
  std::vector<std::string> top;
  for (const TMenuItem& i : menu.Root.Items) top.push_back(i.Name);
  // The expected top-level names in their exact order.
  EXPECT_EQ(top, (std::vector<std::string>{"N18", "NN5", "N27", "N28", "NN9", "N26", "N56", "N34", "N25", "NN6", "ACA",
                                           "AC9", "AC8", "AC7", "AC6", "AC5", "AC4", "AC3", "AC2", "AC1", "NN7", "N29",
                                           "N33", "N22", "ER1", "NN8", "NC0", "N9", "NN2", "N3", "N31", "NN4", "N20",
                                           "N19", "NN3", "N2", "N41", "NN1", "N21", "N1"}));
  // Per-slot items run from a down to 1; the tag is the zero-based slot.
  const TMenuItem& tools = *menu.Find("N18");
  // The tools submenu lists the ten slots from "a" down to "1". So the first item, N55, carries
  // tag 9 and the last, N10, tag 0.
  ASSERT_EQ(tools.Items.size(), 10u);
  EXPECT_EQ(tools.Items.front().Name, "N55");
  EXPECT_EQ(tools.Items.front().Caption, "ツール（a）を実行");
  EXPECT_EQ(tools.Items.front().Tag, 9);
  EXPECT_EQ(tools.Items.back().Name, "N10");
  EXPECT_EQ(tools.Items.back().Tag, 0);
  // The pause submenu also runs from "a" down, with captions that are just the slot letter and a
  // dot.
  EXPECT_EQ(menu.Find("N31")->Items.front().Name, "ACA7");
  EXPECT_EQ(menu.Find("N31")->Items.front().Caption, "a.");
  EXPECT_EQ(menu.Find("N9")->Items.back().Name, "NC1");
  EXPECT_EQ(menu.Find("ACA")->Items.size(), 6u);
  // The count line shares its handler with N25. Clicking it (for example AC16) opens the manual
  // deletion window.
  EXPECT_EQ(menu.Find("ACA6")->OnClick, "N25Click");
  // States at creation.
  EXPECT_FALSE(menu.Find("ER1")->Enabled);
  EXPECT_FALSE(menu.Find("N32")->Visible);
  EXPECT_FALSE(menu.Find("NN7")->Visible);
  EXPECT_FALSE(menu.Find("AC1")->Visible);
  EXPECT_TRUE(menu.Find("AC16")->Visible);
  EXPECT_FALSE(menu.Find("NewMail1")->Visible);
  EXPECT_EQ(menu.Find("N40")->OnClick, "N30Click");
  EXPECT_EQ(menu.Find("N50")->Tag, 6);
  EXPECT_EQ(menu.Find("N56")->Caption, "補正日 ： ?\?\?\?/\?\?/\?\?");
  EXPECT_EQ(menu.Find("DelMail11")->Caption, "《 削除メールの記録は 0 件です 》");
  EXPECT_EQ(menu.Find("NC0")->Tag, 10);
  // Find returns nullptr for a name that is not in the menu.
  EXPECT_EQ(menu.Find("nothing"), nullptr);
}

// A caption that reaches the byte limit keeps limit − 5 bytes plus " ..." (4 bytes), so it ends
// one byte under the limit. At 84 that is 79 + 4 = 83, and at 112 it is 107 + 4 = 111.
TEST(MailCaption, CutOnACharacterBoundaryAndTabs) {
  // The rows only reach the 84-byte limit with "あ" counted as two bytes. For example, 78 + 2 + 4 =
  // 84, and 77 + 2 + 5 = 84.
  const std::string a79(79, 'a'), a78(78, 'a'), a77(77, 'a');
  struct Row {
    std::string in;
    size_t limit;
    std::string out;
  } rows[] = {
      {std::string(83, 'a'), 84, std::string(83, 'a')},              // under the limit
      {std::string(84, 'a'), 84, a79 + " ..."},                      // at the limit: 79 bytes kept
      {a78 + "あ" + "bbbb", 84, a78 + " ..."},                       // byte 80 ends "あ": one less
      {a77 + "あ" + "bbbbb", 84, a77 + "あ" + " ..."},               // "あ" whole within 79
      {std::string(112, 'a'), 112, std::string(107, 'a') + " ..."},  // the wide desktop's limit
      {"x\ty\t", 84, "x y "},
  };
  // Tabs become single spaces, and the cut never splits a multi-byte character.
  for (const Row& r : rows) EXPECT_EQ(FinishMailCaption(r.in, r.limit), r.out) << r.in;
  // A work area up to 800 wide gets the 84-byte limit. Anything wider gets 112.
  EXPECT_EQ(MailCaptionLimit(800), 84u);
  EXPECT_EQ(MailCaptionLimit(801), 112u);
  // Every "&" is doubled so the menu shows it literally instead of taking it as an accelerator.
  EXPECT_EQ(DoubleAmpersands("A&B&&"), "A&&B&&&&");
}

// ---- State after a settings load ----

TEST_F(TrayMenuTest, ItemsNeedAnAccountWithHostUserAndPassword) {
  // Each of the first three slots lacks one of password, host or user, so no slot is complete.
  Account(0, "pop.x.jp", "", "");     // no password
  Account(1, "", "Home");             // no host
  Settings().Host[2].POP3HostName = "pop.y.jp";  // no user
  Settings().Host[2].POP3Password = "pw";
  // N3Checked is set first to show that an update without any complete account also clears the
  // pause, both in the flag and on the item.
  form.N3Checked = true;
  form.UpdateToolMenu();
  const char* const kGuarded[] = {"N9", "NC0", "N22", "N33", "N29", "N25", "ER1", "N31", "N3"};
  for (const char* name : kGuarded) EXPECT_FALSE(Item(name).Enabled) << name;
  EXPECT_FALSE(form.N3Checked);
  EXPECT_FALSE(Item("N3").Checked);
  // AC1 and NC1 belong to slot 0. Menu names use the slot plus one.
  EXPECT_FALSE(Item("AC1").Visible);
  EXPECT_FALSE(Item("NC1").Visible);

  // One complete account anywhere enables all the guarded items and keeps the pause as it was set.
  Account(3, "pop.z.jp");
  form.N3Checked = true;
  form.UpdateToolMenu();
  for (const char* name : kGuarded) EXPECT_TRUE(Item(name).Enabled) << name;
  EXPECT_TRUE(Item("N3").Checked);
  // Slot 3 shows as AC4 and NC4.
  EXPECT_TRUE(Item("AC4").Visible);
  EXPECT_TRUE(Item("NC4").Enabled);
}

TEST_F(TrayMenuTest, ToolItemsAndClockItemsFollowTheSettings) {
  // With no tool command set, the whole tools submenu is hidden. The clock item N26 stays grey
  // while no time server is set.
  form.UpdateToolMenu();
  EXPECT_FALSE(Item("N18").Visible);  // no tool has a command
  EXPECT_FALSE(Item("N26").Enabled);
  // A tool without its own caption gets the default text with its slot number, so slot 2 reads
  // "(3)". A caption from StrAutoExe is used as given, accelerator and all.
  Settings().Auto[2].RunAutoExe = "/bin/true";
  Settings().Auto[9].RunAutoExe = "/bin/true";
  Settings().Auto[9].StrAutoExe = "バックアップ(&B)";
  Settings().Jiho.SNTPServer = "ntp.x.jp";
  form.UpdateToolMenu();
  EXPECT_TRUE(Item("N18").Visible);
  EXPECT_EQ(Item("N12").Caption, "ツール（3）を実行");
  EXPECT_TRUE(Item("N12").Visible);
  EXPECT_EQ(Item("N55").Caption, "バックアップ(&B)");
  EXPECT_FALSE(Item("N10").Visible);
  EXPECT_TRUE(Item("N26").Enabled);
  EXPECT_TRUE(Item("N56").Enabled);
}

// ---- Account menus ----

TEST_F(TrayMenuTest, AccountMenusFromTheSeenMailLists) {
  // Slot 1 has an empty password and must get no items. Slot 9 shows under the letter "a".
  Account(0, "mailhost");
  Account(1, "pop.b.jp", "", "");  // an empty password: no items at all
  Account(9, "=mailhost", "Home");
  // NEW_CNT is 10, but only five record items exist per account (AC11 to AC15), so the sixth entry
  // is counted but never shown.
  Settings().Debug.NEW_CNT = 10;
  // The last run's status text is appended to both the check item and the count line.
  CheckRunState().AccountStatusText[0] = "  [ 2024/01/05 09:30 success ]";
  form.AccountPauseChecked[9] = true;
  // Sizes in bytes show as whole KB: 500 and 1536 as 1KB, 2048 as 2KB, and 2621440 as "2,560KB"
  // with a thousands separator. A size of 0 shows no size field. The first argument of Make adds
  // the "*" mark.
  SeenList(0, {TSeenMailEntry::Make(false, 500, "2024/01/05 09:30:00", "Sato <s@x.jp>", "Hello & bye", "UID-1"),
               TSeenMailEntry::Make(true, 2621440, "2024/01/04 08:00:00", "Tanaka", "Report", "UID-2"),
               TSeenMailEntry::Make(false, 0, "2024/01/03 07:00:00", "Suzuki", "Zero", "UID-3"),
               {"       1536 2024/01/02 06:00:00, Kato, Old style", "UID-4"},
               {" 2048", "UID-5"},
               TSeenMailEntry::Make(false, 1, "2024/01/01 00:00:00", "Sixth", "Not shown", "UID-6")});
  SeenList(9, {TSeenMailEntry::Make(false, 1, "2024/01/05 09:30:00", "A", "a", "U1"),
               TSeenMailEntry::Make(false, 1, "2024/01/05 09:30:00", "B", "b", "U2"),
               TSeenMailEntry::Make(false, 1, "2024/01/05 09:30:00", "C", "c", "U3")});
  form.BuildAccountMenus();

  EXPECT_EQ(Item("AC1").Caption, "1. mailhost の情報");
  // The same caption compared as bytes pins its encoding.
  EXPECT_EQ(Item("AC1").Caption, "1. mailhost " + Hex("82 CC 8F EE 95 F1"));
  // Only the pause and check items carry the "&" accelerator before the slot number.
  EXPECT_EQ(Item("AC17").Caption, "&1. mailhost を停止");
  EXPECT_EQ(Item("NC1").Caption, "&1. mailhost をチェック  [ 2024/01/05 09:30 success ]");
  EXPECT_TRUE(Item("AC17").Enabled && Item("NC1").Enabled);
  const std::vector<std::string> captions = {
      "2024/01/05 09:30:00　1KB　Sato <s@x.jp>　Hello && bye", "2024/01/04 08:00:00　* 2,560KB　Tanaka　Report",
      "2024/01/03 07:00:00　Suzuki　Zero", "2024/01/02 06:00:00　1KB　Kato　Old style", "　2KB　unknown　unknown"};
  for (int j = 0; j < 5; ++j) {
    const TMenuItem& record = Item(("AC1" + std::to_string(j + 1)).c_str());
    EXPECT_EQ(record.Caption, captions[j]);
    EXPECT_EQ(record.Hint, "UID-" + std::to_string(j + 1));
    EXPECT_TRUE(record.Visible);
  }
  // The count covers all six entries, including the one no item shows.
  EXPECT_EQ(Item("AC16").Caption, "《 1. mailhost の管理記録は 6 件です 》  [ 2024/01/05 09:30 success ]");

  // An incomplete account hides its info, pause and check items alike.
  EXPECT_FALSE(Item("AC2").Visible);
  EXPECT_FALSE(Item("AC27").Visible);
  EXPECT_FALSE(Item("NC2").Visible);

  // A switched-off account: shown, its pause unchecked (in memory only) and both items grey.
  EXPECT_EQ(Item("ACA").Caption, "a. =Home の情報");
  EXPECT_EQ(Item("ACA7").Caption, "&a. =Home を停止");
  EXPECT_EQ(Item("NCA").Caption, "&a. =Home をチェック");
  EXPECT_TRUE(Item("ACA7").Visible);
  EXPECT_FALSE(Item("ACA7").Enabled);
  EXPECT_FALSE(Item("ACA7").Checked);
  // Unchecking a switched-off account's pause changes only the form's flag. Nothing is written to
  // the ini.
  EXPECT_FALSE(form.AccountPauseChecked[9]);
  EXPECT_FALSE(Item("NCA").Enabled);
  EXPECT_EQ(Item("ACA6").Caption, "《 a. =Home の管理記録は 3 件です 》");

  // NEW_CNT 0 shows no records; a list that was shortened leaves no stale items.
  Settings().Debug.NEW_CNT = 0;
  form.BuildAccountMenus();
  EXPECT_FALSE(Item("AC11").Visible);
  EXPECT_TRUE(Item("AC16").Visible);
}

TEST_F(TrayMenuTest, NarrowDesktopCutsAccountCaptions) {
  Account(0, "mailhost");
  Settings().Debug.NEW_CNT = 5;
  const std::string subject = "とても長い件名がここに続きます、そしてさらに続いていくのです。おしまい。";
  SeenList(0, {TSeenMailEntry::Make(false, 500, "2024/01/05 09:30:00", "Sato", subject, "UID-1")});
  // An 800-wide work area selects the 84-byte limit, and the build copies the work area into the
  // tray state.
  View().WorkArea = TRect{0, 0, 800, 600};
  form.BuildAccountMenus();
  const std::string& caption = Item("AC11").Caption;
  EXPECT_EQ(form.Tray.WorkArea.Right, 800);
  // Cut captions end at most 83 bytes long, whatever the multi-byte subject.
  ASSERT_LE(caption.size(), 83u);
  EXPECT_EQ(caption.substr(caption.size() - 4), " ...");
  EXPECT_EQ(caption.rfind("2024/01/05 09:30:00　1KB　Sato　とても", 0), 0u);
}

TEST_F(TrayMenuTest, AccountPauseIsWrittenToTheIni) {
  Account(2, "pop.c.jp");
  // Each click toggles slot 2's pause. Its item is AC37 and its ini section HOST_3, both numbered
  // from one.
  form.AC17Click(2);
  EXPECT_TRUE(form.AccountPauseChecked[2]);
  EXPECT_TRUE(Item("AC37").Checked);
  EXPECT_EQ(Ini("HOST_3", "MailCheckPause"), "1");
  form.AC17Click(2);
  EXPECT_EQ(Ini("HOST_3", "MailCheckPause"), "0");
}

// ---- Mail-log menus ----

TEST_F(TrayMenuTest, MailLogMenusFromTheGeneralLogs) {
  // Slot 1 is labelled "Work <pop.x.jp>". Only records whose host text equals that label get the
  // "2." slot prefix.
  Account(1, "pop.x.jp", "Work");
  Settings().Debug.DEL_CNT = 5;
  Settings().Debug.NEW_CNT = 5;
  std::vector<TGeneralLogRecord> deleted;
  // Seconds are zero-padded so every date keeps the fixed width. Record 0 alone matches the slot
  // and has the first flag set, which shows as "*".
  for (int r = 0; r < 20; ++r)
    deleted.push_back(LogRecord("2024/01/05 09:30:" + std::string(r < 10 ? "0" : "") + std::to_string(r), "Spam & Co",
                                "Buy", r == 0 ? "Work <pop.x.jp>" : "gone.host",
                                MakeGeneralLogKeyLine(r == 0, "12KB", TMailMark::Delete, false, "D" + std::to_string(r))));
  // The trailing lines form an incomplete record that must not be counted.
  GeneralLog(paths.Log01(), deleted, {"Return-Path: <incomplete>", "Date: 2024/01/01 00:00:00"});
  const std::string dashes(30, '-');
  // The first key line has "%%" in its mark field, which adds the byte prefix expected below. The
  // second has "%%" only in the identifier, which the hint keeps unchanged.
  GeneralLog(paths.Log02(), {LogRecord("2024/01/05 09:30:00", "Sato", "Hi", "x", " 1KB##%%" + dashes + "--UID-1"),
                             LogRecord("2024/01/05 09:30:01", "Sato", "Hi", "x", " 1KB##" + dashes + "----UID%%2")});
  form.BuildMailLogMenus();

  EXPECT_EQ(Item("DelMail1").Caption, "2.　2024/01/05 09:30:00　* 12KB　Spam && Co　Buy");
  EXPECT_EQ(Item("DelMail1").Hint, "D0");
  EXPECT_EQ(Item("DelMail2").Caption, "2024/01/05 09:30:01　12KB　Spam && Co　Buy");  // no slot names gone.host
  // DEL_CNT 5 shows the first five of the ten deleted-mail items.
  for (int r = 1; r <= 10; ++r) EXPECT_EQ(Item(("DelMail" + std::to_string(r)).c_str()).Visible, r <= 5) << r;
  EXPECT_EQ(Item("DelMail11").Caption, "《 削除メールの記録は 20 件です 》");  // the incomplete record is not counted
  EXPECT_TRUE(Item("DelMail11").Visible);

  // "%%" within the mark field: kept without notice.
  EXPECT_EQ(Item("NonMail1").Caption, Hex("81 F1 20") + "2024/01/05 09:30:00　1KB　Sato　Hi");
  EXPECT_EQ(Item("NonMail2").Caption, "2024/01/05 09:30:01　1KB　Sato　Hi");
  EXPECT_EQ(Item("NonMail2").Hint, "UID%%2");
  EXPECT_EQ(Item("NonMail11").Caption, "《 新着メールの記録は 2 件です 》");

  // With a count above ten all ten items show. A missing new-mail log leaves no items and a count
  // of 0.
  Settings().Debug.DEL_CNT = 15;
  tarn::RemoveFile(paths.Log02());
  form.BuildMailLogMenus();
  for (int r = 1; r <= 10; ++r) EXPECT_TRUE(Item(("DelMail" + std::to_string(r)).c_str()).Visible) << r;
  EXPECT_FALSE(Item("NonMail1").Visible);
  EXPECT_EQ(Item("NonMail11").Caption, "《 新着メールの記録は 0 件です 》");
}

// A settings load and the end of a check leave the records for later: whoever reads the menu then
// (the window, a click, a test) finds what the lists and logs hold at that moment, with the status
// of the last run.
TEST_F(TrayMenuTest, RecordsLeftForLaterAreReadWhenTheMenuIsRead) {
  Account(0, "pop.x.jp", "Work");
  Settings().Debug.NEW_CNT = Settings().Debug.DEL_CNT = 5;
  // Both ways of deferring the build are checked: a settings load through UpdateToolMenu, and the
  // end of a check through BuildTrayMenusLater.
  for (const bool afterCheck : {false, true}) {
    SCOPED_TRACE(afterCheck ? "after a check" : "after a settings load");
    tarn::RemoveFile(paths.HostLog(0));
    tarn::RemoveFile(paths.Log02());
    // Empty lists are built first, so a visible AC11 later can only come from a rebuild that read
    // the files written afterwards.
    form.BuildAccountMenus();
    form.BuildMailLogMenus();
    ASSERT_FALSE(Item("AC11").Visible);

    if (afterCheck)
      form.BuildTrayMenusLater();
    else
      form.UpdateToolMenu();
    // Written after the build, as a check writes its lists before it ends.
    SeenList(0, {TSeenMailEntry::Make(false, 500, "2024/01/05 09:30:00", "Sato", "Hi", "UID-1")});
    GeneralLog(paths.Log02(), {LogRecord("2024/01/05 09:30:00", "Sato", "Hi", "Work <pop.x.jp>",
                                         MakeGeneralLogKeyLine(false, "1KB", TMailMark::New, true, "UID-1"))});
    CheckRunState().AccountStatusText[0] = "  [ 2024/01/05 09:30 success ]";

    // Item goes through form.TrayMenu(). These expectations hold only because that read builds the
    // deferred menus from the files as they are now.
    EXPECT_TRUE(Item("AC11").Visible);
    EXPECT_EQ(Item("AC11").Hint, "UID-1");
    EXPECT_EQ(Item("AC16").Caption, "《 1. Work の管理記録は 1 件です 》  [ 2024/01/05 09:30 success ]");
    // A host that matches slot 0 gives the "1." prefix. The key line's first flag is false, so
    // there is no "*".
    EXPECT_EQ(Item("NonMail1").Caption, "1.　2024/01/05 09:30:00　1KB　Sato　Hi");
    EXPECT_EQ(Item("NonMail11").Caption, "《 新着メールの記録は 1 件です 》");
    EXPECT_TRUE(Item("AC17").Enabled && Item("NC1").Enabled);
  }
}

// ---- Captions lead back to their individual logs ----

TEST_F(TrayMenuTest, MenuCaptionsFindTheirIndividualLogs) {
  Account(0, "pop.x.jp", "Work");
  Settings().Debug.NEW_CNT = 5;
  Settings().Debug.DEL_CNT = 5;
  // 150 bytes is over either caption limit, so AC12's caption is cut.
  const std::string longSubject(150, 'S');
  const std::string kept1 = IndividualLog("2024/01/05 09:30:00", true, "Sato <s@x.jp>", "Hello & bye, all", "UID-1");
  const std::string kept2 = IndividualLog("2024/01/04 08:00:00", true, "Kato", longSubject, "UID-2");
  // The tab in the subject shows as a space in the caption, yet the click must still find this
  // log.
  const std::string deleted = IndividualLog("2024/01/03 07:00:00", false, "Spam & Co", "Buy\tnow", "D-1");
  SeenList(0, {TSeenMailEntry::Make(false, 500, "2024/01/05 09:30:00", "Sato <s@x.jp>", "Hello & bye, all", "UID-1"),
               TSeenMailEntry::Make(false, 500, "2024/01/04 08:00:00", "Kato", longSubject, "UID-2"),
               TSeenMailEntry::Make(false, 500, "2024/01/02 06:00:00", "Nobody", "No log", "UID-3")});
  GeneralLog(paths.Log02(), {LogRecord("2024/01/05 09:30:00", "Sato <s@x.jp>", "Hello & bye, all", "Work <pop.x.jp>",
                                       MakeGeneralLogKeyLine(false, "1KB", TMailMark::New, true, "UID-1"))});
  GeneralLog(paths.Log01(), {LogRecord("2024/01/03 07:00:00", "Spam & Co", "Buy\tnow", "Work <pop.x.jp>",
                                       MakeGeneralLogKeyLine(false, "1KB", TMailMark::Delete, false, "D-1"))});
  form.UpdateToolMenu();
  ASSERT_EQ(Item("AC12").Caption.substr(Item("AC12").Caption.size() - 4), " ...");

  // Each click is matched back to its log by date, sender, subject and identifier. AC12 must be
  // found even though its caption lost its end.
  form.TrayMenuClick("AC11");
  form.TrayMenuClick("AC12");  // cut with " ...": still found
  form.TrayMenuClick("NonMail1");
  form.TrayMenuClick("DelMail1");
  std::vector<std::string> opened;
  for (const std::string& c : View().Calls)
    if (c.rfind("OpenDocument ", 0) == 0) opened.push_back(c.substr(13));
  EXPECT_EQ(opened, (std::vector<std::string>{kept1, kept2, kept1, deleted}));
  EXPECT_FALSE(Called("OpenManualDelete"));

  // No logged copy, or the count line: the manual deletion window.
  form.TrayMenuClick("AC13");
  EXPECT_TRUE(Called("OpenManualDelete"));
  View().Calls.clear();
  form.TrayMenuClick("AC16");
  EXPECT_TRUE(Called("OpenManualDelete"));
  // Another identifier for the same date, sender and subject is another mail.
  View().Calls.clear();
  // A changed identifier makes the item match no individual log. The click then opens the new-mail
  // log itself through the editor commands, which the script records.
  Item("NonMail1").Hint = "UID-9";
  const std::string marker = dir.File("editor.txt");
  WriteScript(dir.File("editor.sh"), "printf '%s\\n' \"$1\" >> '" + marker + "'\n");
  opentest::TTestDesktop desktop(dir.File("desk"), 3);  // nothing of the desktop's takes it
  ::setenv("VISUAL", dir.File("editor.sh").c_str(), 1);
  form.TrayMenuClick("NonMail1");  // falls back to the new-mail log itself
  EXPECT_EQ(ReadFile(marker), paths.Log02() + "\n");
}

// A logged mail that nothing opens (no program of the desktop's, no editor of the user's) is said,
// naming its log.
TEST_F(TrayMenuTest, LoggedMailThatNothingOpensIsSaid) {
  Account(0, "pop.x.jp", "Work");
  Settings().Debug.DEL_CNT = 5;
  // Only a deleted mail's individual log and its general log record exist.
  const std::string deleted = IndividualLog("2024/01/03 07:00:00", false, "Spam", "Buy now", "D-1");
  GeneralLog(paths.Log01(), {LogRecord("2024/01/03 07:00:00", "Spam", "Buy now", "Work <pop.x.jp>",
                                       MakeGeneralLogKeyLine(false, "1KB", TMailMark::Delete, false, "D-1"))});
  form.UpdateToolMenu();
  opentest::TTestDesktop desktop(dir.File("desk"), 3);
  // The view's own open fails, so the form moves on to the editor commands.
  View().OpenResult = false;  // the desktop's program for it
  form.TrayMenuClick("DelMail1");
  EXPECT_TRUE(Called("OpenDocument " + deleted));
  // VISUAL and EDITOR are unset, so the editor turn holds only the desktop's command, and it does
  // not take the file either.
  EXPECT_EQ(desktop.Targets(), deleted + "\n");  // the editors' turn: xdg-open again, no editor of the user's
  ASSERT_EQ(View().Messages.size(), 1u);
  // The error message names the log that could not be opened.
  EXPECT_EQ(View().Messages[0].Text, "個別ログのオープンに失敗しました。\n" + deleted);
  EXPECT_EQ(View().Messages[0].Icon, TMessageIcon::Error);
}

// ---- Preparation and MENU_OFF ----

TEST_F(TrayMenuTest, MenuOffHidesGroupsUnlessShiftWithoutAdminPassword) {
  Account(0, "pop.x.jp");
  Account(1, "pop.y.jp");
  // ACI_OFF on slot 1 hides AC2. Slot 0 keeps its AC1.
  Settings().Host[1].ACI_OFF = 1;
  // All eleven MENU switches are on, which hides every group listed below.
  for (int k = 1; k <= 11; ++k) Settings().MenuOff.MENU[k] = 1;
  const char* const kGroups[] = {"N29", "N33", "N22", "ER1", "N20", "N19", "N27", "N28", "N26", "N56", "N9", "N31", "AC2"};
  form.UpdateToolMenu();

  form.PrepareTrayMenu();
  for (const char* name : kGroups) EXPECT_FALSE(Item(name).Visible) << name;
  EXPECT_TRUE(Item("AC1").Visible);  // ACI_OFF is off for account 1

  // With Shift held and no administrator password, the hidden groups come back.
  View().ShiftDown = true;
  form.PrepareTrayMenu();
  for (const char* name : kGroups) EXPECT_TRUE(Item(name).Visible) << name;
  EXPECT_FALSE(Item("ER1").Enabled);  // shown, but grey: no crash record

  // Once an administrator password is required, Shift no longer brings them back.
  Settings().Other.ADMIN_PASS = 1;
  form.PrepareTrayMenu();
  for (const char* name : kGroups) EXPECT_FALSE(Item(name).Visible) << name;

  // Without MENU_OFF, ER1 shows only while a crash record exists.
  ResetSettings();
  Account(0, "pop.x.jp");
  View().ShiftDown = false;
  form.PrepareTrayMenu();
  EXPECT_FALSE(Item("ER1").Visible);
  // The crash record's existence alone decides whether ER1 is shown and enabled.
  WriteFile(paths.At("HOST\\ERRC03.TXT"), "x\r\n");
  form.PrepareTrayMenu();
  EXPECT_TRUE(Item("ER1").Visible);
  EXPECT_TRUE(Item("ER1").Enabled);
  EXPECT_TRUE(Item("N9").Visible);
}

TEST_F(TrayMenuTest, PreparationShowsMemoryAndClockDate) {
  // The free figure comes from MemAvailable, not MemFree: 2000000 kB / 1024 = 1953.125, shown as
  // 1953.1 MB, and 2000000 / 8000000 = 25.0%.
  WriteFile(dir.File("meminfo"), "MemTotal:        8000000 kB\nMemFree:  1000000 kB\nMemAvailable:    2000000 kB\n");
  SetMemInfoPathForTests(dir.File("meminfo"));
  form.PrepareTrayMenu();
  EXPECT_EQ(Item("N28").Caption, "Free ： 1953.1 MB ( 25.0% )");
  EXPECT_EQ(Item("N56").Caption, "補正日 ： ?\?\?\?/\?\?/\?\?");  // never corrected
  // AJST_DAY is a yyyymmdd number, shown with slashes.
  Settings().Jiho.AJST_DAY = 20240506;
  form.PrepareTrayMenu();
  EXPECT_EQ(Item("N56").Caption, "補正日 ： 2024/05/06");
}

TEST_F(TrayMenuTest, ShowingTheMenuHoldsTheSchedulerAndTheTray) {
  Settings().Mail.CHK_NEW[4] = 1;
  form.Bar.CHK[3] = 1;
  View().BarTopMost = true;
  // While the popup is up, the tray callback is switched to the busy message and then back to
  // idle. After it, the scheduler's menu flag and Busy are cleared, and the bar's topmost state is
  // as before.
  form.ShowTrayMenu();
  EXPECT_TRUE(Called("PopupTrayMenu"));
  const auto& trays = View().TrayCalls;
  ASSERT_EQ(trays.size(), 2u);
  EXPECT_EQ(trays[0].CallbackMessage, kTrayCallbackBusy);
  EXPECT_EQ(trays[1].CallbackMessage, kTrayCallbackIdle);
  EXPECT_FALSE(form.Schedule.MenuOpen);
  EXPECT_FALSE(form.Tray.Busy);
  EXPECT_TRUE(View().BarTopMost);
}

// ---- Administrator check ----

TEST_F(TrayMenuTest, AdministratorPasswordIsAnyAccountsPassword) {
  Settings().Other.ADMIN_PASS = 1;
  // The prompt is placed at these coordinates, which the recorded call checks.
  Settings().Debug.DSKC_X = Settings().Debug.DSKC_Y = -999999;
  // No password registered: nothing to ask.
  EXPECT_TRUE(form.CheckAdminPassword());
  EXPECT_TRUE(View().Calls.empty());

  // Any account's password is accepted. "PW2" fails because the comparison keeps case, and "pw2"
  // then passes.
  Account(0, "pop.x.jp", "", "Secret1");
  Account(4, "pop.y.jp", "", "pw2");
  form.Timer1Enabled = true;
  View().PasswordAnswers = {"PW2", "pw2"};
  EXPECT_TRUE(form.CheckAdminPassword());
  ASSERT_EQ(View().Messages.size(), 1u);
  EXPECT_EQ(View().Messages[0].Text, "管理者パスワードが間違っています。");
  EXPECT_EQ(View().Messages[0].Text,
            Hex("8A C7 97 9D 8E D2 83 70 83 58 83 8F 81 5B 83 68 82 AA 8A D4 88 E1 82 C1 82 C4 82 A2 82 DC 82 B7 81 42"));
  EXPECT_EQ(View().Messages[0].Caption, "Tarnwick");
  EXPECT_EQ(View().Messages[0].Icon, TMessageIcon::Warning);
  // The prompt came back with the text as typed; timer and Busy are as they were.
  EXPECT_EQ(View().PromptTexts, (std::vector<std::string>{"", "PW2"}));
  EXPECT_TRUE(form.Timer1Enabled);
  EXPECT_FALSE(form.Tray.Busy);
  EXPECT_TRUE(Called("ShowPasswordPrompt -999999 -999999"));

  // Cancel refuses, and the guarded command does nothing; a stopped timer stays stopped.
  form.Timer1Enabled = false;
  // The answers are used up, so the prompt counts as cancelled and the check fails.
  EXPECT_FALSE(form.CheckAdminPassword());
  EXPECT_FALSE(form.Timer1Enabled);
  // A refused check leaves the pause off and writes nothing to the ini.
  form.N3Click();
  EXPECT_FALSE(form.N3Checked);
  EXPECT_EQ(Ini("MAIL", "MailCheckPause"), "<absent>");
  // The management screen is guarded the same way and neither opens nor marks the settings windows
  // as open.
  form.OpenManagementScreen(0);
  EXPECT_FALSE(Called("OpenManagementScreen 0"));
  EXPECT_FALSE(form.Tray.SettingsWindowsOpen);
}

// ---- Screens ----

TEST_F(TrayMenuTest, ManagementScreenHoldsTheProgram) {
  Account(0, "pop.x.jp");
  // Both log switches are on, so opening asks no question first.
  Settings().Debug.LOG_HED = Settings().Debug.LOG_NEW = 1;
  form.UpdateToolMenu();
  form.ToolMenuIconsDone = true;
  form.OpenManagementScreen(3);
  EXPECT_TRUE(Called("OpenManagementScreen 3"));
  EXPECT_TRUE(View().Messages.empty());
  // While the screen is open, the items that would start a check or open the manual deletion
  // window are grey.
  for (const char* name : {"N9", "NC0", "N25"}) EXPECT_FALSE(Item(name).Enabled) << name;
  EXPECT_TRUE(form.Tray.SettingsWindowsOpen);
  EXPECT_FALSE(form.Tray.Busy);
  // "(*)" marks the tip while the screen is held open. The first tray call still shows the plain
  // stopped tip.
  EXPECT_EQ(form.Tray.TipText, "Tarnwick 停止中 (*)");
  EXPECT_EQ(form.ApplicationTitle, "Tarnwick v2.31");
  EXPECT_FALSE(form.ToolMenuIconsDone);
  ASSERT_FALSE(View().TrayCalls.empty());
  EXPECT_EQ(View().TrayCalls[0].Tip, "Tarnwick 停止中");  // the stopped look while it is open

  CheckRunState().DatedSummary = "  [ 2024/01/05 09:30 success:12 error:3 ]";
  View().Calls.clear();
  // An unknown page opens nothing, but the title still takes the dated summary, trimmed and joined
  // with " - ".
  form.OpenManagementScreen(9);  // no such page: nothing opens, the hold still runs
  EXPECT_FALSE(Called("OpenManagementScreen 9"));
  EXPECT_EQ(form.ApplicationTitle, "Tarnwick - [ 2024/01/05 09:30 success:12 error:3 ]");
}

TEST_F(TrayMenuTest, FirstRunAsksToKeepTheLogSwitchesOn) {
  Settings().Debug.LOG_HED = 1;
  // LOG_NEW is off, so each opening asks. The first answer, No, writes nothing. The second, Yes,
  // writes both switches as 1 and sets them in memory.
  View().MessageAnswers = {kMrNo, kMrYes};
  form.OpenManagementScreen(-1);
  ASSERT_EQ(View().Messages.size(), 1u);
  EXPECT_EQ(View().Messages[0].Buttons, TMessageButtons::YesNo);
  EXPECT_EQ(View().Messages[0].Text.rfind("以下の設定項目が OFF の場合、", 0), 0u);
  EXPECT_EQ(Ini("DEBUG", "LOG_NEW"), "<absent>");
  form.OpenManagementScreen(-1);
  EXPECT_EQ(Ini("DEBUG", "LOG_HED"), "1");
  EXPECT_EQ(Ini("DEBUG", "LOG_NEW"), "1");
  EXPECT_EQ(Settings().Debug.LOG_NEW, 1);
  // With both switches on, no question is asked, so the message count stays at 2.
  form.OpenManagementScreen(-1);  // both on now: no question
  EXPECT_EQ(View().Messages.size(), 2u);
}

TEST_F(TrayMenuTest, ManualDeletionTakesTheScreensFont) {
  TFontSpec screen;
  screen.Name = "IPAGothic";
  screen.Height = 13;
  // The manual deletion grid takes its font from this file.
  ASSERT_TRUE(SaveFontFile(paths.At("tarnwk.fsm"), screen));
  CheckRunState().DatedSummary = " [ 2024/01/05 09:30 success:1 error:0 ] ";
  form.OpenManualDelete();
  EXPECT_TRUE(Called("OpenManualDelete"));
  EXPECT_EQ(form.StringGrid1.Font, screen);
  TFontSpec bar;
  // The bar's font file is written out from FontDialog1 when the window opens.
  ASSERT_TRUE(LoadFontFile(paths.At("tarnwk.fnt"), bar));
  EXPECT_EQ(bar, form.FontDialog1);
  // The dated summary loses its outer spaces and is appended after " - ".
  EXPECT_EQ(form.ManualDeleteCaptionSuffix, " - [ 2024/01/05 09:30 success:1 error:0 ]");
  EXPECT_EQ(form.Tray.TipText, "Tarnwick 停止中 (*)");
}

// ---- Commands ----

TEST_F(TrayMenuTest, PauseWritesTheIniAndResumeNeverMovesAnythingEarlier) {
  Account(0, "pop.x.jp");
  form.UpdateToolMenu();
  // Pausing writes MailCheckPause=1 and switches to the stopped tip and icon state 2.
  form.TrayMenuClick("N3");
  EXPECT_TRUE(form.N3Checked);
  EXPECT_TRUE(Item("N3").Checked);
  EXPECT_EQ(Ini("MAIL", "MailCheckPause"), "1");
  EXPECT_EQ(form.Tray.TipText, "Tarnwick 停止中");
  EXPECT_EQ(form.Tray.TrayIconState, 2);

  // 1000000 ms is 1000 s; the schedule fields hold seconds.
  const uint32_t now = kNowMs / 1000;
  // On resume, a check due in 5 s moves to now + 10. A tool at 0 gets now + 26. One already 500 s
  // away keeps its time, so nothing moves earlier.
  form.Schedule.NextCheck = now + 5;
  form.Schedule.ToolNext[3] = 0;
  form.Schedule.ToolNext[4] = now + 500;
  CheckRunState().TipSummary = " [9:30]";
  form.TrayMenuClick("N3");
  EXPECT_FALSE(form.N3Checked);
  EXPECT_EQ(Ini("MAIL", "MailCheckPause"), "0");
  EXPECT_EQ(form.Schedule.NextCheck, now + 10);
  EXPECT_EQ(form.Schedule.ToolNext[3], now + 26);
  EXPECT_EQ(form.Schedule.ToolNext[4], now + 500);
  EXPECT_EQ(form.Schedule.NtpHoldTicks, 60);
  // The tip is built from the pinned wall clock followed by the tip summary.
  EXPECT_EQ(form.Tray.TipText, "2024年5月6日（月） 9:30 [9:30]");
  EXPECT_EQ(form.Tray.TrayIconState, 1);
}

TEST_F(TrayMenuTest, ManualChecksOfAllOrOneAccount) {
  Account(0, "pop.x.jp");
  Account(2, "pop.z.jp");
  form.UpdateToolMenu();
  form.Tray.LastCheckHadErrors = true;
  // NC0 checks all accounts (argument 10). NC3 checks slot 2 only. Each clears the error flag.
  form.TrayMenuClick("NC0");
  form.TrayMenuClick("NC3");
  EXPECT_EQ(checks, (std::vector<int>{10, 2}));
  EXPECT_FALSE(form.Tray.LastCheckHadErrors);
  EXPECT_FALSE(form.Tray.Busy);

  // While a check runs only the error flag is cleared; while paused the administrator is asked.
  form.CheckMailButtonDown = true;
  form.Tray.LastCheckHadErrors = true;
  form.NC0Click(10);
  EXPECT_FALSE(form.Tray.LastCheckHadErrors);
  form.CheckMailButtonDown = false;
  Settings().Other.ADMIN_PASS = 1;
  form.N3Checked = true;
  // While paused with an administrator password, a click with no answer given starts no check.
  // With "pw", the accounts' password, slot 0 is checked.
  form.NC0Click(10);
  EXPECT_EQ(checks.size(), 2u);
  View().PasswordAnswers = {"pw"};
  form.NC0Click(0);
  EXPECT_EQ(checks, (std::vector<int>{10, 2, 0}));
}

TEST_F(TrayMenuTest, ToolStartedByHandRunsAndIsRescheduled) {
  const std::string out = dir.File("tool out.txt");
  // The script writes its first argument into the file named by its second, through a temporary
  // file. The file therefore appears only when complete.
  WriteScript(dir.File("tool.sh"), "printf '%s' \"$1\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"\n");
  // The quotes must hold "a b" together as one argument, and the path with its space as another.
  Settings().Auto[0].RunAutoExe = "\"" + dir.File("tool.sh") + "\" \"a b\" \"" + out + "\"";
  Settings().Auto[0].AutoExeCnt = 5;
  form.UpdateToolMenu();
  form.TrayMenuClick("N10");
  ASSERT_TRUE(WaitForFile(out));
  EXPECT_EQ(ReadFile(out), "a b");  // one argument: no shell split it
  // AutoExeCnt 5 reschedules the tool 5 × 60 = 300 s after the pinned 1000 s.
  EXPECT_EQ(form.Schedule.ToolNext[0], kNowMs / 1000 + 300);
}

// tarnwk.ini keeps a program's path as CP932 text; the system names the folder in UTF-8.
TEST_F(TrayMenuTest, ToolsInAFolderNamedInJapaneseStartAndOpen) {
  // The u8 literal is cast because it has type char8_t in C++20.
  const std::string folder = dir.File(reinterpret_cast<const char*>(u8"ツール"));
  ASSERT_TRUE(tarn::CreateDir(folder));
  const std::string tool = folder + "/tool.sh", out = folder + "/out.txt", doc = folder + "/memo.txt";
  WriteScript(tool, "printf '%s' \"$1\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"\n");
  WriteFile(doc, "memo");
  const std::string word = reinterpret_cast<const char*>(u8"表");
  // The ini form of the command line is produced by PathText, as a settings load would read it.
  Settings().Auto[0].RunAutoExe = tarn::PathText("\"" + tool + "\" " + word + " \"" + out + "\"");
  // The icon source must be the system's own path to the script.
  EXPECT_EQ(tarn::ToolIconSource(Settings().Auto[0].RunAutoExe), tool);  // the menu shows its icon
  form.TrayMenuClick("N10");
  ASSERT_TRUE(WaitForFile(out));
  EXPECT_EQ(ReadFile(out), word);  // its argument as the system's text
  // A document goes to the desktop by the name the system knows.
  form.RunCommand(tarn::PathText(doc));
  EXPECT_TRUE(Called("OpenDocument " + doc));
}

TEST_F(TrayMenuTest, ACommandLineCarryingAnAddressStartsItsProgram) {
  const std::string out = dir.File("args.txt");
  WriteScript(dir.File("browser.sh"), "printf '%s|%s' \"$1\" \"$2\" > \"$3.tmp\" && mv \"$3.tmp\" \"$3\"\n");
  // The address is unquoted, yet it must reach the script whole, with "?" and "&" intact, as its
  // first argument.
  form.RunCommand(dir.File("browser.sh") + " https://www.example.com/search?q=a&b=1 -new-tab \"" + out + "\"");
  ASSERT_TRUE(WaitForFile(out));
  EXPECT_EQ(ReadFile(out), "https://www.example.com/search?q=a&b=1|-new-tab");
}

TEST_F(TrayMenuTest, ListFilesAreCreatedAndOpenedInTheEditor) {
  const std::string marker = dir.File("editor.txt");
  // The script records its argument, sleeps, then records "done". Both lines are present when the
  // click returns only if the form waited for it.
  WriteScript(dir.File("editor.sh"), "printf '%s\\n' \"$1\" >> '" + marker + "'\nsleep 0.2\necho done >> '" + marker + "'\n");
  opentest::TTestDesktop desktop(dir.File("desk"), 3);  // nothing of the desktop's takes it
  ::setenv("VISUAL", dir.File("editor.sh").c_str(), 1);
  // N24 opens list 5, which does not exist yet and must be created empty before the editor starts.
  const std::string list = paths.ListFile(5);
  ASSERT_FALSE(tarn::FileExists(list));
  form.TrayMenuClick("N24");
  EXPECT_TRUE(tarn::FileExists(list));
  EXPECT_EQ(ReadFile(marker), list + "\ndone\n");  // the program waited for the editor
  EXPECT_FALSE(form.Tray.Busy);
  EXPECT_TRUE(View().Messages.empty());

  // A missing list that cannot be created: the message, and no editor.
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "write" && p == paths.ListFile(1); });
  form.TrayMenuClick("N8");
  ASSERT_EQ(View().Messages.size(), 1u);
  EXPECT_EQ(View().Messages[0].Text, "禁止リスト@差出人の作成に失敗しました。");
  EXPECT_EQ(View().Messages[0].Icon, TMessageIcon::Error);
  // The marker is unchanged, so no editor was started for the failed list.
  EXPECT_EQ(ReadFile(marker), list + "\ndone\n");
  EXPECT_FALSE(form.Tray.Busy);
}

TEST_F(TrayMenuTest, FoldersAndWeekdays) {
  // N40 opens the LIST folder and N30 the LOG folder.
  form.TrayMenuClick("N40");
  form.TrayMenuClick("N30");
  EXPECT_TRUE(Called("OpenDocument " + paths.At("LIST")));
  EXPECT_TRUE(Called("OpenDocument " + paths.At("LOG")));
  std::string text = "2024/05/06(月) 日曜 土";
  // Every weekday character is replaced wherever it stands, so "日曜" becomes "Sun曜". Digits are
  // left alone.
  Ttrnmain::TranslateWeekdayNames(text);
  EXPECT_EQ(text, "2024/05/06(Mon) Sun曜 Sat");
}

// ---- A manual check of one account against a real server ----

// The whole-run scenario of the check tests (check/check_testkit.h).
class MenuCheckDovecot : public checktest::ScenarioRunTest {
 protected:
  // The second is appended after a literal "0", so only values from 0 to 9 give a valid time.
  static std::string Mail(const std::string& from, const std::string& subject, int second) {
    return "Date: Mon, 5 Jan 2004 10:00:0" + std::to_string(second) + " +0900\r\nFrom: " + from +
           "\r\nTo: me@example.jp\r\nSubject: " + subject + "\r\n\r\nHello.\r\n";
  }
};

TEST_F(MenuCheckDovecot, CheckOfOneAccountFromTheMenuAndItsLoggedMails) {
  // The returned identifier is what the kept mail's menu item must carry as its hint.
  const std::string kept = dovecot_.AddMail("alice", Mail("friend@example.jp", "first & last", 1));
  dovecot_.AddMail("alice", Mail("Offer <spam@example.com>", "offer", 2));
  dovecot_.AddMail("bob", Mail("colleague@example.jp", "minutes", 3));
  ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
  // The sender deny list on, and the individual logs of deleted and kept mails.
  WriteScenarioSettings();
  form_.UpdateToolMenu();

  // NC1 checks slot 0 alone, so only alice's mailbox is touched. Only slot 0's seen list is
  // written.
  form_.TrayMenuClick("NC1");  // "&1. 127.0.0.1 をチェック": account 1 only
  EXPECT_EQ(dovecot_.MailCount("alice"), 1u);
  EXPECT_EQ(dovecot_.MailCount("bob"), 1u);
  EXPECT_TRUE(tarn::FileExists(paths_.HostLog(0)));
  EXPECT_FALSE(tarn::FileExists(paths_.HostLog(1)));
  EXPECT_FALSE(form_.Tray.Busy);

  // The menu, as it opens next, lists what the run wrote; its items lead to the individual logs.
  form_.PrepareTrayMenu();
  const TMenuItem& record = form_.PopupMenu1["AC11"];
  EXPECT_EQ(record.Caption, "2004/01/05 10:00:01　1KB　friend@example.jp　first && last");
  EXPECT_EQ(record.Hint, kept);
  EXPECT_EQ(form_.PopupMenu1["AC16"].Caption, "《 1. 127.0.0.1 の管理記録は 1 件です 》" + CheckRunState().AccountStatusText[0]);
  EXPECT_NE(CheckRunState().AccountStatusText[0].find(" success ]"), std::string::npos);
  EXPECT_EQ(form_.PopupMenu1["DelMail1"].Caption, "1.2.　2004/01/05 10:00:02　1KB　Offer <spam@example.com>　offer");
  EXPECT_EQ(form_.PopupMenu1["NonMail1"].Caption, "1.2.　2004/01/05 10:00:01　1KB　friend@example.jp　first && last");
  // The two clicks must open the individual logs the run wrote for the kept mail and the deleted
  // mail.
  form_.TrayMenuClick("AC11");
  form_.TrayMenuClick("DelMail1");
  std::vector<std::string> opened;
  for (const std::string& c : form_.HeadlessView()->Calls)
    if (c.rfind("OpenDocument ", 0) == 0) opened.push_back(c.substr(13));
  EXPECT_EQ(opened, (std::vector<std::string>{paths_.At("LOG\\888888\\20040105100001.TXT"),
                                              paths_.At("LOG\\200401\\05100002.TXT")}));
}

}  // namespace
