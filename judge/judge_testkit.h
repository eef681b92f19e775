// Test kit of the judging tests: a headless main form on a temporary program folder, a scripted
// POP3 link in place of the engine, and a clock that the test moves by hand (sleeps only count).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "judge/headerstage.h"
#include "judge/outcome.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "settings/mailfields.h"
#include "settings/regexwrap.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"

namespace judgetest {

// Records NOOPs and trace lines; answers NOOP from a script (1 when the script is used up).
class FakeLink : public TJudgeLink {
 public:
  int socket = -1;
  std::vector<int> noopAnswers;
  std::vector<uint32_t> noopTimes;  // seconds since start at each NOOP
  std::vector<std::string> trace;
  int pacing = 5;
  uint64_t* clockMs = nullptr;

  int Socket(Ttrnmain&) override { return socket; }
  int Noop(Ttrnmain&, int) override {
    noopTimes.push_back(clockMs ? static_cast<uint32_t>(*clockMs / 1000) : 0);
    size_t n = noopTimes.size() - 1;
    return n < noopAnswers.size() ? noopAnswers[n] : 1;
  }
  void Trace(Ttrnmain&, std::string_view line) override { trace.emplace_back(line); }
  int PacingFactor() override { return pacing; }
};

class JudgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths.SetProgramDir(dir.Path());
    form = std::make_unique<Ttrnmain>(paths);
    ResetJudgeOutcome();
    ResetMailHeaderFields();
    ResetRegexLibrary();
    ResetSettings();
    link.clockMs = &nowMs;
    SetJudgeLink(&link);
    tarn::ClockHooks hooks;
    hooks.nowMs = [this] { return nowMs; };
    hooks.sleepMs = [this](uint32_t ms) { sleptMs += ms; };
    hooks.pump = [this] { ++pumps; };
    hooks.yield = [this] { ++yields; };
    tarn::SetClockHooks(hooks);
  }
  void TearDown() override {
    SetJudgeLink(nullptr);
    tarn::ResetClockHooks();
    ResetJudgeOutcome();
    ResetRegexLibrary();
  }

  tarn::test::TempDir dir;
  TAppPaths paths;
  std::unique_ptr<Ttrnmain> form;
  FakeLink link;
  uint64_t nowMs = 1000000;
  uint64_t sleptMs = 0;
  int pumps = 0;
  int yields = 0;  // yield points passed (tarn::Yield)
};

// The stages' tests: besides, a clean check-run state, built-in rules and header-line store before
// and after each test.
class StageTestBase : public JudgeTest {
 protected:
  void SetUp() override {
    JudgeTest::SetUp();
    ResetCheckRunState();
    ResetJudgeBuiltins();
    FreeJudgeHeaderLines();
  }
  void TearDown() override {
    FreeJudgeHeaderLines();
    ResetCheckRunState();
    ResetJudgeBuiltins();
    JudgeTest::TearDown();
  }
};

}  // namespace judgetest
