#include "check/seenlist.h"

#include <gtest/gtest.h>

#include <functional>

#include "check/partner.h"
#include "tests/support/tempdir.h"

using tarn::ReadStatus;
using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

TEST(SeenMailEntry, SummaryHasFixedColumnsAndReadsBack) {
  struct Case {
    bool multipart;
    long long size;
    std::string date, from, subject, expected;
  } cases[] = {
      {false, 1234, "2006/01/02 03:04:05", "a@b.jp", "hi", "       1234 2006/01/02 03:04:05,\ta@b.jp,\thi"},
      {true, 1234, "2006/01/02 03:04:05", "a@b.jp", "hi", "*      1234 2006/01/02 03:04:05,\ta@b.jp,\thi"},
      // A date taken from Received: is stored without its "-" mark; no date at all as zeros.
      {false, 7, "-2006/01/02 03:04:05", "", "", "          7 2006/01/02 03:04:05,\t,\t"},
      {false, 7, "", "x", "y", "          7 0000/00/00 00:00:00,\tx,\ty"},
      // A line break decoded out of a hostile Subject must not split the record in two.
      {false, 1, "2006/01/02 03:04:05", "x", std::string("a\r\nb\0c", 6), "          1 2006/01/02 03:04:05,\tx,\ta  b c"},
      {false, 4294967295LL, "2006/01/02 03:04:05", "x", "y", " 4294967295 2006/01/02 03:04:05,\tx,\ty"},
  };
  for (const auto& c : cases) {
    std::string line = TSeenMailEntry::FormatSummary(c.multipart, c.size, c.date, c.from, c.subject);
    EXPECT_EQ(line, c.expected);
    TSeenSummary s;
    ASSERT_TRUE(ParseSeenSummary(line, s));
    EXPECT_EQ(s.Multipart, c.multipart);
    EXPECT_EQ(s.Size, c.size);
    EXPECT_EQ(s.Date, line.substr(12, 19));
  }
  TSeenSummary s;
  ASSERT_TRUE(ParseSeenSummary("       1234 2006/01/02 03:04:05,\tSato <s@x.jp>,\tRe: a,\tb", s));
  EXPECT_EQ(s.From, "Sato <s@x.jp>");
  EXPECT_EQ(s.Subject, "Re: a,\tb");  // split at the first separator only
  ASSERT_TRUE(ParseSeenSummary("       1234 2006/01/02 03:04:05, old, layout", s));  // ", " of older files
  EXPECT_EQ(s.From, "old");
  ASSERT_TRUE(ParseSeenSummary("          0 2006/01/02 03:04:05,\tnothing", s));
  EXPECT_EQ(s.Subject, "unknown");
  EXPECT_FALSE(ParseSeenSummary("short", s));
}

TEST(SeenMailList, KnownTestsCarryOverAndDeletion) {
  const TSeenMailList stored({"        100 2024/01/05 09:30:00,\ta,\t1", "U3",
                              "        200 2024/01/05 09:00:00,\tb,\t2", "U2",
                              "        300 2024/01/04 08:00:00,\tc,\t3", "1A2B3C4D-5E6F7A8B: <id@x>",
                              "odd"});
  EXPECT_EQ(stored.RecordCount(), 3u);  // a last odd line belongs to no record
  EXPECT_EQ(stored.FindById("U2"), 1);
  EXPECT_EQ(stored.FindById("u2"), -1);
  EXPECT_EQ(stored.FindByDateAndId("2024/01/04 08:00:00", "1A2B3C4D-5E6F7A8B: <id@x>"), 2);
  EXPECT_EQ(stored.FindByDateAndId("2024/01/05 09:00:00", "1A2B3C4D-5E6F7A8B: <id@x>"), -1);
  EXPECT_EQ(stored.Tails()[2], "2024/01/05 09:00:00,\tb,\t2");
  EXPECT_EQ(stored.Tails()[3], "U2");

  // Three new mails above a known one, then the stored records after it.
  TSeenMailList fresh;
  fresh.Append(TSeenMailEntry::Make(false, 10, "2024/01/06 10:00:00", "n", "s", "U4"));
  fresh.AppendRecords(stored, 0, 1);
  EXPECT_EQ(fresh.Lines().size(), 6u);
  EXPECT_EQ(fresh.Lines()[5], "U2");

  // A deleted mail leaves the list by its date and either identifier.
  EXPECT_FALSE(fresh.RemoveDeleted("2024/01/05 09:30:00", "U2", "P"));  // date of U3, id of U2
  EXPECT_TRUE(fresh.RemoveDeleted("2024/01/05 09:30:00", "X", "U3"));
  EXPECT_EQ(fresh.Lines(), (std::vector<std::string>{fresh.Lines()[0], "U4", stored.Lines()[2], "U2"}));
}

// The identifier index answers as a walk from the top does, through every change of the list: the
// first of two records with one identifier wins, removals move the records below up, and after an
// unpaired last line an appended record pairs with it.
TEST(SeenMailList, FindByIdFollowsEveryChange) {
  auto walk = [](const TSeenMailList& list, const std::string& id) {
    for (size_t i = 0; i < list.RecordCount(); ++i)
      if (list.Lines()[2 * i + 1] == id) return static_cast<long>(i);
    return -1L;
  };
  const std::string d1 = "        100 2024/01/05 09:30:00,\ta,\t1", d2 = "        200 2024/01/05 09:00:00,\tb,\t2";
  const std::vector<std::string> ids = {"A", "B", "C", "odd", d1, d2, ""};
  TempDir dir;
  const std::string path = dir.File("HOST01.LOG");
  WriteFile(path, d2 + "\r\nC\r\n" + d1 + "\r\nC\r\n");
  const std::function<void(TSeenMailList&)> steps[] = {
      [](TSeenMailList&) {},
      [&](TSeenMailList& l) { l.Append({d2, "B"}); },
      [&](TSeenMailList& l) { l.Append({d1, "C"}); },
      [&](TSeenMailList& l) { l.RemoveDeleted("2024/01/05 09:30:00", "A", "-"); },  // the first "A"
      [&](TSeenMailList& l) { l.RemoveDeleted("2024/01/05 09:00:00", "-", "B"); },
      [&](TSeenMailList& l) { l.Clear(); },
      [&](TSeenMailList& l) { l.Append({d1, "A"}); },
      [&](TSeenMailList& l) { ASSERT_EQ(LoadSeenMailList(path, l), ReadStatus::Ok); },
      [&](TSeenMailList& l) { l.AppendRecords(TSeenMailList({d1, "B", d2, "A"}), 0, 1); },
  };
  for (std::vector<std::string> lines : {std::vector<std::string>{d1, "A", d2, "B", d1, "A"},
                                         std::vector<std::string>{d1, "A", "odd"}}) {
    TSeenMailList list(lines);
    for (size_t k = 0; k < std::size(steps); ++k) {
      steps[k](list);
      for (const std::string& id : ids) EXPECT_EQ(list.FindById(id), walk(list, id)) << lines.size() << " step " << k << " " << id;
    }
  }
  TSeenMailList odd({d1, "A", "odd"});
  EXPECT_EQ(odd.FindById("A"), 0);
  odd.Append({d2, "B"});  // "odd" and the summary make record 1; "B" is the unpaired line now
  EXPECT_EQ(odd.FindById(d2), 1);
  EXPECT_EQ(odd.FindById("B"), -1);
}

TEST(SeenMailList, SaveNeverReplacesAnUnreadableListAndKeepsItWholeOnFailure) {
  TempDir dir;
  const std::string path = dir.File("HOST01.LOG");
  WriteFile(path, "        100 2024/01/05 09:30:00,\ta,\t1\r\nU1\r\n");
  const std::string old = ReadFile(path);
  TSeenMailList fresh;

  EXPECT_EQ(SaveSeenMailList(path, fresh, ReadStatus::Ok), TSeenSaveResult::Unchanged);
  fresh.Append(TSeenMailEntry::Make(true, 5, "2024/01/06 10:00:00", "f", "s", "U2"));

  tarn::SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "read" && p == path; });
  TSeenMailList stored;
  ASSERT_EQ(LoadSeenMailList(path, stored), ReadStatus::Error);
  EXPECT_TRUE(stored.Empty());
  EXPECT_EQ(SaveSeenMailList(path, fresh, ReadStatus::Error), TSeenSaveResult::Refused);
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "write" && p == path; });
  EXPECT_EQ(SaveSeenMailList(path, fresh, ReadStatus::Ok), TSeenSaveResult::Failed);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(path), old);

  EXPECT_EQ(SaveSeenMailList(path, fresh, ReadStatus::Ok), TSeenSaveResult::Written);
  EXPECT_EQ(ReadFile(path), "*         5 2024/01/06 10:00:00,\tf,\ts\r\nU2\r\n");
  ASSERT_EQ(LoadSeenMailList(path, stored), ReadStatus::Ok);
  EXPECT_EQ(stored.Lines(), fresh.Lines());
  EXPECT_EQ(LoadSeenMailList(dir.File("none"), stored), ReadStatus::Missing);
  ASSERT_TRUE(WriteEmptySeenMailList(path));
  EXPECT_EQ(ReadFile(path), "");
}

TEST(SeenMailList, OlderLayoutsAreConvertedInPlace) {
  struct Case {
    std::vector<std::string> in, out;
    bool changed;
  } cases[] = {
      // No size field and one line per mail: both conversions.
      {{"2006/01/02 03:04:05,\ta,\t1", "2006/01/01 00:00:00,\tb,\t2"},
       {"          0 2006/01/02 03:04:05,\ta,\t1", "#", "          0 2006/01/01 00:00:00,\tb,\t2", "#"}, true},
      // An empty first line has no size field either.
      {{"", "2006/01/01 00:00:00,\tb,\t2"}, {"          0 ", "#", "          0 2006/01/01 00:00:00,\tb,\t2", "#"}, true},
      // One record of one line.
      {{"*        12 2006/01/02 03:04:05,\ta,\t1"}, {"*        12 2006/01/02 03:04:05,\ta,\t1", "#"}, true},
      // The current layout stays.
      {{"         12 2006/01/02 03:04:05,\ta,\t1", "UIDL-1"}, {"         12 2006/01/02 03:04:05,\ta,\t1", "UIDL-1"}, false},
      {{}, {}, false},
  };
  for (auto& c : cases) {
    std::vector<std::string> lines = c.in;
    EXPECT_EQ(ConvertOldSeenMailLayout(lines), c.changed);
    EXPECT_EQ(lines, c.out);
  }
  TempDir dir;
  WriteFile(dir.File("HOST02.LOG"), "2006/01/02 03:04:05,\ta,\t1\r\n");
  EXPECT_TRUE(ConvertOldSeenMailFile(dir.File("HOST02.LOG")));
  EXPECT_EQ(ReadFile(dir.File("HOST02.LOG")), "          0 2006/01/02 03:04:05,\ta,\t1\r\n#\r\n");
  EXPECT_TRUE(ConvertOldSeenMailFile(dir.File("none")));

  // The file is judged by its first lines only: whatever its line breaks, NULs and length, it ends
  // as the conversion of all its lines leaves it.
  const std::string current = "         12 2006/01/02 03:04:05,\ta,\t1";
  const std::string oneLine = "*        12 2006/01/02 03:04:05,\ta,\t1";
  for (const std::string& text : std::vector<std::string>{current + "\nU1\n" + current + "\nU2\n", current + "\rU1\r\n" + current,
                                  oneLine + "\r\n" + oneLine + "\r\n" + oneLine + "\r\n", oneLine,
                                  oneLine + "\r\n", std::string("\0", 1) + "2006/01/02,\ta\r\n",
                                  std::string("2006/01/02,\ta\r\n\r\n\r\n\r\nx\r\n"), std::string("\r\n\r\n")}) {
    SCOPED_TRACE(text);
    WriteFile(dir.File("HOST03.LOG"), text);
    std::vector<std::string> expected;
    ASSERT_EQ(tarn::LoadLines(dir.File("HOST03.LOG"), expected), tarn::ReadStatus::Ok);
    const bool changed = ConvertOldSeenMailLayout(expected);
    EXPECT_TRUE(ConvertOldSeenMailFile(dir.File("HOST03.LOG")));
    EXPECT_EQ(ReadFile(dir.File("HOST03.LOG")), changed ? tarn::JoinLines(expected) : text);
  }
}

TEST(SeenMailList, PartnerRequestsDropWholeRecords) {
  TempDir dir;
  const std::string path = dir.File("HOST01.LOG");
  WriteFile(path, "s1\r\nU1\r\ns2\r\nU2 \r\ns3\r\nU3\r\nodd\r\n");
  std::string req = tarn::PartnerRequestText({"U1", "U2", "", "U3"});
  tarn::SetFileFaultHook([&](std::string_view op, const std::string&) { return op == "read"; });
  EXPECT_FALSE(DropRequestedSeenRecords(path, req));
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(path), "s1\r\nU1\r\ns2\r\nU2 \r\ns3\r\nU3\r\nodd\r\n");
  ASSERT_TRUE(DropRequestedSeenRecords(path, req));
  EXPECT_EQ(ReadFile(path), "s2\r\nU2 \r\n");  // a trailing blank is another UIDL
  EXPECT_TRUE(DropRequestedSeenRecords(dir.File("none"), req));
  EXPECT_FALSE(tarn::FileExists(dir.File("none")));
}
