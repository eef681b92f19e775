// A temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

namespace tarn::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes bytes to a file (creating its folders); fails the test on error.
void WriteFile(const std::string& path, const std::string& bytes);
// Reads a whole file; an empty string when it does not exist.
std::string ReadFile(const std::string& path);

}  // namespace tarn::test
