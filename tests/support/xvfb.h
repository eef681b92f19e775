// An X server of its own for a test or a benchmark: Xvfb on the first free display, which it names
// through -displayfd, stopped (and reaped) when the object goes.
//
//   tarn::test::Xvfb server;
//   if (server.Name().empty()) ...   // no X server could start
//   ::setenv("DISPLAY", server.Name().c_str(), 1);
#pragma once

#include <sys/types.h>

#include <string>

namespace tarn::test {

class Xvfb {
 public:
  // screen: Xvfb's "-screen 0" geometry and depth.
  explicit Xvfb(const std::string& screen = "1280x1024x24");
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // ":n", or empty when the server did not start within 15 s.
  const std::string& Name() const { return name_; }

  // Whether the program Xvfb (Debian package xvfb) is installed.
  static bool Installed();

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace tarn::test
