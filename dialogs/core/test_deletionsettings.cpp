// The deletion settings without windows: the size check and the keys of the two pickers.
#include "dialogs/core/deletionsettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fileio.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"

namespace {

// Each test gets its own program folder and reset Settings. TearDown also clears the fault hook,
// in case an assertion fails between setting and clearing it.
class PickerKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths.SetProgramDir(dir.Path());
    ResetSettings();
  }
  void TearDown() override {
    tarn::SetFileFaultHook(nullptr);
    ResetSettings();
  }
  tarn::test::TempDir dir;
  TAppPaths paths;
};

// Only whole numbers from 1 to 10240 pass; zero, values over the limit, letters, an empty text,
// negatives and decimals all get the same error message.
TEST(DeletionFields, MailSizeFrom1To10240) {
  for (const char* bad : {"0", "10241", "abc", "", "-5", "1.5"}) {
    const auto refusal = RefuseDeletionFields(bad);
    ASSERT_TRUE(refusal) << bad;
    EXPECT_EQ(refusal->Text, kMailSizeMessage);
    EXPECT_EQ(refusal->Icon, TMessageIcon::Error);
  }
  for (const char* good : {"1", "100", "10240"}) EXPECT_FALSE(RefuseDeletionFields(good)) << good;
}

// Key CHK_nn maps to index nn-1, so CHK_17 is index 16 and on[1] becomes CHK_02. A missing key
// reads as off, and a write stores every key from CHK_01 to CHK_21, including the off ones.
TEST_F(PickerKeysTest, CharsetSwitchesReadMissingAsOffAndWriteAll21) {
  // Written straight to the file before the first read, so the read must pick it up.
  SettingsIni(paths).WriteString("CHARSET", "CHK_17", "1");  // a hidden box's value set by hand
  auto on = ReadCharsetSwitches(paths);
  for (int i = 0; i < kCharsetSwitches; ++i) EXPECT_EQ(on[i], i == 16) << i;
  on[1] = true;
  EXPECT_FALSE(WriteCharsetSwitches(paths, on));
  const tarn::IniFile ini = SettingsIni(paths);
  EXPECT_EQ(ini.ReadString("CHARSET", "CHK_01"), "0");
  EXPECT_EQ(ini.ReadString("CHARSET", "CHK_02"), "1");
  EXPECT_EQ(ini.ReadString("CHARSET", "CHK_17"), "1");
  EXPECT_EQ(ini.ReadString("CHARSET", "CHK_21"), "0");
  EXPECT_EQ(ReadCharsetSwitches(paths), on);
}

// The full-width colon becomes ":", and half-width blanks are dropped. Full-width blanks stay, and
// an empty text stays empty.
TEST_F(PickerKeysTest, RequiredAddressesCleanedIntoFileAndMemory) {
  struct Row {
    const char *typed, *stored;
  };
  for (const Row& r : std::vector<Row>{{"a@x.jp ： b@y.jp", "a@x.jp:b@y.jp"},
                                       {" a@x.jp : b@y.jp ", "a@x.jp:b@y.jp"},
                                       {"表：あ", "表:あ"},
                                       {"全角　空白", "全角　空白"},  // only half-width blanks go
                                       {"", ""}})
    EXPECT_EQ(CleanRequiredAddresses(r.typed), r.stored) << r.typed;
  // Whole characters only: a character ending in 0x81 followed by "F" is not "：" (0x81 0x46).
  EXPECT_EQ(CleanRequiredAddresses("\x88\x81\x46"), "\x88\x81\x46");

  SettingsIni(paths).WriteString("HOST_A", "ToGenMeado", "me@example.jp");
  // Slot 9 lives in section HOST_A, and its label shows "a".
  auto rows = ReadRequiredAddresses(paths);
  EXPECT_EQ(rows[9], "me@example.jp");
  // Reading also loads the value into Settings().
  EXPECT_EQ(Settings().Host[9].ToGenMeado, "me@example.jp");
  EXPECT_EQ(AddressRowLabel(0), "アカウント No.1");
  EXPECT_EQ(AddressRowLabel(9), "アカウント No.a");

  rows[0] = "a@x.jp ： b@y.jp";
  // The write cleans the text before storing it in the file and in memory. Other rows keep their
  // values.
  EXPECT_FALSE(WriteRequiredAddresses(paths, rows));
  EXPECT_EQ(SettingsIni(paths).ReadString("HOST_1", "ToGenMeado"), "a@x.jp:b@y.jp");
  EXPECT_EQ(Settings().Host[0].ToGenMeado, "a@x.jp:b@y.jp");
  EXPECT_EQ(Settings().Host[9].ToGenMeado, "me@example.jp");

  // A refused write: told, and that row stays as before in file and memory.
  rows[0] = "c@z.jp";
  // With every write failing, row 0 keeps its earlier value in both the file and memory, and the
  // failure names HOST_1 ToGenMeado.
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "write"; });
  const auto failure = WriteRequiredAddresses(paths, rows);
  tarn::SetFileFaultHook(nullptr);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Text, "設定の書き込みに失敗しました。\nHOST_1 ToGenMeado");
  EXPECT_EQ(Settings().Host[0].ToGenMeado, "a@x.jp:b@y.jp");
  EXPECT_EQ(SettingsIni(paths).ReadString("HOST_1", "ToGenMeado"), "a@x.jp:b@y.jp");
}

}  // namespace
