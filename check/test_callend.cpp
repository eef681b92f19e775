// What the next run makes of the marks that a call killed while it ended left in its crash record.
#include "check/callend.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/checkstate.h"
#include "check/mailtrace.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "tests/support/tempdir.h"

namespace {

std::vector<std::string> Record(const std::string& subject) {
  return {"Return-Path: <r>", "Date: 2026/01/02 03:04:05", "From: f", "Reply-To: ", "To: t",
          "Subject: " + subject, "HostName: pop.example", " 1KB------------------------------------" + subject};
}

std::vector<std::string> Joined(std::vector<std::string> top, const std::vector<std::string>& rest) {
  top.insert(top.end(), rest.begin(), rest.end());
  return top;
}

class UnfinishedCallEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    paths.SetProgramDir(dir.Path());
    tarn::ForceDirectories(paths.At("HOST"));
    tarn::ForceDirectories(paths.At("LOG"));
    ResetCheckRunState();
    CheckRunState().CrashRecordPath = MailTracePath(paths, 0);
    CheckRunState().MailTraceLines = MailTraceResetLines("", "pop.example");
  }
  void TearDown() override { ResetCheckRunState(); }
  std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    tarn::LoadLines(path, lines);
    return lines;
  }

  tarn::test::TempDir dir;
  TAppPaths paths;
};

// The deletion log holds two older records; a call put one on top. Its records leave the log only
// while the mark says no QUIT went out and the log holds exactly what the call saved; a log that
// another deletion changed since, or one the save never reached, is left as it stands.
TEST_F(UnfinishedCallEnd, TakesBackOnlyTheRecordsOfADeletionLogThatNoQuitMadeFinal) {
  const std::vector<std::string> older = Joined(Record("old1"), Record("old2"));
  const std::vector<std::string> saved = Joined(Record("call"), older);
  struct Case {
    const char* name;
    std::function<void()> after;  // what happened after the mark, before the kill
    std::vector<std::string> log01;
  } cases[] = {
      {"saved, no QUIT", [&] { tarn::SaveLines(paths.Log01(), saved); }, older},
      {"killed before the save", [] {}, older},
      {"QUIT may have gone out",
       [&] {
         tarn::SaveLines(paths.Log01(), saved);
         QuitGoingOutMark()();
       },
       saved},
      {"another record on top since",
       [&] { tarn::SaveLines(paths.Log01(), Joined(Record("later"), saved)); },
       Joined(Record("later"), saved)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarn::SaveLines(paths.Log01(), older);
    MarkQuitPending(saved, 8);
    c.after();
    SettleUnfinishedCallEnds(paths);
    EXPECT_EQ(Lines(paths.Log01()), c.log01);
    EXPECT_FALSE(tarn::FileExists(MailTracePath(paths, 0)));
  }

  // A failed call's record names its mail: it keeps its ten lines.
  std::vector<std::string>& trace = CheckRunState().MailTraceLines;
  trace[kTraceUidl] = "UIDL     : u7";
  tarn::SaveLines(MailTracePath(paths, 0), trace);
  tarn::SaveLines(paths.Log01(), older);
  MarkQuitPending(saved, 8);
  tarn::SaveLines(paths.Log01(), saved);
  SettleUnfinishedCallEnds(paths);
  EXPECT_EQ(Lines(paths.Log01()), older);
  EXPECT_EQ(Lines(MailTracePath(paths, 0)), trace);
}

// The seen-mail list that waits beside the stored one goes into place only when LOG02 holds the
// records its call marked; otherwise it goes, and the stored list stays.
TEST_F(UnfinishedCallEnd, PutsTheWaitingSeenListInPlaceWhenLog02HoldsItsCallsRecords) {
  const std::vector<std::string> stored = {"       1 2026/01/01 00:00:00,\ta,\tb", "u1"};
  const std::vector<std::string> waiting = {"       2 2026/01/02 00:00:00,\tc,\td", "u2", stored[0], stored[1]};
  const std::vector<std::string> log02 = Record("kept");
  struct Case {
    const char* name;
    bool marked, log02Written;
  } cases[] = {
      {"LOG02 written", true, true}, {"LOG02 not written", true, false}, {"killed before the mark", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarn::SaveLines(paths.HostLog(0), stored);
    tarn::RemoveFile(paths.Log02());
    tarn::SaveLines(WaitingSeenListPath(paths, 0), waiting);
    if (c.marked) MarkNewMailRecords(tarn::JoinLines(log02), log02.size(), log02.size());
    if (c.log02Written) tarn::SaveLines(paths.Log02(), log02);
    SettleUnfinishedCallEnds(paths);
    EXPECT_EQ(Lines(paths.HostLog(0)), c.log02Written ? waiting : stored);
    EXPECT_FALSE(tarn::FileExists(WaitingSeenListPath(paths, 0)));
    EXPECT_FALSE(tarn::FileExists(MailTracePath(paths, 0)));
  }
}

}  // namespace
