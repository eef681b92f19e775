// The basic settings without windows: the checks of the close in the dialog's order, the numbers
// stored, the three-state boxes and the hour picker's keys.
#include "dialogs/core/basicsettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fileio.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"

namespace {

// Refusal text for the check interval when RefuseBasicFields is given the bound 3, as every call
// in the table below does.
constexpr const char kInterval3[] = "メールチェックの間隔は 0 （自動チェックしない） か 3 ～ 1440 min の間で指定して下さい。";
// Appended only when the typed interval is below the bound: the rows "2" and "-1" expect it, while
// "1441" and the unreadable "x" get kInterval3 alone.
constexpr const char kExtra[] = "\nなお、チェック間隔の最小値に関する要望はご遠慮願います。（理由はヘルプを参照）";

// Each row sets one field on an otherwise default TBasicFields and checks it with the bound 3. The
// nullptr rows pass, so the default values of the other fields must pass the check too.
TEST(BasicFields, EachFieldInOrderWithItsRange) {
  struct Row {
    // A pointer to member lets one loop write whichever string field the row names.
    std::string TBasicFields::*field;
    const char* text;
    const char* refusal;  // nullptr: passes
  };
  const char* kLog = "ログサイズの制限値は 50 ～ 2500 KB の間で指定して下さい。";
  const char* kTimeOut = "タイムアウト時間は 20 ～ 600 秒の間で指定して下さい。";
  const char* kBLines = "本文チェック時の本文受信行数は 0 （全文）か 10 ～ 5000 行の間で指定して下さい。";
  const char* kSess = "セッション毎の最大処理件数は 0 （無指定）か 10 ～ 1000 件の間で指定して下さい。";
  // Built once, before the table, so the c_str() pointers kept in the rows stay valid for the
  // whole loop.
  const std::string withExtra = std::string(kInterval3) + kExtra;
  for (const Row& r : std::vector<Row>{
           {&TBasicFields::MailCheckCnt, "0", nullptr},
           {&TBasicFields::MailCheckCnt, "3", nullptr},
           {&TBasicFields::MailCheckCnt, "1440", nullptr},
           {&TBasicFields::MailCheckCnt, "2", withExtra.c_str()},
           {&TBasicFields::MailCheckCnt, "-1", withExtra.c_str()},
           {&TBasicFields::MailCheckCnt, "1441", kInterval3},
           {&TBasicFields::MailCheckCnt, "x", kInterval3},
           {&TBasicFields::MailStartUp, "121", "自動チェックの遅延時間は 0 ～ 120 sec の間で指定して下さい。"},
           {&TBasicFields::LogSize, "40", kLog},
           {&TBasicFields::LogSize, "2501", kLog},
           {&TBasicFields::TimeOut, "19", kTimeOut},
           {&TBasicFields::TimeOut, "600", nullptr},
           {&TBasicFields::RetryCnt, "0", "エラー発生時のリトライ回数は 1 ～ 3 回の間で指定して下さい。"},
           {&TBasicFields::HLines, "5001", "ヘッダー受信時の本文受信行数は 0 ～ 5000 行の間で指定して下さい。"},
           {&TBasicFields::BLines, "5", kBLines},
           {&TBasicFields::BLines, "-1", kBLines},
           {&TBasicFields::BLines, "0", nullptr},
           {&TBasicFields::BLines, "10", nullptr},
           {&TBasicFields::SessCnt, "9", kSess},
           {&TBasicFields::SessCnt, "1001", kSess},
           {&TBasicFields::SessCnt, "10", nullptr},
           {&TBasicFields::SessCnt, "0", nullptr},
       }) {
    // A fresh TBasicFields for each row, so a bad value from an earlier row cannot be the one
    // refused.
    TBasicFields f;
    f.*r.field = r.text;
    // The bound is passed in rather than read from settings; the last block of this test shows
    // that it moves the lower limit.
    const auto refusal = RefuseBasicFields(f, 3);
    if (!r.refusal) {
      // gtest streams the message only when the expectation fails, so refusal->Text is read only
      // when refusal holds a value.
      EXPECT_FALSE(refusal) << r.text << ": " << refusal->Text;
      continue;
    }
    // ASSERT ends the row before Text, Icon and Caption are read from an empty result.
    ASSERT_TRUE(refusal) << r.text;
    EXPECT_EQ(refusal->Text, r.refusal) << r.text;
    EXPECT_EQ(refusal->Icon, TMessageIcon::Error);
    EXPECT_EQ(refusal->Caption, "Tarnwick");
  }

  // The bound is CHKTIME_MIN; the first bad field in the dialog's order is named.
  TBasicFields f;
  // An interval of 1 is below the bound 3 used in the table, yet it passes with the bound 1.
  f.MailCheckCnt = "1";
  EXPECT_FALSE(RefuseBasicFields(f, 1));
  f.SessCnt = "9";
  f.TimeOut = "19";
  // SessCnt "9" is out of range too, but the TimeOut message is the one returned.
  EXPECT_EQ(RefuseBasicFields(f, 1)->Text, kTimeOut);
}

// B_LINES is stored as the larger of HLines and BLines, except that BLines 0 (whole body) stays 0.
// For example 100/50 stores 100, 100/0 stores 0, 100/200 stores 200 and 0/10 stores 10.
TEST(BasicFields, BodyLinesStoredAtLeastTheHeaderLines) {
  // Settings() is global, so it is reset before and after to keep earlier and later tests from
  // seeing these stores.
  ResetSettings();
  struct Row {
    const char *h, *b;
    int stored;
  };
  for (const Row& r : std::vector<Row>{{"100", "50", 100}, {"100", "0", 0}, {"100", "200", 200}, {"0", "10", 10}}) {
    TBasicFields f;
    f.HLines = r.h;
    f.BLines = r.b;
    // A TimeOut is given so the check below shows that StoreBasicNumbers writes fields other than
    // B_LINES as well.
    f.TimeOut = "45";
    StoreBasicNumbers(f);
    EXPECT_EQ(Settings().Mail.B_LINES, r.stored) << r.h << " " << r.b;
    EXPECT_EQ(Settings().Debug.TIME_OUT, 45);
  }
  ResetSettings();
}

// The two flags map to one three-state box: both set gives Checked, neither gives Unchecked, and a
// mixed pair gives Grayed. Storing Grayed yields 1 and 0, so the pair false/true comes back as
// 1/0.
TEST(BasicFields, ThreeStateBoxes) {
  struct Row {
    bool body, body2;
    TCheckState state;
    uint8_t storedBody, storedBody2;
  };
  for (const Row& r : std::vector<Row>{{true, true, TCheckState::Checked, 1, 1},
                                       {true, false, TCheckState::Grayed, 1, 0},
                                       {false, true, TCheckState::Grayed, 1, 0},
                                       {false, false, TCheckState::Unchecked, 0, 0}}) {
    EXPECT_EQ(BodyLogState(r.body, r.body2), r.state) << r.body << r.body2;
    // Preset to 9 so a store that skipped either output would show.
    uint8_t b = 9, b2 = 9;
    StoreBodyLogState(r.state, b, b2);
    EXPECT_EQ(b, r.storedBody);
    EXPECT_EQ(b2, r.storedBody2);
  }
  // Tidy values 0, 1 and 2 survive the trip through a check state and back.
  for (int v : {0, 1, 2}) EXPECT_EQ(ListTidyValue(ListTidyState(v)), v);
  // A value outside 0 to 2, here 7, is shown as Grayed.
  EXPECT_EQ(ListTidyState(7), TCheckState::Grayed);
}

// On a program folder without the keys, hours 0 to 7 and 23 read as on. A write stores a "1" or
// "0" key for every hour, and a failed write is reported with the section and key.
TEST(CheckHours, MissingKeysShowTheNightAndWritesAreWhole) {
  tarn::test::TempDir dir;
  TAppPaths paths;
  paths.SetProgramDir(dir.Path());
  const auto shown = ReadCheckHours(paths);
  // With no settings file at all, every hour takes its default.
  for (int h = 0; h < kCheckHours; ++h) EXPECT_EQ(shown[h], h <= 7 || h == 23) << h;

  std::array<bool, kCheckHours> on{};
  on[9] = on[17] = true;
  // An empty result means the write succeeded.
  EXPECT_FALSE(WriteCheckHours(paths, on));
  const tarn::IniFile ini = SettingsIni(paths);
  for (int h = 0; h < kCheckHours; ++h) {
    char key[8];
    // The key has two digits; for example hour 9 gives "CHK_09".
    std::snprintf(key, sizeof key, "CHK_%02d", h);
    EXPECT_EQ(ini.ReadString("MCJISET", key), h == 9 || h == 17 ? "1" : "0") << key;
  }
  // Reading back what was written returns exactly the same array.
  EXPECT_EQ(ReadCheckHours(paths), on);

  // The hook makes every write fail. It is cleared before the ASSERT so that a failed assertion
  // cannot leave it set for the tests that follow.
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "write"; });
  const auto failure = WriteCheckHours(paths, shown);
  tarn::SetFileFaultHook(nullptr);
  ASSERT_TRUE(failure);
  // The text names CHK_00, the first key of the write.
  EXPECT_EQ(failure->Text, "設定の書き込みに失敗しました。\nMCJISET CHK_00");
}

}  // namespace
