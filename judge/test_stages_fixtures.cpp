// End-to-end judging of stored mails: each row of tests/fixtures/judge/cases.tsv decodes a stored
// mail, fills the current-mail record as the quick test's caller does, judges it through both stages
// (and the HTML converter program) on the fixture lists and rule files, and compares the whole
// verdict text with the expected verdict and reason.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/checkstate.h"
#include "judge/headerstage.h"
#include "judge/judge_testkit.h"
#include "judge/quicktest.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/inifile.h"
#include "platform/strutil.h"
#include "pop3/mime.h"

namespace {

const std::string kFixtureDir = std::string(TARN_SOURCE_DIR) + "/tests/fixtures/judge";

struct StoredMailCase {
  int line = 0;
  std::string mail, mode, overrides, verdict, reason;  // UTF-8 as in the table
};

void PrintTo(const StoredMailCase& c, std::ostream* os) { *os << c.mail << " " << c.overrides; }

std::vector<StoredMailCase> LoadCases() {
  std::vector<StoredMailCase> cases;
  std::ifstream in(kFixtureDir + "/cases.tsv");
  std::string row;
  for (int n = 1; std::getline(in, row); ++n) {
    if (row.empty() || row[0] == '#') continue;
    std::vector<std::string> cols;
    std::stringstream ss(row);
    for (std::string col; std::getline(ss, col, '\t');) cols.push_back(col);
    if (cols.size() != 5) {
      ADD_FAILURE() << "cases.tsv line " << n << " has " << cols.size() << " columns";
      continue;
    }
    cases.push_back({n, cols[0], cols[1], cols[2], cols[3], cols[4]});
  }
  return cases;
}

// The built converter program: the build puts it in the build folder (or its tools folder).
std::string BuiltConverter() {
  const char* env = std::getenv("TARN_BUILD_DIR");
  std::string build = env && *env ? env : TARN_BUILD_DIR;
  for (const char* where : {"/HtoX32c.exe", "/tools/HtoX32c.exe"})
    if (tarn::FileExists(build + where)) return build + where;
  return {};
}

std::string Cp932(std::string_view utf8) { return tarn::FromUtf8(utf8); }

class StoredMailTest : public judgetest::JudgeTest, public ::testing::WithParamInterface<StoredMailCase> {
 protected:
  void SetUp() override {
    JudgeTest::SetUp();
    // Real time: the converter program runs as a process of its own.
    tarn::ResetClockHooks();
    ResetCheckRunState();
    ResetJudgeBuiltins();
    for (const char* sub : {"LIST", "PLUS"}) {
      tarn::ForceDirectories(dir.Path() + "/" + sub);
      for (const std::string& name : tarn::ListFiles(kFixtureDir + "/" + sub))
        ASSERT_TRUE(tarn::CopyFileBytes(kFixtureDir + "/" + sub + "/" + name, dir.Path() + "/" + sub + "/" + name,
                                        false));
    }
    converter = BuiltConverter();
    if (!converter.empty()) {
      std::string installed = dir.Path() + "/HtoX32c.exe";
      ASSERT_TRUE(tarn::CopyFileBytes(converter, installed, false));
      ::chmod(installed.c_str(), 0755);
    }
  }
  void TearDown() override {
    FreeListsForJudgeTest();
    ResetCheckRunState();
    JudgeTest::TearDown();
  }

  // tarnwk.ini: base.ini with the row's overrides written over it, then the full reload.
  void ApplySettings(const std::string& overrides) {
    std::string base;
    ASSERT_EQ(tarn::ReadFileBytes(kFixtureDir + "/base.ini", base), tarn::ReadStatus::Ok);
    tarn::test::WriteFile(paths.IniFile(), base);
    if (overrides != "-") {
      tarn::IniFile ini(paths.IniFile());
      std::stringstream ss(overrides);
      for (std::string item; std::getline(ss, item, ';');) {
        size_t dot = item.find('.'), eq = item.find('=');
        ASSERT_TRUE(dot != std::string::npos && eq != std::string::npos && dot < eq) << item;
        ASSERT_TRUE(ini.WriteString(item.substr(0, dot), item.substr(dot + 1, eq - dot - 1), Cp932(item.substr(eq + 1))));
      }
    }
    form->ReadSettings();
  }

  std::string converter;
};

std::string ExpectedText(const StoredMailCase& c) {
  std::string reason = c.reason == "-" ? "" : Cp932(c.reason);
  StrReplaceAll(reason, "\\r\\n", "\r\n");
  std::string head;
  if (c.verdict == "D") head = "テスト結果 ： 〓 \"削除対象\" に該当する\n\n";
  if (c.verdict == "N") head = "テスト結果 ： ♪ \"通知対象\" に該当する\n\n";
  if (c.verdict == "S") head = "テスト結果 ： ‰ \"非通知対象\" に該当する\n\n";
  if (c.verdict == "H") head = "テスト結果 ： ‰ \"非通知対象\" に該当する （html形式）\n\n";
  return head + reason + "\nアカウント ： 1. Main <pop.isp.example>";
}

TEST_P(StoredMailTest, VerdictAndReason) {
  const StoredMailCase& c = GetParam();
  SCOPED_TRACE("cases.tsv line " + std::to_string(c.line) + ": " + c.mail + " " + c.overrides);
  ApplySettings(c.overrides);
  if (Settings().Debug.HTOX_ON && converter.empty()) {
    // A tree without the converter's sources cannot run this row; one with them must have built it.
    if (!tarn::FileExists(std::string(TARN_SOURCE_DIR) + "/tools/htox/main.cpp")) GTEST_SKIP() << "no converter";
    FAIL() << "HtoX32c.exe was not built";
  }
  LoadListsForJudgeTest(paths);

  std::string raw;
  ASSERT_EQ(tarn::ReadFileBytes(kFixtureDir + "/" + c.mail, raw), tarn::ReadStatus::Ok);
  std::string header, body, names;
  DecodeMail(raw, header, body, names, 1);
  StrReplaceEachOnce(names, "\r\n", ",");  // the fetch hands the names on joined by ","

  ResetMailHeaderFields();
  FillMailFieldsForJudgeTest(header, body.size(), static_cast<int>(raw.size()));
  JudgeOutcome().ResetForMail();
  JudgeOutcome().RelayIpTestMode = c.mode == "relay" ? 1 : 0;

  std::string text = RunJudgeTest(*form, 0, header, &body, names);
  EXPECT_EQ(text, ExpectedText(c));
  // The temporary files of the converter exist only during one call.
  EXPECT_FALSE(tarn::FileExists(dir.Path() + "/TEMP/TEMPTRN2.HTM"));
  EXPECT_FALSE(tarn::FileExists(dir.Path() + "/TEMP/TEMPTRN2.TXT"));
}

std::string CaseName(const ::testing::TestParamInfo<StoredMailCase>& info) {
  std::string name = "L" + std::to_string(info.param.line) + "_" + info.param.mail;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StoredMailTest, ::testing::ValuesIn(LoadCases()), CaseName);

}  // namespace
