#include "settings/barsettings.h"

#include <gtest/gtest.h>

#include "platform/fileio.h"
#include "tests/support/tempdir.h"

namespace {

std::string Switches(const TBarSettings& bar) {
  std::string s;
  for (int n = 1; n <= 5; ++n) s += char('0' + bar.CHK[n]);
  return s + char('0' + bar.FS_HIDE);
}

// A missing key reads as the bar's default or the dialog's (blinking and on top on); what the
// dialog writes reads back the same through either.
TEST(BarKeys, DefaultsByReaderAndWhatIsWrittenReadsBack) {
  tarn::test::TempDir dir;
  tarn::IniFile ini(dir.Path() + "/tarnwk.ini");
  EXPECT_EQ(Switches(ReadBarKeys(ini, TBarDefaults::Bar)), "000000");
  EXPECT_EQ(Switches(ReadBarKeys(ini, TBarDefaults::Dialog)), "101000");
  EXPECT_EQ(ReadBarKeys(ini, TBarDefaults::Dialog).TEXT_01, "%d %w %t");
  EXPECT_EQ(ReadBarKeys(ini, TBarDefaults::Bar).TEXT_02, "%n message(s).");

  TBarSettings bar{"%t", "", {0, 0, 1, 0, 0, 0}, 1};
  ASSERT_TRUE(WriteBarKeys(ini, bar));
  ASSERT_TRUE(ini.WriteString("POPUPX", "CHK_04", "2"));  // any value but 0 is on
  for (TBarDefaults defaults : {TBarDefaults::Bar, TBarDefaults::Dialog}) {
    const TBarSettings read = ReadBarKeys(ini, defaults);
    EXPECT_EQ(Switches(read), "010101");
    EXPECT_EQ(read.TEXT_01, "%t");
    EXPECT_EQ(read.TEXT_02, "");
  }

  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "write"; });
  EXPECT_FALSE(WriteBarKeys(ini, TBarSettings{"other", "", {}, 0}));
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadBarKeys(ini, TBarDefaults::Bar).TEXT_01, "%t");
}

}  // namespace
