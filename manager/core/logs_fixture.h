// The fixture of the log tests of manager/core: a temporary program folder with its paths and a
// view state, and a general-log record as the check run writes it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/generallog.h"
#include "manager/core/viewerstate.h"
#include "platform/paths.h"
#include "tests/support/tempdir.h"

namespace managertest {

class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override { paths.SetProgramDir(dir.Path()); }

  tarn::test::TempDir dir;
  TAppPaths paths;
  TViewerState state;
};

// The eight lines of a record with the given subject, key line and HostName value.
inline std::vector<std::string> LogRecordLines(const std::string& subject, const std::string& keyLine,
                                               const std::string& host) {
  TGeneralLogRecord r;
  r.ReturnPath = "<r@example.com>";
  r.Date = "2024/01/15 10:30:00";
  r.From = "差出人 <f@example.com>";
  r.ReplyTo = "";
  r.To = "t@example.jp";
  r.Subject = subject;
  r.HostName = host;
  r.KeyLine = keyLine;
  return r.Lines();
}

}  // namespace managertest
