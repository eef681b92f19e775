#include "check/indivlog.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include "app/checkstate.h"
#include "check/partner.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tests/support/notafile.h"
#include "tests/support/tempdir.h"

using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

class IndividualLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCheckRunState();
    paths.SetProgramDir(dir.Path());
    tarn::ForceDirectories(paths.At("LOG"));
    tarn::ClockHooks hooks;
    hooks.sleepMs = [](uint32_t) {};
    tarn::SetClockHooks(hooks);
  }
  void TearDown() override {
    tarn::ResetClockHooks();
    tarn::SetFileFaultHook(nullptr);
  }
  TIndividualLogInfo Info(const std::string& id, const std::string& subject = "Hello, & bye", int bodyLines = 3) {
    TIndividualLogInfo i;
    i.Reason = "削除理由 ： 件名拒否リストに該当（未承諾広告）";
    i.AccountLabel = "Work <pop.x.jp>";
    i.SizeText = "1KB";
    i.Identifier = id;
    i.HeaderText = "From: Sato <s@x.jp>\r\nSubject: " + subject + "\r\nX-TRN-POP3Engine: 0.77\r\n";
    i.HasBody = bodyLines > 0;
    for (int n = 1; n <= bodyLines; ++n) i.BodyText += "line" + std::to_string(n) + (n < bodyLines ? "\r\n" : "");
    return i;
  }
  std::string Put(bool kept, int n, const TIndividualLogInfo& info) {
    std::string path = IndividualLogCandidate(paths, "2024/01/05 09:30:00", kept, n);
    WriteFile(path, BuildIndividualLog(info));
    return path;
  }

  TempDir dir;
  TAppPaths paths;
};

void SetAge(const std::string& path, int64_t now, int64_t ageSeconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(now - ageSeconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST_F(IndividualLogTest, LayoutOfDeletedAndKeptLogs) {
  TIndividualLogInfo i = Info("UID-1");
  i.Reason = "削除理由 ： 本文拒否リストに該当（spam）\r\n\r\nコメント ： 宣伝\n";  // an empty line would end the block
  i.Multipart = true;
  i.SizeText = "1,205KB";
  i.AttachmentNames = "\"a.zip\",\"b.txt\"";
  i.HeaderText = "From: a\nSubject: b\nX-TRN-POP3Engine: 0.77\n";
  i.BodyText = "x\ny";
  EXPECT_EQ(BuildIndividualLog(i),
            "削除理由 ： 本文拒否リストに該当（spam）\r\n"
            "コメント ： 宣伝\r\n"
            "アカウント ： Work <pop.x.jp>\r\n"
            "サイズ ： * 1,205KB\r\n"
            "添付ファイル名 ： \"a.zip\",\"b.txt\"\r\n"
            "識別情報 ： UID-1\r\n"
            "\r\n"
            "From: a\r\nSubject: b\r\nX-TRN-POP3Engine: 0.77\r\n\r\n"
            "x\r\ny\r\n");
  // A single-part mail shows no attachment line; without a body nothing follows the header.
  i.Multipart = false;
  i.HasBody = false;
  i.Reason = kNoReasonKeepText;
  EXPECT_EQ(BuildIndividualLog(i),
            "新着理由 ： 削除条件に該当しない\r\n"
            "アカウント ： Work <pop.x.jp>\r\n"
            "サイズ ： 1,205KB\r\n"
            "識別情報 ： UID-1\r\n"
            "\r\n"
            "From: a\r\nSubject: b\r\nX-TRN-POP3Engine: 0.77\r\n\r\n");
}

TEST_F(IndividualLogTest, NamesComeFromTheMailsDateAndNeverReplaceAFile) {
  struct Case {
    const char* date;
    bool kept;
    const char* first;
  } cases[] = {
      {"2024/01/05 09:30:00", false, "LOG/202401/05093000.TXT"},
      {"2024/01/05 09:30:00", true, "LOG/888888/20240105093000.TXT"},
      {"-2024/01/05 09:30:00", false, "LOG/202401/05093000.TXT"},  // a derived date names it the same
      {"0000/00/00 00:00:00", false, "LOG/000000/00000000.TXT"},
      {"0000/00/00 00:00:00", true, "LOG/888888/00000000000000.TXT"},
      {"../../etc/passwd", false, "LOG/000000/00000000.TXT"},  // nothing but digits reaches a name
  };
  for (const auto& c : cases) {
    std::string path = ChooseIndividualLogPath(paths, c.date, c.kept);
    EXPECT_EQ(path, dir.File(c.first)) << c.date;
    EXPECT_TRUE(tarn::DirectoryExists(tarn::DirName(path)));
  }
  // The second mail of the same second takes .001, then .002.
  WriteFile(dir.File("LOG/202401/05093000.TXT"), "x");
  EXPECT_EQ(ChooseIndividualLogPath(paths, "2024/01/05 09:30:00", false), dir.File("LOG/202401/05093000.001"));
  WriteFile(dir.File("LOG/202401/05093000.001"), "x");
  EXPECT_EQ(ChooseIndividualLogPath(paths, "2024/01/05 09:30:00", false), dir.File("LOG/202401/05093000.002"));

  // An earlier partner copy of the same name (left by a failed call) is never replaced: the kept
  // mail takes the next name free in both folders.
  TempDir partner;
  WriteFile(partner.File("20240105093000.000"), "earlier");
  std::string kept = ChooseIndividualLogPath(paths, "2024/01/05 09:30:00", true, partner.Path());
  EXPECT_EQ(kept, dir.File("LOG/888888/20240105093000.001"));
  EXPECT_EQ(tarn::PartnerExportName(kept), "20240105093000.001");
  EXPECT_EQ(tarn::PartnerExportName(dir.File("LOG/888888/20240105093000.TXT")), "20240105093000.000");

  // Every name of that second taken: no file rather than an overwrite.
  for (int n = 0; n <= 999; ++n) WriteFile(IndividualLogCandidate(paths, "2024/02/01 00:00:00", false, n), "");
  EXPECT_EQ(ChooseIndividualLogPath(paths, "2024/02/01 00:00:00", false), "");
}

TEST_F(IndividualLogTest, FailedSaveOfAKeptLogMovesTheFolderAsideOnce) {
  const std::string deleted = ChooseIndividualLogPath(paths, "2024/01/05 09:30:00", false);
  ASSERT_TRUE(WriteDeletedMailLog(deleted, "d"));
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "write"; });
  EXPECT_FALSE(WriteDeletedMailLog(deleted + "x", "d"));
  tarn::SetFileFaultHook(nullptr);

  WriteFile(dir.File("LOG/888888/19990101000000.TXT"), "old");
  WriteFile(dir.File("LOG/888001"), "a plain file in the way");
  ASSERT_TRUE(tarn::CreateDir(dir.File("LOG/888000")));
  const std::string kept = ChooseIndividualLogPath(paths, "2024/01/05 09:30:00", true);
  int failures = 1;
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "write" && p == kept && failures-- > 0; });
  ASSERT_TRUE(WriteKeptMailLog(paths, kept, "k"));
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(dir.File("LOG/888002/19990101000000.TXT")), "old");
  EXPECT_EQ(ReadFile(kept), "k");
  EXPECT_EQ(tarn::ListFiles(dir.File("LOG/888888")), std::vector<std::string>{"20240105093000.TXT"});
  EXPECT_EQ(CheckRunState().CallFiles, (std::vector<std::string>{deleted, kept}));

  // Every rotated name taken: no rotation and no second save.
  for (int n = 888003; n <= 888887; ++n) ASSERT_TRUE(tarn::CreateDir(dir.File("LOG/" + std::to_string(n))));
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "write"; });
  EXPECT_FALSE(RotateNewMailFolder(paths));
  EXPECT_FALSE(WriteKeptMailLog(paths, kept + "2", "k"));
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(CheckRunState().CallFiles.size(), 2u);
  EXPECT_TRUE(tarn::FileExists(kept));
}

TEST_F(IndividualLogTest, PreviewTakesTenBodyLines) {
  struct Case {
    std::string text, preview;
  } cases[] = {
      {BuildIndividualLog(Info("U", "s", 10)), "line1\nline2\nline3\nline4\nline5\nline6\nline7\nline8\nline9\nline10\n_"},
      {BuildIndividualLog(Info("U", "s", 12)), "line1\nline2\nline3\nline4\nline5\nline6\nline7\nline8\nline9\nline10\n..."},
      {BuildIndividualLog(Info("U", "s", 0)), ""},
      // A plain mail: the body follows the first empty line.
      {"From: a\r\nSubject: b\r\n\r\nhello\r\n\r\nworld", "hello\n\nworld\n_"},
      {"", ""},
  };
  for (const auto& c : cases) {
    WriteFile(dir.File("m.txt"), c.text);
    EXPECT_EQ(ReadMailPreview(dir.File("m.txt")), c.preview);
    EXPECT_EQ(MailPreviewText(), c.preview);
  }
  EXPECT_EQ(ReadMailPreview(dir.File("none")), "");
  // A log that claims a terabyte behind its body (sparse): its head alone is read, for the preview
  // and for the look-up of a menu's entry.
  Ttrnmain form(paths);
  THeadlessFileOpener opener;
  THeadlessCheckHost host;
  const std::string log = Put(true, 0, Info("UID-1", "Hello, & bye", 12));
  ASSERT_EQ(::truncate(log.c_str(), off_t{1} << 40), 0);
  EXPECT_EQ(tarn::test::InChild([&] {
              return ReadMailPreview(log) == cases[1].preview &&
                             FindIndividualLog(form, "2024/01/05 09:30:00　1KB　Sato <s@x.jp>　Hello; && bye", true,
                                               "UID-1", false, opener, host)
                         ? 0
                         : 1;
            }),
            0)
      << "-1: it ran out of memory or time";
}

TEST_F(IndividualLogTest, LookupFromAMenuCaption) {
  Ttrnmain form(paths);
  THeadlessFileOpener opener;
  THeadlessCheckHost host;
  const std::string caption = "2024/01/05 09:30:00　1KB　Sato <s@x.jp>　Hello; && bye";
  const std::string txt = Put(true, 0, Info("UID-1"));
  const std::string n1 = Put(true, 1, Info("UID-2"));
  Put(false, 0, Info(""));  // a deleted mail's log without an identifier line matches on its texts

  EXPECT_TRUE(FindIndividualLog(form, caption, true, "UID-1", true, opener, host));
  EXPECT_TRUE(FindIndividualLog(form, caption, true, "UID-2", true, opener, host));
  EXPECT_EQ(opener.Calls, (std::vector<std::string>{"assoc " + txt, "editor " + n1}));
  EXPECT_FALSE(FindIndividualLog(form, caption, true, "UID-3", true, opener, host));
  EXPECT_TRUE(FindIndividualLog(form, caption, false, "any", true, opener, host));
  // A caption cut short with " ..." still matches; another sender does not.
  EXPECT_TRUE(FindIndividualLog(form, "2024/01/05 09:30:00　1KB　Sato <s@x.jp>　Hel ...", true, "UID-1", false, opener, host));
  EXPECT_EQ(MailPreviewText(), "line1\nline2\nline3\n_");
  EXPECT_FALSE(FindIndividualLog(form, "2024/01/05 09:30:00　1KB　Suzuki　Hello; && bye", true, "UID-1", false, opener, host));
  // No date, or no "KB　" marker: nothing is found.
  EXPECT_FALSE(FindIndividualLog(form, "1KB　Sato <s@x.jp>　Hello; && bye", true, "UID-1", true, opener, host));
  EXPECT_FALSE(FindIndividualLog(form, "2024/01/05 09:30:00 Sato <s@x.jp>", true, "UID-1", true, opener, host));
  // The administrator check refused: found, nothing opened.
  opener.Calls.clear();
  host.AdminPasswordAccepted = false;
  EXPECT_TRUE(FindIndividualLog(form, caption, true, "UID-1", true, opener, host));
  EXPECT_TRUE(opener.Calls.empty());
  host.AdminPasswordAccepted = true;
  // The search stops at the first missing name, even when later numbered files exist.
  tarn::RemoveFile(txt);
  EXPECT_FALSE(FindIndividualLog(form, caption, true, "UID-2", true, opener, host));
  // Sender plus subject shorter than five bytes: only the identifier decides.
  Put(true, 0, Info("UID-9", ""));
  ResetSettings();
  EXPECT_TRUE(FindIndividualLog(form, "2024/01/05 09:30:00　1KB　x", true, "UID-9", true, opener, host));
}

TEST(IndividualLogPurge, DeletesOldLogsAndEmptiedFolders) {
  TempDir dir;
  const std::string log = dir.File("LOG");
  const int64_t now = 1704447000;
  struct Entry {
    const char* path;
    int64_t age;
    bool stays;
  } entries[] = {
      {"202312/01093000.TXT", 3 * 86400 + 60, false},   // 3 days and a minute: goes
      {"202312/01093000.001", 3 * 86400 + 60, false},
      {"202311/01093000.txt", 3 * 86400 + 60, false},   // the month folder empties and goes
      {"202401/02093000.TXT", 3 * 86400, true},         // exactly 3 days: stays
      {"202401/notes.txt", 30 * 86400, true},           // not a log name
      {"202401/sub/01093000.TXT", 30 * 86400, true},    // below a month folder: not searched
      {"888888/20231201093000.TXT", 30 * 86400, false}, // LOG\888888 stays though empty
      {"888000/20231201093000.002", 30 * 86400, false},  // a rotated folder goes once empty
      {"000000/00000000.TXT", 30 * 86400, false},
      {"999999/20231201093000.TXT", 30 * 86400, true},  // the user's own copies
      {"DEBUG/DEBUG01.TXT", 30 * 86400, true},
      {"20231/01093000.TXT", 30 * 86400, true},         // five digits: not a log folder
      {"LOG01.TXT", 30 * 86400, true},                  // files directly in LOG
      {"202401/32000000.TXT", 30 * 86400, true},        // beyond the day range of a month folder
  };
  for (const auto& e : entries) {
    WriteFile(log + "/" + e.path, "x");
    SetAge(log + "/" + e.path, now, e.age);
  }
  WriteFile(log + "/202401/03093000.TXT", "read-only");
  SetAge(log + "/202401/03093000.TXT", now, 30 * 86400);
  chmod((log + "/202401/03093000.TXT").c_str(), 0444);

  PurgeOldIndividualLogs(log + "/", now, 0);  // off
  for (const auto& e : entries) EXPECT_TRUE(tarn::FileExists(log + "/" + e.path)) << e.path;

  PurgeOldIndividualLogs(log + "/", now, 3);
  for (const auto& e : entries) EXPECT_EQ(tarn::FileExists(log + "/" + e.path), e.stays) << e.path;
  EXPECT_TRUE(tarn::FileExists(log + "/202401/03093000.TXT"));
  EXPECT_FALSE(tarn::DirectoryExists(log + "/202311"));
  EXPECT_FALSE(tarn::DirectoryExists(log + "/888000"));
  EXPECT_TRUE(tarn::DirectoryExists(log + "/888888"));
  EXPECT_TRUE(tarn::DirectoryExists(log + "/000000"));
  EXPECT_TRUE(tarn::DirectoryExists(log + "/202401/sub"));
}
