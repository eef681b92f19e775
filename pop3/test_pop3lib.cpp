// The engine's hidden form: engine defaults at construction, the window record other processes
// look for, and the busy caption that follows the cross-process check lock.
#include "pop3/pop3lib.h"

#include <gtest/gtest.h>

#include "platform/presence.h"
#include "pop3/pop3engine.h"
#include "tests/support/tempdir.h"

namespace {

namespace presence = tarn::presence;

class Pop3Lib : public ::testing::Test {
 protected:
  void SetUp() override { presence::SetRuntimeDirForTests(runtime_.Path()); }
  void TearDown() override {
    presence::SetRuntimeDirForTests("");
    ResetPop3Engine();
  }
  tarn::test::TempDir runtime_;
};

TEST_F(Pop3Lib, ConstructionSetsTheEngineDefaultsAndShowsTheIdleCaption) {
  Pop3SetOption(Pop3OptionTimeOut, 20);
  Pop3SetOption(Pop3OptionTopMode, 0);
  Pop3Engine().CurrentSize = 5;
  Pop3Engine().TraceBuffer = "old";
  TAppPaths paths;
  paths.SetProgramDir("/opt/tarnwk");
  TPOP3LIB form(paths);
  const TPop3EngineState& e = Pop3Engine();
  EXPECT_EQ(e.TimeOutSeconds, 60);
  EXPECT_EQ(e.TopMode, 1);
  EXPECT_EQ(e.CurrentSize, -10);
  EXPECT_EQ(e.PacingFactor, 5);
  EXPECT_EQ(e.TraceBuffer, "");
  EXPECT_EQ(e.Paths.ProgramDir, "/opt/tarnwk");
  EXPECT_EQ(form.Caption(), "POP3LIB");
  EXPECT_TRUE(presence::FindWindow("TPOP3LIB", "POP3LIB"));
}

TEST_F(Pop3Lib, BusyCaptionFollowsTheCheckLock) {
  TPOP3LIB form{TAppPaths{}};
  ASSERT_TRUE(form.TakeCheckLock());
  EXPECT_EQ(form.Caption(), "POP3LIB_RUN");
  EXPECT_TRUE(presence::FindWindow("", "POP3LIB_RUN"));
  EXPECT_TRUE(presence::CheckRunningAnywhere());
  EXPECT_FALSE(form.TakeCheckLock());

  // A second holder (another window of this or another process) is refused while the lock is held.
  {
    TPOP3LIB other{TAppPaths{}};
    EXPECT_FALSE(other.TakeCheckLock());
    EXPECT_EQ(other.Caption(), "POP3LIB");
  }
  form.ReleaseCheckLock();
  EXPECT_EQ(form.Caption(), "POP3LIB");
  EXPECT_FALSE(presence::CheckRunningAnywhere());

  // A foreign tool's busy caption holds the lock too, though this program never sets it.
  presence::WindowRecord smtp("TSMTPLIB", "SMTPLIB_RUN");
  EXPECT_FALSE(form.TakeCheckLock());
  EXPECT_FALSE(form.CheckLockHeld());
}

}  // namespace
