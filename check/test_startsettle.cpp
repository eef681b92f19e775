// What the next start makes of the marks that a call killed while it ended left in its crash record,
// and of the list of its files (SettleUnfinishedCallEnds).
#include "check/startsettle.h"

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
#include "check/callend_fixture.h"
#include "check/mailtrace.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "pop3/pop3engine.h"
#include "tests/support/notafile.h"
#include "tests/support/tempdir.h"

namespace {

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
    return TEntrySettle::KeepAsMade;
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"4 U u4", "2 P 0A1B2C3D-4E5F6071"}));
}

}  // namespace
