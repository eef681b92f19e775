// Checked-in fixtures: Fixture("kanji/jis.txt") reads tests/fixtures/kanji/jis.txt of the source
// tree and fails the test when the file is missing or empty.
#pragma once

#include <string>

namespace tarn::test {

std::string SourceDir();
std::string FixturePath(const std::string& relative);
std::string Fixture(const std::string& relative);

}  // namespace tarn::test
