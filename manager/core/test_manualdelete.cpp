// The manual deletion window's rows, files and texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "manager/core/logs_fixture.h"
#include "manager/core/manualdelete.h"
#include "tests/support/notafile.h"
#include "settings/mailfields.h"
#include "settings/regexwrap.h"

namespace {

using managertest::LogFolder;
using tarn::test::ReadFile;
using tarn::test::WriteFile;

const std::string kSummary = " " + std::string("      1205") + " 2024/01/15 10:30:00,\tf@example.com,\tHello";

class SeenLists : public LogFolder {
 protected:
  void SetUp() override {
    LogFolder::SetUp();
    tarn::CreateDir(dir.File("HOST"));
  }
  std::string Host(int i) const { return paths.HostLog(i); }
};

// The older layouts are converted by the landed converter; the current one stays byte for byte.
TEST_F(SeenLists, MigrationsOfTheOlderLayouts) {
  struct Case {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"one line per mail gets an id line", kSummary + "\r\n", kSummary + "\r\n#\r\n"},
      {"a bare date gets the size field", "2024/01/15 10:30:00,\tf,\ts\r\nuidl\r\n",
       "          0 2024/01/15 10:30:00,\tf,\ts\r\n          0 uidl\r\n"},
      {"an empty first line counts as the bare layout", "\r\n" + kSummary + "\r\nuidl\r\n",
       "          0 \r\n          0 " + kSummary + "\r\n          0 uidl\r\n"},
      {"the current layout stays", kSummary + "\r\nuidl\r\n", kSummary + "\r\nuidl\r\n"},
  };
  for (const Case& c : cases) {
    WriteFile(Host(0), c.before);
    MigrateSeenMailLists(paths);
    EXPECT_EQ(ReadFile(Host(0)), c.after) << c.name;
  }
}

TEST(DeleteRows, FieldsOfTheRecords) {
  struct Case {
    std::string summary, date, size, from, subject, digits;
  } cases[] = {
      {" " + std::string("       500") + " 2024/01/15 10:30:00,\tf@example.com,\tHello", "2024/01/15 10:30:00", "1KB",
       "f@example.com", "Hello", "500"},
      {" " + std::string("         0") + " 2024/01/15 10:30:00, a, b", "2024/01/15 10:30:00", "", "a", "b", "0"},
      {"*" + std::string("         0") + " 2024/01/15 10:30:00 no separator", "2024/01/15 10:30:00", "* ", "unknown",
       "unknown", "0"},
      {"*" + std::string("   1234567") + " 2024/01/15 10:30:00,\tx,\ty", "2024/01/15 10:30:00", "* 1,205KB", "x", "y",
       "1234567"},
  };
  for (const Case& c : cases) {
    std::vector<TDeleteRow> rows = DeleteRowsOf({c.summary, "id-1"});
    ASSERT_EQ(rows.size(), 1u) << c.summary;
    EXPECT_EQ(rows[0].Number, 1);
    EXPECT_EQ(rows[0].Date, c.date);
    EXPECT_EQ(rows[0].SizeText, c.size) << c.summary;
    EXPECT_EQ(rows[0].From, c.from);
    EXPECT_EQ(rows[0].Subject, c.subject);
    EXPECT_EQ(rows[0].Size, c.digits);
    EXPECT_EQ(rows[0].Id, "id-1");
    EXPECT_EQ(rows[0].To, "-");
  }
}

// Empty lines go from the file at once; a lone last line is never a row and survives the pruning
// of the marked rows.
TEST_F(SeenLists, LoadingAndPruning) {
  WriteFile(Host(2), kSummary + "\r\n\r\n\r\nA\r\n" + kSummary + "\r\nB\r\n" + kSummary + "\r\nC\r\nlone\r\n");
  std::vector<TDeleteRow> rows;
  ASSERT_EQ(LoadDeleteRows(Host(2), rows), tarn::ReadStatus::Ok);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].Id, "B");
  EXPECT_EQ(ReadFile(Host(2)), kSummary + "\r\nA\r\n" + kSummary + "\r\nB\r\n" + kSummary + "\r\nC\r\nlone\r\n");

  rows[0].Date = kDeletedMark;
  rows[2].Date = kNotFoundMark;
  TDeleteRow beyond = rows[1];
  beyond.Number = 9;
  beyond.Date = kDeletedMark;
  rows.push_back(beyond);
  ASSERT_TRUE(PruneSeenMailList(Host(2), rows));
  EXPECT_EQ(ReadFile(Host(2)), kSummary + "\r\nB\r\nlone\r\n");
}

// The list was rewritten after the window loaded it: a record goes only where the row's number
// still holds the row's record (an old layout's "#" identifier alone tells nothing).
TEST_F(SeenLists, PruningLeavesRecordsThatAreNoLongerTheRows) {
  const std::string older = " " + std::string("       700") + " 2024/01/14 09:00:00,\tg@example.com,\tOld";
  const std::string newer = " " + std::string("       800") + " 2024/01/16 08:00:00,\th@example.com,\tNew";
  WriteFile(Host(1), kSummary + "\r\nA\r\n" + older + "\r\n#\r\n" + kSummary + "\r\nC\r\n");
  std::vector<TDeleteRow> rows;
  ASSERT_EQ(LoadDeleteRows(Host(1), rows), tarn::ReadStatus::Ok);
  for (TDeleteRow& row : rows) row.Date = kDeletedMark;
  const std::string rewritten = newer + "\r\nN\r\n" + newer + "\r\n#\r\n" + kSummary + "\r\nC\r\n";
  WriteFile(Host(1), rewritten);
  ASSERT_TRUE(PruneSeenMailList(Host(1), rows));
  EXPECT_EQ(ReadFile(Host(1)), newer + "\r\nN\r\n" + newer + "\r\n#\r\n");
}

TEST_F(SeenLists, AListThatCannotBeReadIsNeverRewritten) {
  tarn::CreateDir(Host(4));  // a folder where the list should be: it cannot be read
  std::vector<TDeleteRow> rows = DeleteRowsOf({kSummary, "A"});
  rows[0].Date = kDeletedMark;
  EXPECT_EQ(LoadDeleteRows(Host(4), rows), tarn::ReadStatus::Error);
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(PruneSeenMailList(Host(4), DeleteRowsOf({kSummary, "A"})));
}

// The pending-deletion file: a fifth field "0" keeps an untick and is left out for a tick (a program
// of the four-field form still reads the ticked entries); a line of another form goes, and a NUL
// spoils its own line only, not the lines after it.
TEST_F(SeenLists, PendingDeletionEntriesAndTheirTicks) {
  const std::string path = paths.At(kPendingDeletionsFile);
  const std::vector<TPendingDeletion> entries{{0, "2024/01/15 10:30:00", "a", "LOG\\x.TXT", true},
                                              {9, "2024/01/15 10:30:01", "b", "", false}};
  ASSERT_TRUE(SavePendingDeletions(path, entries));
  EXPECT_EQ(ReadFile(path), "01\t2024/01/15 10:30:00\ta\tLOG\\x.TXT\r\n10\t2024/01/15 10:30:01\tb\t\t0\r\n");
  std::vector<TPendingDeletion> read;
  ASSERT_EQ(LoadPendingDeletions(path, read), tarn::ReadStatus::Ok);
  EXPECT_EQ(read, entries);

  using namespace std::string_literals;
  const struct {
    std::string line;
    bool read, ticked;
  } cases[] = {{"01\td\ti\tl", true, true},      {"01\td\ti\tl\t1", true, true}, {"01\td\ti\tl\t0", true, false},
               {"01\td\0\ti\tl"s, false, false}, {"01\td\ti\tl\t2", false, false}, {"01\td\ti\tl\t0\t0", false, false},
               {"01\td\ti", false, false},       {"02\td\ti\tl\0"s, false, false}, {"03\td\ti\tl", true, true}};
  std::string text;
  std::vector<TPendingDeletion> expected;
  for (const auto& c : cases) {
    text += c.line + "\r\n";
    if (c.read) expected.push_back({c.line[1] - '1', "d", "i", "l", c.ticked});
  }
  WriteFile(path, text);
  ASSERT_EQ(LoadPendingDeletions(path, read), tarn::ReadStatus::Ok);
  EXPECT_EQ(read, expected);
}

// A file past its bound is damage (a damaged 100 MB file once took most of a GiB and seconds before
// the window showed): it is read no further than a byte past the bound, whatever size it claims, and
// the caller learns why. At the bound it is read. Anything but a file in its place (a link to
// /dev/zero claims a size of 0 and never ends) is unreadable at once, and stays as it is.
TEST_F(SeenLists, APendingDeletionFilePastItsBoundIsNotRead) {
  const std::string path = paths.At(kPendingDeletionsFile);
  const std::string entry = "01\t2024/01/15 10:30:00\ta\t\r\n";
  const std::string atBound = entry + std::string(static_cast<size_t>(kPendingDeletionsMaxBytes) - entry.size() - 2, 'x') + "\r\n";
  const struct {
    const char* name;
    std::string text;
    long long size;  // grown to this (sparse) when larger than the text
    bool read;
  } cases[] = {{"at the bound", atBound, 0, true},
               {"a byte past it", atBound + "x", 0, false},
               {"100 MB", entry, 100LL << 20, false}};
  for (const auto& c : cases) {
    WriteFile(path, c.text);
    if (c.size > 0) {
      ASSERT_EQ(::truncate(path.c_str(), c.size), 0) << c.name;
    }
    const long long size = tarn::FileSize(path);
    int reads = 0;
    tarn::SetFileFaultHook([&](std::string_view op, const std::string& p) {
      if (op == "read" && p == path) ++reads;
      return false;
    });
    std::vector<TPendingDeletion> read;
    bool tooLarge = true;
    EXPECT_EQ(LoadPendingDeletions(path, read, &tooLarge), c.read ? tarn::ReadStatus::Ok : tarn::ReadStatus::Error) << c.name;
    tarn::SetFileFaultHook(nullptr);
    EXPECT_EQ(tooLarge, !c.read) << c.name;
    EXPECT_EQ(read.size(), c.read ? 1u : 0u) << c.name;
    EXPECT_EQ(reads, 1) << c.name;
    EXPECT_EQ(tarn::FileSize(path), size) << c.name;
  }
  tarn::RemoveFile(path);
  for (const auto kind : tarn::test::kNotAFiles) {
    tarn::test::PlantNotAFile(path, kind);
    EXPECT_EQ(tarn::test::InChild([&] {
                std::vector<TPendingDeletion> read;
                bool tooLarge = true;
                return LoadPendingDeletions(path, read, &tooLarge) == tarn::ReadStatus::Error && !tooLarge ? 0 : 1;
              }),
              0)
        << tarn::test::NotAFileName(kind) << " (-1: it waited)";
    EXPECT_TRUE(tarn::test::StillPlanted(path, kind)) << tarn::test::NotAFileName(kind);
    tarn::test::RemoveNotAFile(path, kind);
  }
}

TEST(DeleteTexts, TabCaptions) {
  EXPECT_EQ(DeleteTabCaption(0, "", "pop.example.jp"), "1. pop.example.jp");
  EXPECT_EQ(DeleteTabCaption(9, "Work", "pop.example.jp"), "a. Work");
  EXPECT_EQ(DeleteTabCaption(2, "Old", "=pop.example.jp"), "3. =Old");
  EXPECT_EQ(DeleteTabCaption(2, "Old", "＝pop.example.jp"), "3. ＝Old");
  EXPECT_EQ(DeleteCountPanelText("3. =Old", 4), "=Old の件数 ： 4 件");
  EXPECT_EQ(DeleteCandidatePanelText(1, 7), "削除候補 ： 1 / 7 件");
  EXPECT_EQ(DeleteSavePanelText(false, true), "保存機能 ： ヘッダーON");
}

TEST(DeleteTexts, SenderItems) {
  const TSenderItems d = SenderItemsOf("User <user12@mail3.example>");
  EXPECT_EQ(d.Address, "user12@mail3.example");
  EXPECT_EQ(d.AddressWild, "user??@mail?.example");
  EXPECT_EQ(d.Domain, "@mail3.example");
  EXPECT_EQ(d.DomainWild, "@mail?.example");
  // The four "＆削除対象に指定" forms register the same text as their plain twins.
  for (const std::string& a : {d.Address, d.AddressWild, d.Domain, d.DomainWild}) {
    EXPECT_EQ(RegisteredTextOf(a + kDenyAndTickItemSuffix), a);
    EXPECT_EQ(RegisteredTextOf(a + kDenyItemSuffix), a);
  }
  EXPECT_EQ(RegisteredTextOf("%%" + d.Address + kAllowItemSuffix), "%%user12@mail3.example");
  const TSenderItems plain = SenderItemsOf("a@example.jp");
  EXPECT_EQ(plain.AddressWild, "");
  EXPECT_EQ(plain.DomainWild, "");
  EXPECT_EQ(SenderItemsOf("unknown").Address, "");
}

TEST(DeleteTexts, ClipboardOfTheKeys) {
  TDeleteRow row = DeleteRowsOf({" " + std::string("       500") + " 2024/01/15 10:30:00,\t\"Doe, J\" <j@x.jp>,\t=SUM(1)", "u"})[0];
  const std::string heading = "\"No.\",\"日付\",\"サイズ\",\"差出人\",\"件名\",\"受取人\",\"返信先\",\"エラー返信先\",\"許可\"\r\n";
  EXPECT_EQ(DeleteRowsClipboardText({&row}, 'C', false),
            heading + "\"1\",\"2024/01/15 10:30:00\",\"1KB\",\"Doe J <j@x.jp>\",\"=SUM(1)\",\"-\",\"-\",\"-\",\"-\"\r\n");
  EXPECT_EQ(DeleteRowsClipboardText({&row}, 'Q', false),
            heading + "\"1\",\"2024/01/15 10:30:00\",\"1KB\",\"Doe J <j@x.jp>\",\"'=SUM(1)\",\"-\",\"-\",\"-\",\"-\"\r\n");
  EXPECT_EQ(DeleteRowsClipboardText({&row}, 'Q', true),
            "No.,日付,サイズ,差出人,件名,受取人,返信先,エラー返信先,許可\r\n1,2024/01/15 10:30:00,1KB,Doe J <j@x.jp>,'=SUM(1),-,-,-,-\r\n");
  EXPECT_EQ(DeleteRowsClipboardText({&row, &row}, 'S', false), "=SUM(1)\r\n=SUM(1)\r\n");
  EXPECT_EQ(DeleteRowsClipboardText({&row}, 'D', false), "");
}

TEST(DeleteRows, ColumnSort) {
  std::vector<TDeleteRow> rows = DeleteRowsOf({"*      2048 2024/01/15 10:30:00,\ta,\tb", "1", " " + std::string("       900") + " 2024/01/16 10:30:00,\tc,\td", "2",
                                               " " + std::string("     10240") + " 2024/01/14 10:30:00,\te,\tf", "3"});
  auto numbers = [&] {
    std::vector<int> n;
    for (const TDeleteRow& r : rows) n.push_back(r.Number);
    return n;
  };
  int numberTag = 0, sizeTag = 0;
  SortDeleteRows(rows, 0, numberTag);
  EXPECT_EQ(numbers(), (std::vector<int>{3, 2, 1}));  // "No." first runs descending
  SortDeleteRows(rows, 0, numberTag);
  EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3}));
  SortDeleteRows(rows, 2, sizeTag);  // "1KB", "* 2KB", "10KB": the multipart mark does not count
  EXPECT_EQ(numbers(), (std::vector<int>{2, 1, 3}));
  SortDeleteRows(rows, 2, sizeTag);
  EXPECT_EQ(numbers(), (std::vector<int>{3, 1, 2}));
}

// The identifier is quoted whole: a UIDL full of pattern characters finds only its own record.
TEST_F(SeenLists, ExtraFieldsFromTheNewMailLog) {
  std::vector<std::string> log = managertest::LogRecordLines("s", ComposeGeneralLogKeyLine(" 1KB", "$$", "", "a.b*"), "h");
  std::vector<std::string> other = managertest::LogRecordLines("s", ComposeGeneralLogKeyLine(" 1KB", "##", "", "aXbb"), "h");
  TDeleteRow row;
  row.Date = "2024/01/15 10:30:00";
  row.Id = "a.b*";
  std::string text;
  for (const auto& l : other) text += l + "\r\n";
  ASSERT_FALSE(RegexMatch(text, ExtraFieldsPattern(row)));
  for (const auto& l : log) text += l + "\r\n";
  ASSERT_TRUE(RegexMatch(text, ExtraFieldsPattern(row)));
  ApplyExtraFields(MailHeaderFields().LastMatch, row);
  EXPECT_EQ(row.To, "t@example.jp");
  EXPECT_EQ(row.ReturnPath, "<r@example.com>");
  EXPECT_EQ(row.Allowed, "yes");
}

}  // namespace
