// Xvfb on a display number of its own choosing (other programs may run X servers at the same
// time), stopped with the object, or when the process that started it ends.
#pragma once

#include <sys/types.h>

#include <string>

namespace tarn::test {

bool XvfbInstalled();

class TXvfb {
 public:
  // `screen` as Xvfb takes it: width x height x depth.
  explicit TXvfb(const std::string& screen = "1280x1024x24");
  ~TXvfb();
  TXvfb(const TXvfb&) = delete;
  TXvfb& operator=(const TXvfb&) = delete;
  // ":n", or empty when the server did not start.
  const std::string& Name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace tarn::test
