// The tool dialog without windows: the slot list, the fields of tool and event slots, the refusals
// of Register and Delete and the keys a store writes.
#include "dialogs/core/toolsettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings.h"
#include "tests/support/tempdir.h"

namespace {

constexpr const char kInterval3[] = "ツールの実行間隔は 0 （自動実行しない） か 3 ～ 1440 min の間で指定して下さい。";

// Each row runs through tool slot 4 with checkTimeMin as the shortest allowed interval other than
// 0.
TEST(ToolFields, IntervalsOfAToolSlot) {
  struct Row {
    const char* text;
    int checkTimeMin;
    bool passes;
  };
  // "1" passes with a minimum of 1 but fails with minimums of 2 and 3. "1441" exceeds the limit,
  // and text such as "5m" or "" is not a whole number.
  for (const Row& r : std::vector<Row>{{"0", 3, true},
                                       {"3", 3, true},
                                       {"1440", 3, true},
                                       {"1", 1, true},
                                       {"1441", 3, false},
                                       {"-1", 3, false},
                                       {"1", 3, false},
                                       {"2", 3, false},
                                       {"1", 2, false},
                                       {"abc", 3, false},
                                       {"", 3, false},
                                       {"5m", 3, false}}) {
    TToolFields f;
    f.Command = "tool";
    f.Interval = r.text;
    // Every refusal of an interval is an Error box with the program caption.
    const auto refusal = RefuseToolFields(4, f, false, r.checkTimeMin);
    EXPECT_EQ(!refusal, r.passes) << r.text << " min " << r.checkTimeMin;
    if (refusal) {
      EXPECT_EQ(refusal->Icon, TMessageIcon::Error);
      EXPECT_EQ(refusal->Caption, "Tarnwick");
      // The message embeds checkTimeMin, so only rows with 3 can be compared against the fixed
      // text.
      if (r.checkTimeMin == 3) {
        EXPECT_EQ(refusal->Text, kInterval3);
      }
    }
    // Deleting checks the interval too (the emptied fields carry "0", so a real delete passes).
    EXPECT_EQ(!RefuseToolFields(4, f, true, r.checkTimeMin), r.passes) << r.text;
  }
}

TEST(ToolFields, RefusalsInOrder) {
  TToolFields f;
  f.Interval = "x";
  // Slot -1 is refused before the fields are looked at, even though the interval "x" is bad too.
  const auto noSlot = RefuseToolFields(-1, f, false, 3);
  ASSERT_TRUE(noSlot);
  EXPECT_EQ(noSlot->Text, "登録番号が指定されていません。");
  EXPECT_EQ(noSlot->Icon, TMessageIcon::Warning);
  // Both a tool slot and event slot 11 need a command. The empty command is refused before the bad
  // interval is read.
  for (int slot : {0, 11}) {
    const auto empty = RefuseToolFields(slot, f, false, 3);
    ASSERT_TRUE(empty) << slot;
    EXPECT_EQ(empty->Text, "ツールが指定されていません。");
    EXPECT_EQ(empty->Icon, TMessageIcon::Warning);
  }
  // An event slot has no interval: "（無効）" is never read as one.
  TToolFields event{"prog", kDisabledField, kDisabledField, false};
  // An event slot returns before the interval is parsed, so the disabled text never fails as a
  // number.
  EXPECT_FALSE(RefuseToolFields(12, event, false, 3));
  // A delete skips the command check, so an empty event slot passes.
  EXPECT_FALSE(RefuseToolFields(12, TToolFields{"", kDisabledField, kDisabledField, false}, true, 3));
}

TEST(ToolSlots, LabelsAndFields) {
  // The functions read the record they are given, so a local TSettings stands apart from the
  // global one.
  ResetSettings();
  TSettings s;
  s.Auto[0] = {"C:/bin/tool.exe", "", 30, 1};
  s.Auto[1] = {"C:/bin/other.exe", "Other", 0, 0};
  s.Auto[9] = {"", "Caption only", 5, 0};
  s.Mail.RunNewMail = "play.sh";
  EXPECT_EQ(ToolSlotLabel(0, s), "1. C:/bin/tool.exe");
  EXPECT_EQ(ToolSlotLabel(1, s), "2. Other");
  // Slot 9 is labelled "a". Its caption alone does not count, because a caption is shown only when
  // a command exists.
  EXPECT_EQ(ToolSlotLabel(9, s), "a. 未登録");
  EXPECT_EQ(ToolSlotLabel(10, s), "♪メール着信時に実行するプログラム");
  EXPECT_EQ(ToolSlotLabel(11, s), "∬常駐アイコンのダブルクリックで実行するプログラム");
  EXPECT_EQ(ToolSlotLabel(12, s), "∈エクスプローラ再起動時に実行するプログラム");
  // AutoExeCnt 30 becomes the text "30", and USE_HIDE 1 becomes true.
  EXPECT_EQ(ToolFieldsOf(0, s), (TToolFields{"C:/bin/tool.exe", "", "30", true}));
  EXPECT_EQ(ToolFieldsOf(10, s), (TToolFields{"play.sh", kDisabledField, kDisabledField, false}));
}

TEST(ToolSlots, StoreWritesTheSlotsKeysOnly) {
  tarn::test::TempDir dir;
  TAppPaths paths;
  paths.SetProgramDir(dir.Path());
  ResetSettings();
  LoadSettings(paths);
  // StoreTool returns no box on success; slot 2 is written to section AUTO_3.
  EXPECT_FALSE(StoreTool(paths, 2, TToolFields{"run.sh --now", "Run", "60", true}));
  EXPECT_FALSE(StoreTool(paths, 11, TToolFields{"dbl.sh", kDisabledField, kDisabledField, false}));
  const tarn::IniFile ini = SettingsIni(paths);
  EXPECT_EQ(ini.ReadString("AUTO_3", "RunAutoExe"), "run.sh --now");
  EXPECT_EQ(ini.ReadString("AUTO_3", "StrAutoExe"), "Run");
  EXPECT_EQ(ini.ReadString("AUTO_3", "AutoExeCnt"), "60");
  EXPECT_EQ(ini.ReadString("AUTO_3", "USE_HIDE"), "1");
  EXPECT_EQ(ini.ReadString("MAIL", "RunDbClick"), "dbl.sh");
  // The store also updates the in-memory record. RunNewMail stays empty because only slot 11's
  // MAIL key was set.
  EXPECT_EQ(Settings().Auto[2].AutoExeCnt, 60);
  EXPECT_EQ(Settings().Mail.RunDbClick, "dbl.sh");
  EXPECT_TRUE(Settings().Mail.RunNewMail.empty());
  ResetSettings();
}

}  // namespace
