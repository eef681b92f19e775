/*
 * Finds checked-in fixtures under the source tree named by TARN_SOURCE_DIR and reads them,
 * flagging an empty result as a test failure.
 */
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include "tests/support/tempdir.h"

namespace tarn::test {

std::string SourceDir() { return TARN_SOURCE_DIR; }

std::string FixturePath(const std::string& relative) { return SourceDir() + "/tests/fixtures/" + relative; }

std::string Fixture(const std::string& relative) {
  std::string bytes = ReadFile(FixturePath(relative));
  // A non-fatal check: the test goes on with the empty string.
  EXPECT_FALSE(bytes.empty()) << "missing fixture " << FixturePath(relative);
  return bytes;
}

}  // namespace tarn::test
