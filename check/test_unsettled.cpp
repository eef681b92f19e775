// HOST\ERRCnn.DEL: a killed call's deletions that join it, and how the account's next session
// settles them (SettleUnsettledDeletions, TUnsettledDeletions), with the verdict on each killed call's
// QUIT.
#include "check/unsettled.h"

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
  TEntrySettle On = TEntrySettle::TakeBack;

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
      m.On = TEntrySettle::TakeBack;
  }
  return mails;
}

// The deletion log after the take-back as a search from the top for each record in turn makes it.
std::vector<std::string> TakenBackOneAfterAnother(std::vector<std::string> log, const std::vector<TPlanted>& mails) {
  std::vector<const TPlanted*> there;
  for (const TPlanted& m : mails)
    if (m.On == TEntrySettle::TakeBack) there.push_back(&m);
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
                    paths, 0, inMemory, [](const TUnsettledMail&) { return TEntrySettle::TakeBack; });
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
    return m.Identifier == "u1" ? TEntrySettle::TakeBack : TEntrySettle::KeepAsMade;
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
                                     [](const TUnsettledMail&) { return TEntrySettle::TakeBack; }),
            8u);
  EXPECT_EQ(Lines(paths.Log01()), Record("old"));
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
    return m.Identifier == "u2" ? TEntrySettle::KeepAsMade : m.Identifier == "u3" ? TEntrySettle::Leave : TEntrySettle::TakeBack;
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
                                     [](const TUnsettledMail&) { return TEntrySettle::TakeBack; }),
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
  SettleUnsettledDeletions(paths, 0, inMemory, [](const TUnsettledMail&) { return TEntrySettle::KeepAsMade; });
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
  EXPECT_EQ(SettleUnsettledDeletions(paths, 0, inMemory, [](const TUnsettledMail&) { return TEntrySettle::KeepAsMade; }),
            0u);
  EXPECT_EQ(inMemory, saved);
  EXPECT_EQ(Lines(paths.Log01()), saved);
  EXPECT_TRUE(tarn::FileExists(log));
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
}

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
      m.On = pick(6) == 0 ? TEntrySettle::KeepAsMade : pick(6) == 0 ? TEntrySettle::Leave : TEntrySettle::TakeBack;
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
      if (lookedUp[i].On == TEntrySettle::Leave) unknown += mails[i].Lines(i + 1);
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
    TUnsettledDeletions unsettled([&](const TUnsettledDeletions::TSettle& settle) {
      SettleUnsettledDeletions(paths, 0, inMemory, settle);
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
  const auto there = [](const TUnsettledMail&) { return TEntrySettle::TakeBack; };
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

// ---- The verdict on a killed call's QUIT ----
// A session that finds a mail of a deleted mail's identity on the server takes the deletion back only
// when the killed call's deletions show that its QUIT did not take effect (a mail of that identity
// where the deleted one stood, among the same neighbours), and then for every deletion of that call;
// an earlier version's entries, without CALL lines, are told apart by their runs.
namespace verdict {

using namespace callfiles;

constexpr const char* kDate = "2026/01/02 03:04:05";

// A mail of the tables: its UIDL and the PseudoUidl of its header (the date is the same for all).
std::string PseudoOf(const std::string& mail) { return "0A1B2C3D-0000000" + std::to_string(mail.size()) + ": <" + mail + ">"; }
uint64_t HeaderHashOf(const std::string& mail) { return HeaderIdentityHash(kDate, PseudoOf(mail)); }
// Twins: mails whose names differ only after a '#' share their header identity.
std::string HeaderName(const std::string& mail) { return mail.substr(0, mail.find('#')); }

std::vector<std::string> Record(const std::string& mail) {
  return {"Return-Path: <r>", "Date: " + std::string(kDate), "From: f", "Reply-To: ", "To: t",
          "Subject: " + mail, "HostName: pop.example", " 1KB------------------------------------" + mail};
}

class KilledVerdict : public ::testing::Test {
 protected:
  void SetUp() override {
    paths.SetProgramDir(dir.Path());
    tarn::ForceDirectories(paths.At("HOST"));
    tarn::ForceDirectories(paths.At("LOG"));
  }

  // The entry of mail `number` (named `mail`) of a killed session `session` (its mails by number from
  // 1), deleted by call `call` (0: no CALL line) which deleted the mails of `deleted`, known by its
  // UIDL or by its header; beside: with its BESIDE line.
  static std::string Entry(unsigned long call, const std::vector<std::string>& session, size_t number, bool byUidl,
                           const std::vector<std::string>& deleted, bool beside = true) {
    const std::string mail = session[number - 1];
    std::string lines = "MAIL     : " + std::to_string(number) + (byUidl ? " U - " + mail : " P - " + PseudoOf(HeaderName(mail))) + "\r\n";
    if (call != 0) lines += "CALL     : " + std::to_string(call) + "\r\n";
    lines += "HEADER   : " + std::string(kDate) + "\t" + PseudoOf(HeaderName(mail)) + "\r\n";
    if (beside) {
      const auto isDeleted = [&](const std::string& m) {
        for (const std::string& d : deleted)
          if (d == m) return true;
        return false;
      };
      // The nearest mails the call kept below and above.
      TBeside b;
      size_t older = number - 1, newer = number + 1;
      while (older >= 1 && isDeleted(session[older - 1])) --older;
      while (newer <= session.size() && isDeleted(session[newer - 1])) ++newer;
      if (older == 0) {
        b.DownUidl = b.DownHeader = TBeside::kNone;
      } else {
        b.DownUidl = UidlIdentityHash(session[older - 1]);
        b.DownHeader = HeaderHashOf(HeaderName(session[older - 1]));
      }
      if (newer <= session.size()) {
        b.UpUidl = UidlIdentityHash(session[newer - 1]);
        b.UpHeader = HeaderHashOf(HeaderName(session[newer - 1]));
      }
      for (const std::string& other : session)
        if (other != mail && !isDeleted(other) && HeaderName(other) == HeaderName(mail)) b.Kept |= TBeside::kKeptHeader;
      lines += "BESIDE   : " + BesideText(b) + "\r\n";
    }
    for (const std::string& line : Record(mail)) lines += "RECORD   : " + line + "\r\n";
    return lines;
  }

  // The subjects of the deletion log's records, top down.
  std::vector<std::string> Records() const {
    std::vector<std::string> left;
    for (const std::string& line : inMemory)
      if (line.rfind("Subject: ", 0) == 0) left.push_back(line.substr(9));
    return left;
  }

  // The next session on a server that holds `mailbox` (by number from 1): it looks the file up with
  // the UIDL listing (byUidlListing) or without, then its scan walks the mailbox from the newest mail
  // down, meeting each mail by its UIDL (scanByUidl) and by its header, and its call ends with every
  // verdict standing.
  void NextSession(const std::vector<std::string>& mailbox, bool byUidlListing, bool scanByUidl) {
    TUnsettledDeletions unsettled(
        [&](const TUnsettledDeletions::TSettle& settle) { SettleUnsettledDeletions(paths, 0, inMemory, settle); },
        [&](const std::function<void(const TUnsettledMail&)>& mail) { ForEachUnsettledMail(paths, 0, mail); });
    TLookUpMailbox box;
    box.Count = static_cast<long>(mailbox.size());
    box.Listed = [&] { return byUidlListing; };
    box.UidlAt = [&](long n, std::string& uidl) {
      if (!byUidlListing) return false;
      uidl = mailbox[static_cast<size_t>(n - 1)];
      return true;
    };
    unsettled.LookUp(
        [&](const TUnsettledMail& m) {
          if (!byUidlListing || !m.ByUidl) return TMailOnServer::Unknown;
          for (const std::string& there : mailbox)
            if (there == m.Identifier) return TMailOnServer::There;
          return TMailOnServer::Gone;
        },
        true, box);
    for (long n = static_cast<long>(mailbox.size()); n >= 1; --n) {
      const std::string& mail = mailbox[static_cast<size_t>(n - 1)];
      bool met = scanByUidl && unsettled.MeetByUidl(n, mail, false);
      unsettled.MeetByHeader(n, kDate, PseudoOf(HeaderName(mail)), scanByUidl, met);
    }
    unsettled.SettleNotMet(!scanByUidl);
    unsettled.ForgetMet([](long) { return true; });
  }

  tarn::test::TempDir dir;
  TAppPaths paths;
  std::vector<std::string> inMemory;
};

// A killed session deleted spam; at the next session a mail of the same identity is on the server.
// Where the killed call's QUIT took effect the mail is another one (sent again under the same UIDL or
// with the same header, or a twin the killed session kept), and every record stays; where it did not
// (the controls), a mail stands where the deleted one stood among the same neighbours, and every
// deletion of that call is taken back, also one whose own place tells nothing.
TEST_F(KilledVerdict, AMailOfTheSameIdentityIsTheDeletedOneOnlyWhereTheCallsQuitDidNotTakeEffect) {
  struct Case {
    const char* name;
    std::vector<std::string> session;  // the killed session's mailbox
    std::vector<std::string> deleted;  // the mails its call deleted
    bool byUidl;                       // the killed call knew the mails by their UIDL
    std::vector<std::string> next;     // the next session's mailbox
    bool listing, scanByUidl;          // the next session's look-up has the listing; its scan names by UIDL
    std::vector<std::string> records;  // the deletion log's records after the next session
  } cases[] = {
      {"by UIDL, resent under the same UIDL, look-up by the listing", {"g1", "s2", "g3", "s4"}, {"s2", "s4"}, true,
       {"g1", "g3", "s2"}, true, true, {"s2", "s4"}},
      {"by UIDL, control: QUIT not carried out", {"g1", "s2", "g3", "s4"}, {"s2", "s4"}, true,
       {"g1", "s2", "g3", "s4"}, true, true, {}},
      {"by UIDL, resent, met by the scan without a listing", {"g1", "s2", "g3", "s4"}, {"s2", "s4"}, true,
       {"g1", "g3", "s2"}, false, true, {"s2", "s4"}},
      {"by UIDL, control without a listing", {"g1", "s2", "g3", "s4"}, {"s2", "s4"}, true,
       {"g1", "s2", "g3", "s4"}, false, true, {}},
      {"by UIDL, control: another client removed a mail below", {"g1", "g2", "s3", "g4", "s5"}, {"s3", "s5"}, true,
       {"g2", "s3", "g4", "s5"}, true, true, {}},
      {"by header, resent with the same header", {"g1", "s2", "g3", "s4"}, {"s2", "s4"}, false,
       {"g1", "g3", "s2#again"}, false, false, {"s2", "s4"}},
      {"by header, control: QUIT not carried out, resent beside", {"g1", "s2", "g3", "s4"}, {"s2", "s4"}, false,
       {"g1", "s2", "g3", "s4", "s2#again"}, false, false, {}},
      {"by header, a twin the killed session kept", {"g1", "t#1", "t#2", "g4"}, {"t#2"}, false,
       {"g1", "t#1", "g4"}, false, false, {"t#2"}},
      // A twin the killed session kept tells nothing: the control cannot tell either, and the
      // record stays (the mail is judged and deleted again).
      {"by header, control of the kept twin", {"g1", "t#1", "t#2", "g4"}, {"t#2"}, false,
       {"g1", "t#1", "t#2", "g4"}, false, false, {"t#2"}},
      {"by header, the kept twin at the deleted one's number, a third arriving", {"g1", "t#1", "t#2"}, {"t#1"},
       false, {"g1", "t#2", "t#3"}, false, false, {"t#1"}},
      {"mixed: known by UIDL, met by header, a twin kept for the next chunk", {"g1", "t#1", "t#2", "g4", "s5", "g6"},
       {"t#2", "s5"}, true, {"g1", "t#1", "g4", "g6"}, false, false, {"s5", "t#2"}},
      {"mixed: control", {"g1", "t#1", "t#2", "g4", "s5", "g6"}, {"t#2", "s5"}, true,
       {"g1", "t#1", "t#2", "g4", "s5", "g6"}, false, false, {}},
      // The newest mails: right above the same older neighbour tells.
      {"the newest mails, QUIT not carried out", {"g1", "s2", "s3"}, {"s2", "s3"}, true, {"g1", "s2", "s3"}, true,
       true, {}},
      {"the newest mail by header, QUIT not carried out, new mail above", {"g1", "g2", "s3"}, {"s3"}, false,
       {"g1", "g2", "s3", "n4"}, false, false, {}},
      {"the newest mail, another client removed an older one", {"g1", "g2", "s3"}, {"s3"}, true, {"g2", "s3"},
       true, true, {}},
      {"the newest mail, QUIT carried out, resent under its UIDL after new mail", {"g1", "s2"}, {"s2"}, true,
       {"g1", "n3", "s2"}, true, true, {"s2"}},
      {"the oldest mail, QUIT not carried out, seen by its header", {"s1", "g2"}, {"s1"}, false, {"s1", "g2"},
       false, false, {}},
      // The neighbours are the nearest mails the call kept: another client removed a mail the call
      // deleted next to the one that tells.
      {"the newest two, QUIT not carried out, another client removed the lower", {"g1", "s2", "s3"}, {"s2", "s3"},
       true, {"g1", "s3", "n4"}, true, true, {"s2"}},
      {"by header, the newest two, another client removed the lower", {"g1", "s2", "s3"}, {"s2", "s3"}, false,
       {"g1", "s3", "n4"}, false, false, {"s2"}},
      {"between kept mails, another client removed the upper", {"g1", "s2", "s3", "g4"}, {"s2", "s3"}, true,
       {"g1", "s2", "g4"}, true, true, {"s3"}},
      {"a run of three, another client removed the mail the call kept below it", {"g1", "g2", "s3", "s4", "s5"},
       {"s3", "s4", "s5"}, true, {"g1", "s3", "s4", "s5"}, true, true, {}},
      {"by header, two copies deleted, QUIT carried out, two copies again side by side elsewhere",
       {"g1", "t#1", "t#2", "g4"}, {"t#1", "t#2"}, false, {"g1", "g4", "n5", "t#3", "t#4", "n6"}, false, false,
       {"t#1", "t#2"}},
      {"between kept mails, QUIT carried out, a copy under a new identity", {"g1", "s2", "s3", "g4"}, {"s2", "s3"},
       true, {"g1", "g4", "n5"}, true, true, {"s2", "s3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file;
    inMemory.clear();
    for (size_t n = 1; n <= c.session.size(); ++n)
      for (const std::string& d : c.deleted)
        if (d == c.session[n - 1]) {
          file += Entry(1, c.session, n, c.byUidl, c.deleted);
          const std::vector<std::string> record = Record(d);
          inMemory.insert(inMemory.begin(), record.begin(), record.end());
        }
    tarn::test::WriteFile(UnsettledDeletionsPath(paths, 0), file);
    tarn::SaveLines(paths.Log01(), inMemory);
    NextSession(c.next, c.listing, c.scanByUidl);
    std::vector<std::string> records = Records();
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, c.records);
    EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
  }
}

// An earlier version wrote no CALL line: the entries of two killed calls that deleted the same spam
// (the first call's QUIT did not take effect, the second met the spam and deleted it again) are
// told apart by their runs, and the mails met take back the entries of both calls, by header and by
// UIDL: no record stays of mails still on the server. Mails the scan never met keep theirs.
TEST_F(KilledVerdict, EntriesWithoutCallLinesAreToldApartByTheirRuns) {
  const std::vector<std::string> session = {"g1", "s2", "g3", "s4"};
  for (const bool byUidl : {false, true}) {
    SCOPED_TRACE(byUidl ? "by UIDL" : "by header");
    const std::string file = Entry(0, session, 2, byUidl, {}, false) + Entry(0, session, 4, byUidl, {}, false) +
                             Entry(0, session, 2, byUidl, {}, false) + Entry(0, session, 4, byUidl, {}, false);
    tarn::test::WriteFile(UnsettledDeletionsPath(paths, 0), file);
    inMemory.clear();
    for (const char* mail : {"s4", "s2", "s4", "s2"}) {
      const std::vector<std::string> record = Record(mail);
      inMemory.insert(inMemory.end(), record.begin(), record.end());
    }
    tarn::SaveLines(paths.Log01(), inMemory);
    NextSession(session, false, byUidl);
    EXPECT_EQ(Records(), std::vector<std::string>{});
    EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
  }
  // The runs as read: a number that does not go on the way the run goes, or a UIDL again, starts
  // another; a falling run (the oldest mail first) is one call too.
  tarn::test::WriteFile(UnsettledDeletionsPath(paths, 0),
                        "MAIL     : 2 U - a\r\nMAIL     : 4 U - b\r\nMAIL     : 2 U - a\r\nMAIL     : 4 U - b\r\n"
                        "MAIL     : 6 U - c\r\nMAIL     : 6 U - d\r\nMAIL     : 9 U - e\r\nMAIL     : 7 U - f\r\n"
                        "MAIL     : 8 U - g\r\nMAIL     : 9 U - e\r\nCALL     : 3\r\n");
  std::vector<unsigned long> runs;
  ForEachUnsettledMail(paths, 0, [&](const TUnsettledMail& m) { runs.push_back(m.Call != 0 ? 100 + m.Call : m.Run); });
  EXPECT_EQ(runs, (std::vector<unsigned long>{1, 1, 2, 2, 2, 3, 3, 4, 4, 103}));
  // The direction is the account's: a call of one entry followed by the next call's lower number is
  // two calls, and where the server numbers the newest mail 1 the numbers fall.
  tarn::test::WriteFile(UnsettledDeletionsPath(paths, 0),
                        "MAIL     : 5 U - a\r\nMAIL     : 3 U - b\r\nMAIL     : 4 U - c\r\n");
  for (const bool newestFirst : {false, true}) {
    runs.clear();
    ForEachUnsettledMail(paths, 0, [&](const TUnsettledMail& m) { runs.push_back(m.Run); }, newestFirst);
    EXPECT_EQ(runs, newestFirst ? (std::vector<unsigned long>{1, 1, 2}) : (std::vector<unsigned long>{1, 2, 2}));
  }
}

// A BESIDE line is read as written, and an entry rewritten keeps it; one that cannot be read is
// passed over (the entry tells nothing).
TEST_F(KilledVerdict, TheBesideLineIsKeptAsWritten) {
  TBeside b;
  b.DownUidl = TBeside::kNone;
  b.DownHeader = HeaderHashOf("x");
  b.UpUidl = UidlIdentityHash("u");
  const std::string text = BesideText(b);
  TBeside read;
  ASSERT_TRUE(ParseBeside(text, read));
  EXPECT_EQ(read, b);
  for (const char* bad : {"", "- - -", "0 0 0 x", "- - - 0123", "- - - 0000000000000001", "- - - - X"})
    EXPECT_FALSE(ParseBeside(bad, read)) << bad;
  // The identities a kept twin shares; the line of four values a version before wrote, which names
  // the very next mails.
  b.Kept = TBeside::kKeptHeader;
  ASSERT_TRUE(ParseBeside(BesideText(b), read));
  EXPECT_EQ(read, b);
  EXPECT_EQ(BesideText(b), text.substr(0, text.size() - 1) + "H");
  ASSERT_TRUE(ParseBeside(text.substr(0, text.size() - 2), read));
  EXPECT_FALSE(read.Nearest);
  EXPECT_EQ(BesideText(read), text.substr(0, text.size() - 2));
  b.Kept = 0;
  tarn::test::WriteFile(UnsettledDeletionsPath(paths, 0), "MAIL     : 2 U - a\r\nBESIDE   : " + text +
                                                              "\r\nMAIL     : 3 U - b\r\nBESIDE   : nonsense\r\n");
  SettleUnsettledDeletions(paths, 0, inMemory,
                           [](const TUnsettledMail& m) { return m.Identifier == "b" ? TEntrySettle::KeepAsMade : TEntrySettle::Leave; });
  std::vector<TBeside> besides;
  ForEachUnsettledMail(paths, 0, [&](const TUnsettledMail& m) { besides.push_back(m.Beside); });
  EXPECT_EQ(besides, std::vector<TBeside>{b});
}

}  // namespace verdict

}  // namespace
