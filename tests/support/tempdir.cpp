/*
 * Makes a unique folder under TMPDIR or /tmp for one test and removes it with its contents when
 * destroyed, plus file helpers built on the platform's file functions.
 */
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/fileio.h"
#include "platform/paths.h"

namespace tarn::test {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tarn-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in tmpl in place, so path_ gets the created name.
  char* made = mkdtemp(tmpl.data());
  if (!made) ADD_FAILURE() << "mkdtemp failed";
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  ForceDirectories(DirName(path));
  ASSERT_TRUE(WriteFileAtomic(path, bytes)) << path;
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  ReadFileBytes(path, bytes);
  return bytes;
}

}  // namespace tarn::test
