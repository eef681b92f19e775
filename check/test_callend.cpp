// What the next run makes of the marks that a call killed while it ended left in its crash record.
#include "check/callend.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/checkstate.h"
#include "check/mailtrace.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "pop3/pop3engine.h"
#include "tests/support/notafile.h"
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
  void TearDown() override {
    tarn::SetFileFaultHook(nullptr);
    ResetCheckRunState();
  }
  // A new call of account 0, and the call in hand.
  TCallEnd& NewCall() {
    call = std::make_unique<TCallEnd>(paths, 0, CheckRunState().CrashRecordPath);
    return *call;
  }
  TCallEnd& Call() { return call ? *call : NewCall(); }
  // A new call that deleted mail 1 ("u1", with its log and its record, the whole deletion log),
  // killed once QUIT went out.
  void KillOnceQuitWentOut(const std::vector<std::string>& log01, const std::string& log) {
    tarn::SaveLines(paths.Log01(), log01);
    NewCall();
    Call().MarkQuitPending(log01, 8);
    DeleteSpam(1, "u1", log, log01);
    Call().QuitGoingOutMark()();
  }
  // A new call that deleted spam 3 ("u3", with its log and the record Record("spam")) on top of the
  // records `older`, as QUIT goes out; the deletion log as the call saved it.
  std::vector<std::string> QuitGoesOutOver(const std::vector<std::string>& older, const std::string& log) {
    const std::vector<std::string> saved = Joined(Record("spam"), older);
    tarn::SaveLines(paths.Log01(), older);
    NewCall();
    Call().MarkQuitPending(saved, 8);
    DeleteSpam(3, "u3", log, Record("spam"));
    tarn::SaveLines(paths.Log01(), saved);
    Call().QuitGoingOutMark()();
    return saved;
  }
  // A file of the call written as the check writes one: its identity named before it takes its name.
  void WriteCallFile(const std::string& path, const std::string& bytes) {
    tarn::ForceDirectories(tarn::DirName(path));
    tarn::WriteFileAtomicNamed(path, bytes, [&](const tarn::TWrittenFile& file) { Call().NameWrittenFile(path, file); });
  }
  // The call deletes spam `number`, known by its UIDL, with its log written and its deletion record.
  void DeleteSpam(long number, const std::string& uidl, const std::string& log, const std::vector<std::string>& record) {
    Call().NameFile(log);
    WriteCallFile(log, "log of " + uidl);
    Call().NameDeletedMail(number, true, uidl, log, record);
  }
  std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    tarn::LoadLines(path, lines);
    return lines;
  }

  tarn::test::TempDir dir;
  TAppPaths paths;
  std::unique_ptr<TCallEnd> call;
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
         Call().QuitGoingOutMark()();
       },
       saved},
      {"another record on top since",
       [&] { tarn::SaveLines(paths.Log01(), Joined(Record("later"), saved)); },
       Joined(Record("later"), saved)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarn::SaveLines(paths.Log01(), older);
    Call().MarkQuitPending(saved, 8);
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
  Call().MarkQuitPending(saved, 8);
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
    if (c.marked) Call().MarkNewMailRecords(tarn::JoinLines(log02), log02.size(), log02.size());
    if (c.log02Written) tarn::SaveLines(paths.Log02(), log02);
    SettleUnfinishedCallEnds(paths);
    EXPECT_EQ(Lines(paths.HostLog(0)), c.log02Written ? waiting : stored);
    EXPECT_FALSE(tarn::FileExists(WaitingSeenListPath(paths, 0)));
    EXPECT_FALSE(tarn::FileExists(MailTracePath(paths, 0)));
  }
}

// A killed call named three files: the log of a spam whose DELE the server accepted, the log of a
// spam not deleted yet and the LOG\888888 copy of a kept mail. What the next run leaves of them
// depends on how far the call got: before QUIT the server deleted nothing and every file goes;
// once QUIT went out the accepted deletion's log stays, and the rest stays only when the call's
// seen-mail list is in place (LOG02 holds its records). A list that lost a line names nothing.
TEST_F(UnfinishedCallEnd, SettlesTheFilesOfAKilledCallAsTheRunWould) {
  const std::vector<std::string> saved = Joined(Record("call"), Record("old"));
  const std::vector<std::string> log02 = Record("kept");
  const std::string deleted = paths.At("LOG\\200401\\05100003.TXT"), pending = paths.At("LOG\\200401\\05100006.TXT"),
                    copy = paths.At("LOG\\888888\\20040105100001.TXT");
  const std::string waiting = WaitingSeenListPath(paths, 0);
  const auto quitGoesOut = [this] {
    if (const std::function<void()> step = Call().QuitGoingOutMark()) step();
  };
  struct Case {
    const char* name;
    std::function<void()> after;  // what happened after the DELE, before the kill
    bool deletedStays, othersStay;
    bool deleLine = true;  // the DELE is named in the list
  } cases[] = {
      {"killed before QUIT", [] {}, false, false},
      {"QUIT went out",
       [&] {
         Call().MarkQuitPending(saved, 8);
         quitGoesOut();
       },
       true, false},
      {"QUIT went out, no deletion record on top", quitGoesOut, true, false},
      {"LOG02 written, the seen-mail list waiting",
       [&] {
         quitGoesOut();
         Call().ClearMark();
         tarn::SaveLines(waiting, {"       1 2004/01/05 10:00:01,\ta,\tb", "u1"});
         Call().MarkNewMailRecords(tarn::JoinLines(log02), log02.size(), log02.size());
         tarn::SaveLines(paths.Log02(), log02);
       },
       true, true},
      {"LOG02 not written",
       [&] {
         quitGoesOut();
         Call().ClearMark();
         Call().MarkNewMailRecords(tarn::JoinLines(log02), log02.size(), log02.size());
       },
       true, false},
      {"the DELE line not written",
       [&] {
         tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "append"; });
         Call().NameFileFinalAtQuit(deleted);
         tarn::SetFileFaultHook(nullptr);
         quitGoesOut();
       },
       true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarn::RemoveFile(paths.Log02());
    NewCall();
    for (const std::string& file : {deleted, pending, copy}) {
      Call().NameFile(file);
      WriteCallFile(file, "log");
    }
    if (c.deleLine) Call().NameFileFinalAtQuit(deleted);
    c.after();
    SettleUnfinishedCallEnds(paths);
    EXPECT_EQ(tarn::FileExists(deleted), c.deletedStays);
    EXPECT_EQ(tarn::FileExists(pending), c.othersStay);
    EXPECT_EQ(tarn::FileExists(copy), c.othersStay);
    EXPECT_FALSE(tarn::FileExists(CallFilesListPath(paths, 0)));
    EXPECT_FALSE(tarn::FileExists(MailTracePath(paths, 0)));
    EXPECT_FALSE(tarn::FileExists(waiting));
    for (const std::string& file : {deleted, pending, copy}) tarn::RemoveFile(file);
    Call().ClearMark();
  }
}

// Killed while a named file was being written, before its temporary file took the name: that
// temporary file, a copy of the mail, goes with the call's files (a link in its place leads nowhere,
// nor does one of a file that stays).
TEST_F(UnfinishedCallEnd, AWriteCutShortLeavesNoTemporaryFile) {
  tarn::test::TempDir outside;
  tarn::test::WriteFile(outside.File("victim"), "elsewhere");
  const std::string cut = paths.At("LOG\\200401\\05100003.TXT"), copy = paths.At("LOG\\888888\\20040105100004.TXT");
  const std::string linked = paths.At("LOG\\200401\\05100005.TXT"), deleted = paths.At("LOG\\200401\\05100006.TXT");
  for (const std::string& file : {cut, copy}) {
    tarn::ForceDirectories(tarn::DirName(file));
    tarn::test::WriteFile(file + tarn::kTemporarySuffix, "the mail");
  }
  ASSERT_EQ(::symlink(outside.File("victim").c_str(), (linked + tarn::kTemporarySuffix).c_str()), 0);
  tarn::test::WriteFile(deleted, "log");
  tarn::test::WriteFile(deleted + tarn::kTemporarySuffix, "another write's");
  tarn::test::WriteFile(CallFilesListPath(paths, 0), "FILE     : LOG\\200401\\05100006.TXT\r\n"
                                                     "FILE     : LOG\\200401\\05100003.TXT\r\n"
                                                     "FILE     : LOG\\888888\\20040105100004.TXT\r\n"
                                                     "FILE     : LOG\\200401\\05100005.TXT\r\n"
                                                     "DELE     : LOG\\200401\\05100006.TXT\r\n"
                                                     "QUIT     : OK\r\n");
  SettleUnfinishedCallEnds(paths);
  for (const std::string& file : {cut, copy}) EXPECT_FALSE(tarn::FileExists(file + tarn::kTemporarySuffix)) << file;
  EXPECT_EQ(tarn::test::ReadFile(outside.File("victim")), "elsewhere");
  EXPECT_TRUE(tarn::FileExists(deleted));
  EXPECT_TRUE(tarn::FileExists(deleted + tarn::kTemporarySuffix));
  EXPECT_FALSE(tarn::FileExists(CallFilesListPath(paths, 0)));
}

// A list written by hand (or damaged) deletes nothing but a regular file with a log's name directly
// in a log folder of the program folder's own LOG: not a file elsewhere through a name with "..", a
// folder or a file that is a link, nor another of the program's files.
TEST_F(UnfinishedCallEnd, AListDeletesNothingButTheProgramFoldersLogs) {
  tarn::test::TempDir outside;
  tarn::test::WriteFile(outside.File("05100003.TXT"), "elsewhere");
  tarn::ForceDirectories(paths.At("LOG\\200401"));
  tarn::ForceDirectories(paths.At("LOG\\999999"));
  tarn::ForceDirectories(paths.At("LOG\\200404\\05100003.TXT"));
  ASSERT_EQ(::symlink(outside.Path().c_str(), paths.At("LOG\\200402").c_str()), 0);
  tarn::ForceDirectories(paths.At("LOG\\200403"));
  ASSERT_EQ(::symlink(outside.File("05100003.TXT").c_str(), paths.At("LOG\\200403\\05100003.TXT").c_str()), 0);
  const std::vector<std::string> kept = {"LOG\\999999\\05100003.TXT", "LOG\\200401\\notes.txt", "HOST\\HOST01.LOG",
                                         "tarnwk.ini", "LOG\\LOG01.TXT"};
  for (const std::string& name : kept) tarn::test::WriteFile(paths.At(name), "keep");
  const std::string log = paths.At("LOG\\200401\\05100003.TXT");
  tarn::test::WriteFile(log, "log");
  std::string list;
  for (const std::string& name :
       {std::string("LOG\\200401\\..\\..\\tarnwk.ini"), std::string("LOG\\200402\\05100003.TXT"),
        std::string("LOG\\200403\\05100003.TXT"), std::string("LOG\\200404\\05100003.TXT"),
        outside.File("05100003.TXT"), std::string("LOG\\200401\\05100003.TXT")})
    list += "FILE     : " + name + "\r\n";
  for (const std::string& name : kept) list += "FILE     : " + name + "\r\n";
  tarn::TWrittenFile written;
  ASSERT_TRUE(tarn::WrittenFileAt(log, written));
  list += "WRITTEN  : LOG\\200401\\05100003.TXT " + std::to_string(written.Inode) + " " + std::to_string(written.Size) +
          " " + std::to_string(written.MtimeNs) + "\r\n";
  tarn::test::WriteFile(CallFilesListPath(paths, 0), list);

  SettleUnfinishedCallEnds(paths);
  EXPECT_FALSE(tarn::FileExists(log));
  EXPECT_EQ(tarn::test::ReadFile(outside.File("05100003.TXT")), "elsewhere");
  EXPECT_TRUE(tarn::FileExists(paths.At("LOG\\200403\\05100003.TXT")));
  EXPECT_TRUE(tarn::DirectoryExists(paths.At("LOG\\200404\\05100003.TXT")));
  for (const std::string& name : kept) EXPECT_TRUE(tarn::FileExists(paths.At(name))) << name;
  EXPECT_FALSE(tarn::FileExists(CallFilesListPath(paths, 0)));
}

// A killed call's list of files, or its crash record, that is no file (a fifo without its other
// end, a link to /dev/zero, a folder, a socket) or a file that claims a terabyte holds no start: it
// is read without waiting and no further than a bound, names nothing (the log it would name stays),
// and what is no file stays as it is.
TEST_F(UnfinishedCallEnd, AListOrRecordThatIsNoFileOrHugeHoldsNothingAndNamesNothing) {
  using tarn::test::TNotAFile;
  const std::string log = paths.At("LOG\\200401\\05100003.TXT");
  tarn::ForceDirectories(tarn::DirName(log));
  tarn::test::WriteFile(log, "log");
  for (const std::string& path : {CallFilesListPath(paths, 0), MailTracePath(paths, 0)}) {
    for (const TNotAFile kind : tarn::test::kNotAFilesAndHuge) {
      SCOPED_TRACE(tarn::BaseName(path) + " as a " + tarn::test::NotAFileName(kind));
      tarn::test::PlantNotAFile(path, kind);
      EXPECT_EQ(tarn::test::InChild([&] {
                  SettleUnfinishedCallEnds(paths);
                  return 0;
                }),
                0)
          << "-1: it waited, or ran out of memory";
      EXPECT_TRUE(tarn::FileExists(log));
      EXPECT_TRUE(tarn::test::StillPlanted(path, kind) || (!tarn::FileExists(path) && !tarn::DirectoryExists(path)));
      tarn::test::RemoveNotAFile(path, kind);
    }
  }
}

// HOST\ERRCnn.DEL that is no file or is huge: the start that would add to it keeps the killed call's
// list (and the records) for a later start, the session that would read it names nothing and waits
// for nothing; either way it stays as it stands.
TEST_F(UnfinishedCallEnd, UnsettledDeletionsThatAreNoFileOrHugeHoldNothing) {
  using tarn::test::TNotAFile;
  const std::string path = UnsettledDeletionsPath(paths, 0), log = paths.At("LOG\\200401\\05100001.TXT");
  const std::vector<std::string> log01 = Record("spam");
  for (const TNotAFile kind : tarn::test::kNotAFilesAndHuge) {
    SCOPED_TRACE(tarn::test::NotAFileName(kind));
    KillOnceQuitWentOut(log01, log);
    tarn::test::PlantNotAFile(path, kind);
    EXPECT_EQ(tarn::test::InChild([&] {
                SettleUnfinishedCallEnds(paths);
                std::vector<std::string> inMemory = log01;
                const size_t removed = SettleUnsettledDeletions(
                    paths, 0, inMemory, [](const TUnsettledMail&) { return TMailOnServer::There; });
                return removed == 0 && inMemory == log01 ? 0 : 1;
              }),
              0)
        << "-1: it waited, or ran out of memory";
    EXPECT_EQ(Lines(paths.Log01()), log01);
    EXPECT_TRUE(tarn::FileExists(log));
    EXPECT_TRUE(tarn::test::StillPlanted(path, kind));
    tarn::test::RemoveNotAFile(path, kind);
    Call().ClearMark();
    tarn::RemoveFile(CallFilesListPath(paths, 0));
    tarn::RemoveFile(log);
  }
}

// The session's take-back killed at each of its steps (the deletion log rewritten, its record gone
// and the log not yet, the log gone and HOST\ERRCnn.DEL not yet rewritten), once and twice in a row:
// the next session ends it with exactly the record and the log of the mail still there gone, and
// nothing else (the same mail's record from an earlier call, identical line for line, stays).
TEST_F(UnfinishedCallEnd, ATakeBackKilledAtAnyStepIsFinishedByTheNextSession) {
  const std::vector<std::string> earlier = Record("spam"), other = Record("other");
  const std::vector<std::string> log01 = Joined(Joined(Record("spam"), other), earlier);
  const std::string log = paths.At("LOG\\200401\\05100001.TXT"), path = UnsettledDeletionsPath(paths, 0);
  const auto there = [](const TUnsettledMail& m) {
    return m.Identifier == "u1" ? TMailOnServer::There : TMailOnServer::Gone;
  };
  const struct {
    const char* op;
    std::string target;
  } steps[] = {{"write", paths.Log01()}, {"remove", log}, {"remove", path}};
  for (const auto& step : steps) {
    for (const int kills : {1, 2}) {
      SCOPED_TRACE(std::string(step.op) + " " + tarn::BaseName(step.target) + " x" + std::to_string(kills));
      tarn::SaveLines(paths.Log01(), log01);
      NewCall();
      Call().MarkQuitPending(log01, 8);
      DeleteSpam(1, "u1", log, Record("spam"));
      Call().NameDeletedMail(2, true, "u2", "", other);
      Call().QuitGoingOutMark()();
      SettleUnfinishedCallEnds(paths);
      ASSERT_TRUE(tarn::FileExists(path));
      for (int k = 0; k < kills; ++k)
        EXPECT_EQ(tarn::test::InChild([&] {
                    tarn::SetFileFaultHook([&](std::string_view op, const std::string& p) {
                      if (op == step.op && p == step.target) ::_exit(9);
                      return false;
                    });
                    std::vector<std::string> inMemory;
                    tarn::LoadLines(paths.Log01(), inMemory);
                    SettleUnsettledDeletions(paths, 0, inMemory, there);
                    return 0;
                  }),
                  9);
      std::vector<std::string> inMemory;
      tarn::LoadLines(paths.Log01(), inMemory);
      SettleUnsettledDeletions(paths, 0, inMemory, there);
      EXPECT_EQ(Lines(paths.Log01()), Joined(other, earlier));
      EXPECT_FALSE(tarn::FileExists(log));
      EXPECT_FALSE(tarn::FileExists(path));
    }
  }
}

// Lines below the killed call's records that change before its take-back (an older killed call's
// record taken back there, a record removed by hand) leave the whole log to the look-up: the record
// is still taken back.
TEST_F(UnfinishedCallEnd, ATakeBackFindsItsRecordAfterTheLinesBelowChanged) {
  const std::vector<std::string> older = Joined(Record("older"), Record("old"));
  tarn::SaveLines(paths.Log01(), Joined(Record("spam"), older));
  NewCall();
  Call().MarkQuitPending(Joined(Record("spam"), older), 8);
  Call().NameDeletedMail(1, true, "u1", "", Record("spam"));
  Call().QuitGoingOutMark()();
  SettleUnfinishedCallEnds(paths);
  tarn::SaveLines(paths.Log01(), Joined(Record("spam"), Record("old")));
  std::vector<std::string> inMemory = Lines(paths.Log01());
  EXPECT_EQ(SettleUnsettledDeletions(paths, 0, inMemory,
                                     [](const TUnsettledMail&) { return TMailOnServer::There; }),
            8u);
  EXPECT_EQ(Lines(paths.Log01()), Record("old"));
}

// The killed call named a log and was killed before the log took its name; another program (an
// older version, which keeps no list) then wrote its own log of a deletion at that free name. The
// settle removes only the file the call wrote: that one stays, and so does a file the call wrote and
// another replaced since.
TEST_F(UnfinishedCallEnd, RemovesOnlyTheFileTheKilledCallWrote) {
  const std::string cut = paths.At("LOG\\200401\\05100003.TXT"), replaced = paths.At("LOG\\200401\\05100004.TXT"),
                    own = paths.At("LOG\\200401\\05100005.TXT");
  NewCall();
  for (const std::string& file : {cut, replaced, own}) Call().NameFile(file);
  WriteCallFile(replaced, "the call's log");
  WriteCallFile(own, "the call's log");
  tarn::ForceDirectories(tarn::DirName(cut));
  tarn::test::WriteFile(cut, "another program's log");
  tarn::RemoveFile(replaced);
  tarn::test::WriteFile(replaced, "another program's log, same size");
  SettleUnfinishedCallEnds(paths);
  EXPECT_EQ(tarn::test::ReadFile(cut), "another program's log");
  EXPECT_TRUE(tarn::FileExists(replaced));
  EXPECT_FALSE(tarn::FileExists(own));
  EXPECT_FALSE(tarn::FileExists(CallFilesListPath(paths, 0)));
}

// Where the end stood when the program stopped (a kill or a power cut, which may lose the crash
// record's "OK" that the list's flushed QUIT line follows), and what the settle makes of the call's
// two deletions: records taken back and logs removed when no QUIT went out; else both kept and the
// mails handed to the account's next session (HOST\ERRCnn.DEL).
TEST_F(UnfinishedCallEnd, AQuitThatMayHaveGoneOutLeavesItsDeletionsToTheNextSession) {
  const std::vector<std::string> older = Record("old");
  const std::vector<std::string> saved = Joined(Joined(Record("spam1"), Record("spam2")), older);
  const std::string log1 = paths.At("LOG\\200401\\05100001.TXT"), log2 = paths.At("LOG\\200401\\05100002.TXT");
  struct Case {
    const char* name;
    const char* recordMark;  // "" none, "NG", "OK": the crash record's line as the stop left it
    bool listQuit;           // the list's QUIT line is there
    bool handedOn;           // records and logs kept, the mails in ERRC01.DEL
  } cases[] = {
      {"killed before QUIT's mark", "NG", false, false},
      {"killed right after the record's OK", "OK", false, true},
      {"killed after the list's QUIT line", "OK", true, true},
      {"power cut: the record's OK lost, the list's line flushed", "NG", true, true},
      {"QUIT answered, the mark cleared", "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarn::SaveLines(paths.Log01(), older);
    NewCall();
    Call().MarkQuitPending(saved, 16);
    for (const std::string& file : {log1, log2}) {
      Call().NameFile(file);
      WriteCallFile(file, "log of " + file);
    }
    Call().NameDeletedMail(9, true, "u9", log1, Record("spam1"));
    Call().NameDeletedMail(6, true, "u6", log2, Record("spam2"));
    tarn::SaveLines(paths.Log01(), saved);
    const std::string mark = c.recordMark;
    if (mark == "OK" && c.listQuit) Call().QuitGoingOutMark()();
    else if (mark == "OK") {
      std::vector<std::string> lines = Lines(MailTracePath(paths, 0));
      lines.back().replace(11, 2, "OK");
      tarn::SaveLines(MailTracePath(paths, 0), lines);
    } else if (c.listQuit) {
      tarn::AppendFileBytes(CallFilesListPath(paths, 0), "QUIT     : OK\r\n");
      if (mark.empty()) Call().ClearMark();
    }
    SettleUnfinishedCallEnds(paths);
    EXPECT_EQ(Lines(paths.Log01()), c.handedOn ? saved : older);
    EXPECT_EQ(tarn::FileExists(log1), c.handedOn);
    EXPECT_EQ(tarn::FileExists(log2), c.handedOn);
    EXPECT_EQ(tarn::FileExists(UnsettledDeletionsPath(paths, 0)), c.handedOn);
    EXPECT_FALSE(tarn::FileExists(CallFilesListPath(paths, 0)));
    EXPECT_FALSE(tarn::FileExists(MailTracePath(paths, 0)));
    Call().ClearMark();
    tarn::RemoveFile(UnsettledDeletionsPath(paths, 0));
    for (const std::string& file : {log1, log2}) tarn::RemoveFile(file);
  }
}

// A version from before MAIL lines reads a killed call's list by its FILE, DELE and QUIT lines alone:
// once QUIT went out, a named file without a DELE line goes. Going back to it right after a kill at
// QUIT's mark keeps the log of every deletion the call named, and the way back up leaves them too.
TEST_F(UnfinishedCallEnd, AVersionWithoutMailLinesKeepsTheLogsOfTheCallsDeletions) {
  const std::string log1 = paths.At("LOG\\200401\\05100001.TXT"), log2 = paths.At("LOG\\200401\\05100002.TXT"),
                    copy = paths.At("LOG\\888888\\20040105100003.TXT");
  const std::vector<std::string> saved = Joined(Record("spam1"), Record("spam2"));
  NewCall();
  Call().MarkQuitPending(saved, 16);
  for (const std::string& file : {log1, log2, copy}) {
    Call().NameFile(file);
    WriteCallFile(file, "log");
  }
  Call().NameDeletedMail(4, true, "u4", log1, Record("spam1"));
  Call().NameDeletedMail(2, false, "0A1B2C3D-4E5F6071", log2, Record("spam2"));
  tarn::SaveLines(paths.Log01(), saved);
  Call().QuitGoingOutMark()();

  // What that version keeps of the list.
  std::set<std::string> files, final;
  bool quit = false;
  for (const std::string& line : Lines(CallFilesListPath(paths, 0))) {
    if (line == "QUIT     : OK") quit = true;
    else if (line.rfind("FILE     : ", 0) == 0) files.insert(line.substr(11));
    else if (line.rfind("DELE     : ", 0) == 0) final.insert(line.substr(11));
  }
  EXPECT_TRUE(quit);
  EXPECT_EQ(files, (std::set<std::string>{"LOG\\200401\\05100001.TXT", "LOG\\200401\\05100002.TXT",
                                          "LOG\\888888\\20040105100003.TXT"}));
  EXPECT_EQ(final, (std::set<std::string>{"LOG\\200401\\05100001.TXT", "LOG\\200401\\05100002.TXT"}));

  // This version reads the same list as before: the deletions wait for the next session.
  SettleUnfinishedCallEnds(paths);
  EXPECT_TRUE(tarn::FileExists(log1));
  EXPECT_TRUE(tarn::FileExists(log2));
  EXPECT_FALSE(tarn::FileExists(copy));
  EXPECT_EQ(Lines(paths.Log01()), saved);
  std::vector<std::string> asked;
  std::vector<std::string> inMemory = saved;
  SettleUnsettledDeletions(paths, 0, inMemory, [&](const TUnsettledMail& m) {
    asked.push_back(std::to_string(m.Number) + (m.ByUidl ? " U " : " P ") + std::string(m.Identifier));
    return TMailOnServer::Gone;
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"4 U u4", "2 P 0A1B2C3D-4E5F6071"}));
}

// The next session looks the handed-on mails up: one still on the server loses its record and its
// log (the topmost record with its lines, only the file the call wrote), one gone keeps them, one
// that could not be looked up stays for a later session; the deletion log on the disk follows.
TEST_F(UnfinishedCallEnd, TheNextSessionTakesBackTheDeletionsOfMailsStillThere) {
  const std::vector<std::string> older = Record("old");
  const std::vector<std::string> log01 =
      Joined(Joined(Joined(Record("there"), Record("gone")), Joined(Record("unknown"), Record("rewritten"))), older);
  const std::string there = paths.At("LOG\\200401\\05100001.TXT"), gone = paths.At("LOG\\200401\\05100002.TXT"),
                    unknown = paths.At("LOG\\200401\\05100003.TXT"), rewritten = paths.At("LOG\\200401\\05100004.TXT");
  tarn::SaveLines(paths.Log01(), log01);
  tarn::SaveLines(MailTracePath(paths, 0), CheckRunState().MailTraceLines);
  NewCall();
  Call().MarkQuitPending(log01, 32);
  int n = 0;
  for (const std::string& file : {there, gone, unknown, rewritten}) {
    ++n;
    DeleteSpam(n, "u" + std::to_string(n), file, Record(n == 1 ? "there" : n == 2 ? "gone" : n == 3 ? "unknown" : "rewritten"));
  }
  Call().QuitGoingOutMark()();
  SettleUnfinishedCallEnds(paths);
  tarn::RemoveFile(rewritten);
  tarn::test::WriteFile(rewritten, "another program's log");

  std::vector<std::string> inMemory = log01;
  std::vector<std::string> asked;
  const auto lookUp = [&](const TUnsettledMail& m) {
    EXPECT_TRUE(m.ByUidl);
    asked.push_back(std::to_string(m.Number) + " " + std::string(m.Identifier));
    return m.Identifier == "u2" ? TMailOnServer::Gone : m.Identifier == "u3" ? TMailOnServer::Unknown : TMailOnServer::There;
  };
  EXPECT_EQ(SettleUnsettledDeletions(paths, 0, inMemory, lookUp), 16u);
  EXPECT_EQ(asked, (std::vector<std::string>{"1 u1", "2 u2", "3 u3", "4 u4"}));
  const std::vector<std::string> left = Joined(Joined(Record("gone"), Record("unknown")), older);
  EXPECT_EQ(inMemory, left);
  EXPECT_EQ(Lines(paths.Log01()), left);
  EXPECT_FALSE(tarn::FileExists(there));
  EXPECT_TRUE(tarn::FileExists(gone));
  EXPECT_TRUE(tarn::FileExists(unknown));
  EXPECT_EQ(tarn::test::ReadFile(rewritten), "another program's log");

  // The mail left for later is asked for again, and settles then.
  asked.clear();
  EXPECT_EQ(SettleUnsettledDeletions(paths, 0, inMemory, lookUp), 0u);
  EXPECT_EQ(asked, (std::vector<std::string>{"3 u3"}));
  EXPECT_EQ(SettleUnsettledDeletions(paths, 0, inMemory,
                                     [](const TUnsettledMail&) { return TMailOnServer::There; }),
            8u);
  EXPECT_FALSE(tarn::FileExists(unknown));
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
  EXPECT_EQ(Lines(paths.Log01()), Joined(Record("gone"), older));
}

// A QUIT that got no answer handed the call's deletion on; then the user went back to a version that
// knows no HOST\ERRCnn.DEL. The server had deleted nothing: that version judged the mail again,
// deleted it, and put the same record on top of the log with a second log. Back on this version the
// mail is gone, and its record stands twice: the handed-on deletion never happened, and its record
// and log go, one record and one log left.
TEST_F(UnfinishedCallEnd, AMailDeletedAgainByAVersionWithoutTheFileKeepsOneRecordAndOneLog) {
  const std::vector<std::string> older = Record("old");
  const std::string log = paths.At("LOG\\200401\\05100001.TXT"), again = paths.At("LOG\\200401\\05100001.001");
  const std::vector<std::string> saved = QuitGoesOutOver(older, log);
  Call().HandOnDeletions(older.size());
  Call().ClearMark();
  Call().ForgetFiles();
  ASSERT_TRUE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));

  // The earlier version's check.
  const std::vector<std::string> twice = Joined(Record("spam"), saved);
  tarn::SaveLines(paths.Log01(), twice);
  tarn::test::WriteFile(again, "log, again");

  std::vector<std::string> inMemory = twice;
  SettleUnsettledDeletions(paths, 0, inMemory, [](const TUnsettledMail&) { return TMailOnServer::Gone; });
  EXPECT_EQ(inMemory, saved);
  EXPECT_EQ(Lines(paths.Log01()), saved);
  EXPECT_FALSE(tarn::FileExists(log));
  EXPECT_TRUE(tarn::FileExists(again));
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
}

// A server that computes a mail's UIDL from its bytes gives a spam sent again the UIDL of one it
// deleted before: the deletion log holds the earlier record, identical line for line. The call is
// killed once QUIT was answered (the server deleted the mail) and its mark cleared, before its list
// went: the lines below its records are not known. Gone from the server, the mail keeps its record
// and log, and so does the earlier mail; only a second record above known lines would count as a
// deletion made again.
TEST_F(UnfinishedCallEnd, AReusedUidlKeepsBothRecordsWhereTheLinesBelowAreNotKnown) {
  const std::string log = paths.At("LOG\\200401\\05100002.TXT");
  const std::vector<std::string> saved = QuitGoesOutOver(Record("spam"), log);
  Call().ClearMark();
  SettleUnfinishedCallEnds(paths);
  ASSERT_TRUE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));

  std::vector<std::string> inMemory = saved;
  EXPECT_EQ(SettleUnsettledDeletions(paths, 0, inMemory, [](const TUnsettledMail&) { return TMailOnServer::Gone; }),
            0u);
  EXPECT_EQ(inMemory, saved);
  EXPECT_EQ(Lines(paths.Log01()), saved);
  EXPECT_TRUE(tarn::FileExists(log));
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
}

}  // namespace

namespace {

// FNV-1a, 64 bits, over lines with their CR LF: the sum a BELOW line gives.
uint64_t SumOf(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator end) {
  uint64_t h = 14695981039346656037ULL;
  for (; first != end; ++first)
    for (const char c : *first + "\r\n") {
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211ULL;
    }
  return h;
}

// A mail of HOST\ERRC01.DEL as a test writes it, and how the session finds it.
struct TPlanted {
  std::vector<std::string> Record;
  size_t Below = 0;
  uint64_t BelowSum = 0;
  TMailOnServer On = TMailOnServer::There;

  std::string Lines(size_t n) const {
    std::string lines = "MAIL     : " + std::to_string(n) + " U - u" + std::to_string(n) + "\r\n";
    for (const std::string& line : Record) lines += "RECORD   : " + line + "\r\n";
    if (Below != 0) {
      char sum[24];
      std::snprintf(sum, sizeof sum, " %016llX", static_cast<unsigned long long>(BelowSum));
      lines += "BELOW    : " + std::to_string(Below) + sum + "\r\n";
    }
    return lines;
  }
};

// The end of the lines a mail's record is looked for in: above the lines below it while they stand.
std::vector<std::string>::const_iterator SearchEnd(const std::vector<std::string>& log, const TPlanted& m) {
  const bool bounded = m.Below != 0 && m.Below <= log.size() &&
                       SumOf(log.end() - static_cast<long>(m.Below), log.end()) == m.BelowSum;
  return log.end() - static_cast<long>(bounded ? m.Below : 0);
}

// What the look-up makes of each mail: a record that stands twice in the log as it was (two places
// that do not overlap) above the lines below it, while they stand, was deleted again, and counts as
// there.
std::vector<TPlanted> AsLookedUp(const std::vector<std::string>& log, std::vector<TPlanted> mails) {
  for (TPlanted& m : mails) {
    if (m.Record.empty()) continue;
    const auto end = SearchEnd(log, m);
    if (end == log.end()) continue;  // the lines below not known: both records stay
    const auto first = std::search(log.begin(), end, m.Record.begin(), m.Record.end());
    if (first != end &&
        std::search(first + static_cast<long>(m.Record.size()), end, m.Record.begin(), m.Record.end()) != end)
      m.On = TMailOnServer::There;
  }
  return mails;
}

// The deletion log after the take-back as a search from the top for each record in turn makes it.
std::vector<std::string> TakenBackOneAfterAnother(std::vector<std::string> log, const std::vector<TPlanted>& mails) {
  std::vector<const TPlanted*> there;
  for (const TPlanted& m : mails)
    if (m.On == TMailOnServer::There) there.push_back(&m);
  std::stable_sort(there.begin(), there.end(),
                   [](const TPlanted* a, const TPlanted* b) { return a->Below > b->Below; });
  for (const TPlanted* m : there) {
    if (m->Record.empty()) continue;
    const auto end = SearchEnd(log, *m);
    const auto at = std::search(log.cbegin(), end, m->Record.begin(), m->Record.end());
    if (at != end) log.erase(at, at + static_cast<long>(m->Record.size()));
  }
  return log;
}

}  // namespace

// Records taken back from a deletion log of few distinct lines, so that records repeat, overlap, and
// new ones form where lines were taken out between others; lines below that stand as they were,
// changed or were never counted; mails there, gone and not known, and records that stand twice
// (deleted again). The log loses what a search from the top for each record in turn takes out,
// HOST\ERRC01.DEL keeps exactly the mails not known.
TEST_F(UnfinishedCallEnd, TheTakeBackTakesOutWhatASearchForEachRecordInTurnWould) {
  std::mt19937 random(20261216u);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  const std::string alphabet[] = {"Return-Path: <a>", "Date: 2026/01/02", "x", "y"};
  const std::string path = UnsettledDeletionsPath(paths, 0);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> log(pick(30));
    for (std::string& line : log) line = alphabet[pick(4)];
    std::vector<TPlanted> mails(1 + pick(8));
    std::string del;
    for (size_t i = 0; i < mails.size(); ++i) {
      TPlanted& m = mails[i];
      m.Record.resize(pick(5));
      for (std::string& line : m.Record) line = alphabet[pick(4)];
      if (pick(3) != 0) {
        m.Below = 1 + pick(log.size() + 2);
        m.BelowSum = m.Below <= log.size() ? SumOf(log.end() - static_cast<long>(m.Below), log.end()) : 0;
        if (pick(5) == 0) m.BelowSum ^= 1;
      }
      m.On = pick(6) == 0 ? TMailOnServer::Gone : pick(6) == 0 ? TMailOnServer::Unknown : TMailOnServer::There;
      del += m.Lines(i + 1);
    }
    tarn::SaveLines(paths.Log01(), log);
    tarn::test::WriteFile(path, del);
    std::vector<std::string> inMemory = log;
    const size_t removed = SettleUnsettledDeletions(paths, 0, inMemory, [&](const TUnsettledMail& m) {
      return mails[static_cast<size_t>(m.Number - 1)].On;
    });
    const std::vector<TPlanted> lookedUp = AsLookedUp(log, mails);
    const std::vector<std::string> expected = TakenBackOneAfterAnother(log, lookedUp);
    EXPECT_EQ(inMemory, expected);
    EXPECT_EQ(Lines(paths.Log01()), expected);
    EXPECT_EQ(removed, log.size() - expected.size());
    std::string unknown;
    for (size_t i = 0; i < mails.size(); ++i)
      if (lookedUp[i].On == TMailOnServer::Unknown) unknown += mails[i].Lines(i + 1);
    EXPECT_EQ(tarn::FileExists(path) ? tarn::test::ReadFile(path) : std::string(), unknown);
    if (HasFailure()) return;
  }
}

// A killed call's mails join HOST\ERRC01.DEL behind the lines it holds, which stay line for line (as
// the string list reads them: each line ended by CR LF, a NUL read as a blank), wherever the file's
// pieces as read are cut; mails it names already are not added again. A file the call's mails would
// take past the bound, which no read would take, is left as it is: the call's deletions count as made.
TEST_F(UnfinishedCallEnd, AKilledCallsMailsJoinTheUnsettledOnesBehindThemOnceEach) {
  const std::string path = UnsettledDeletionsPath(paths, 0);
  const std::vector<std::string> log01 = Joined(Record("spam1"), Record("spam2"));
  // A CR LF cut by the read's pieces of 64 KiB.
  const std::string filler = "LATER    : " + std::string(65536 - 11 - 1 - 34, 'f');
  const std::string before = std::string("MAIL     : 1 U - u1\nRECORD   : a\0b\r", 35) + filler + "\r\nx";
  const std::vector<std::string> beforeLines = {"MAIL     : 1 U - u1", "RECORD   : a b", filler, "x"};
  for (const bool huge : {false, true}) {
    SCOPED_TRACE(huge ? "past the bound" : "within it");
    const std::string text =
        huge ? before + "\r\n" + std::string(kCallFilesListMaxBytes - 100 - before.size(), 'z') : before;
    tarn::test::WriteFile(path, text);
    tarn::SaveLines(paths.Log01(), log01);
    NewCall();
    Call().MarkQuitPending(log01, 16);
    Call().NameDeletedMail(1, true, "u1", "", Record("spam1"));
    Call().NameDeletedMail(2, true, "u2", "", Record("spam2"), "2026/01/02 03:04:05", "0A1B2C3D-4E5F6071");
    Call().QuitGoingOutMark()();
    SettleUnfinishedCallEnds(paths);
    EXPECT_FALSE(tarn::FileExists(CallFilesListPath(paths, 0)));
    if (huge) {
      EXPECT_TRUE(tarn::test::ReadFile(path) == text);
      continue;
    }
    std::vector<std::string> expected = beforeLines;
    expected.push_back("MAIL     : 2 U - u2");
    expected.push_back("CALL     : 1");  // the first call the file numbers
    expected.push_back("HEADER   : 2026/01/02 03:04:05\t0A1B2C3D-4E5F6071");
    for (const std::string& line : Record("spam2")) expected.push_back("RECORD   : " + line);
    EXPECT_EQ(Lines(path), expected);
    Call().ClearMark();
  }
}

// The rule by which a session's scan meets the mails of HOST\ERRC01.DEL. Two killed calls each
// deleted two identical spam (the same header identity H): the first knew them by their UIDLs, the
// second, which met them and deleted them again, by their header. Each mail the scan meets takes
// back one entry of each call, never two of one call (those are the identical mail's); a mail named
// by its UIDL meets the first call's entry by it, and the second call's by its header. The entries
// wait, without their records, for the verdict on the mail that met them; one the scan never met is
// gone, with its record.
TEST_F(UnfinishedCallEnd, AMailMetTakesBackOneEntryOfEachKilledCall) {
  const std::string date = "2026/01/02 03:04:05", pseudo = "0A1B2C3D-4E5F6071";
  const auto entry = [&](int call, int number, bool byUidl) {
    std::string lines = "MAIL     : " + std::to_string(number) + (byUidl ? " U - u" : " P - ") +
                        (byUidl ? std::to_string(number) : pseudo) + "\r\nCALL     : " + std::to_string(call) +
                        "\r\nHEADER   : " + date + "\t" + pseudo + "\r\n";
    for (const std::string& line : Record("c" + std::to_string(call) + "m" + std::to_string(number)))
      lines += "RECORD   : " + line + "\r\n";
    return lines;
  };
  const std::vector<std::string> log01 =
      Joined(Joined(Record("c2m5"), Record("c2m6")), Joined(Record("c1m5"), Record("c1m6")));
  struct Case {
    const char* name;
    bool namedByUidl;                 // the scan names mails by UIDL
    std::vector<long> met;            // the messages the scan meets (the first call's numbers)
    std::vector<std::string> before;  // the records the deletion log holds once the scan met them
    std::vector<std::string> after;   // and after the call's verdicts and the mails not met
  } cases[] = {
      {"by header, both mails", false, {5, 6}, {}, {}},
      {"by header, one mail", false, {5}, {"c2m6", "c1m6"}, {"c2m6", "c1m6"}},
      {"by UIDL, both mails", true, {5, 6}, {}, {}},
      {"by UIDL, one mail", true, {6}, {"c2m6", "c1m5"}, {"c2m6", "c1m5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarn::test::WriteFile(UnsettledDeletionsPath(paths, 0), entry(1, 5, true) + entry(1, 6, true) +
                                                              entry(2, 5, false) + entry(2, 6, false));
    std::vector<std::string> inMemory = log01;
    tarn::SaveLines(paths.Log01(), log01);
    TUnsettledDeletions unsettled([&](const TUnsettledDeletions::TOnServer& onServer) {
      SettleUnsettledDeletions(paths, 0, inMemory, onServer);
    });
    unsettled.LookUp([](const TUnsettledMail&) { return TMailOnServer::Unknown; }, true);
    for (const long n : c.met) {
      bool takenBack = c.namedByUidl && unsettled.MeetByUidl(n, "u" + std::to_string(n), false);
      takenBack = unsettled.MeetByHeader(n, date, pseudo, c.namedByUidl, takenBack);
      EXPECT_TRUE(takenBack) << n;
    }
    const auto records = [&] {
      std::vector<std::string> left;
      for (const std::string& line : inMemory)
        if (line.rfind("Subject: ", 0) == 0) left.push_back(line.substr(9));
      return left;
    };
    EXPECT_EQ(records(), c.before);
    unsettled.SettleNotMet(!c.namedByUidl);
    unsettled.ForgetMet([](long) { return true; });
    EXPECT_EQ(records(), c.after);
    EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
  }
}

// Asked to end, the start's settle and the session's look-up stop before they change anything: the
// list, the crash record's mark, HOST\ERRC01.DEL, the deletion log and the logs stay as they are, for
// the next start and session, which settle them.
TEST_F(UnfinishedCallEnd, ASettleAskedToEndLeavesEveryFileForTheNextOne) {
  const std::vector<std::string> log01 = Record("spam");
  const std::string log = paths.At("LOG\\200401\\05100001.TXT");
  KillOnceQuitWentOut(log01, log);
  const std::string list = tarn::test::ReadFile(CallFilesListPath(paths, 0)),
                    record = tarn::test::ReadFile(MailTracePath(paths, 0));
  const auto there = [](const TUnsettledMail&) { return TMailOnServer::There; };
  std::vector<std::string> inMemory = log01;

  Pop3RequestEnd();
  SettleUnfinishedCallEnds(paths);
  Pop3WithdrawEndRequest();
  EXPECT_EQ(tarn::test::ReadFile(CallFilesListPath(paths, 0)), list);
  EXPECT_EQ(tarn::test::ReadFile(MailTracePath(paths, 0)), record);
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
  SettleUnfinishedCallEnds(paths);
  const std::string del = tarn::test::ReadFile(UnsettledDeletionsPath(paths, 0));
  EXPECT_NE(del, "");

  Pop3RequestEnd();
  EXPECT_EQ(SettleUnsettledDeletions(paths, 0, inMemory, there), 0u);
  Pop3WithdrawEndRequest();
  EXPECT_EQ(inMemory, log01);
  EXPECT_EQ(Lines(paths.Log01()), log01);
  EXPECT_EQ(tarn::test::ReadFile(UnsettledDeletionsPath(paths, 0)), del);
  EXPECT_TRUE(tarn::FileExists(log));
  EXPECT_EQ(SettleUnsettledDeletions(paths, 0, inMemory, there), 8u);
  EXPECT_TRUE(inMemory.empty());
  EXPECT_FALSE(tarn::FileExists(log));
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
}

// A MAIL line is read as the versions before read it (sscanf's "%ld %c %63s %n": blanks of any kind
// between the fields, a sign, a number past a long's range, a log's name cut at 63 bytes, whatever
// follows it the identifier), or passed over; a file rewritten writes what was read.
TEST_F(UnfinishedCallEnd, AMailLineIsReadAsEverBefore) {
  const std::string longName(70, 'n');
  const std::vector<std::string> values = {
      "7 U - u7", " \t+7\tU\v-  u 7 ", "007 P LOG\\200401\\05100001.TXT 0A1B2C3D-4E5F6071", "-3 U - u",
      "99999999999999999999 U - u", "-99999999999999999999 U - u", "7 U " + longName + " id", "7U-u", "x U - u",
      "7 X - u", "7 U -", "7 U - ", "7", ""};
  std::string del;
  for (const std::string& value : values) del += "MAIL     : " + value + "\r\n";
  del += "MAIL     : 1 U - gone\r\n";
  const std::string path = UnsettledDeletionsPath(paths, 0);
  tarn::test::WriteFile(path, del);
  std::vector<std::string> asked, expected, kept;
  for (const std::string& value : values) {
    long number = 0;
    char how = 0, name[64] = {};
    int used = 0;
    if (std::sscanf(value.c_str(), "%ld %c %63s %n", &number, &how, name, &used) != 3 || (how != 'U' && how != 'P') ||
        used <= 0 || static_cast<size_t>(used) >= value.size())
      continue;
    expected.push_back(std::to_string(number) + " " + how + " " + value.substr(static_cast<size_t>(used)));
    kept.push_back("MAIL     : " + std::to_string(number) + " " + how + " " + name + " " +
                   value.substr(static_cast<size_t>(used)));
  }
  expected.push_back("1 U gone");
  std::vector<std::string> inMemory;
  SettleUnsettledDeletions(paths, 0, inMemory, [&](const TUnsettledMail& m) {
    asked.push_back(std::to_string(m.Number) + (m.ByUidl ? " U " : " P ") + std::string(m.Identifier));
    return m.Identifier == "gone" ? TMailOnServer::Gone : TMailOnServer::Unknown;
  });
  EXPECT_EQ(asked, expected);
  EXPECT_EQ(Lines(path), kept);
}
