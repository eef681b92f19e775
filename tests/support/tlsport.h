// 127.0.0.1:995, the port on which the program speaks TLS from the start, for the test servers that
// listen on it. Only one can at a time, and tests run in parallel: a server holds a lease (a lock on
// a file in the temporary folder) for as long as it listens there.
#pragma once

#include <string>

namespace tarn::test {

class TlsPortLease {
 public:
  static constexpr int kPort = 995;

  TlsPortLease() = default;
  ~TlsPortLease() { Release(); }
  TlsPortLease(const TlsPortLease&) = delete;
  TlsPortLease& operator=(const TlsPortLease&) = delete;

  // Waits for the servers of other tests to let the port go, then checks that it can be bound here.
  // False with Error() set; Unavailable() when the port itself cannot be bound (not root, another
  // program listening on it), where the test is to skip with that reason.
  bool Take();
  // Waits (a few seconds at most) until the port is free again, then lets the next test have it.
  void Release();
  bool Held() const { return lock_ >= 0; }
  bool Unavailable() const { return unavailable_; }
  const std::string& Error() const { return error_; }

 private:
  int lock_ = -1;
  bool unavailable_ = false;
  std::string error_;
};

}  // namespace tarn::test
