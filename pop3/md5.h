// MD5 (RFC 1321), for the APOP digest of a POP3 login.
//
// APOP proves the password by sending the MD5 digest of the server's greeting timestamp followed by
// the password; the digest travels as 32 lower-case hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarn {

// Incremental MD5: Update any number of times, then Final once.
class Md5 {
 public:
  Md5();
  void Update(std::string_view data);
  // The 16 digest bytes; the object must not be updated afterwards.
  void Final(uint8_t digest[16]);

 private:
  void Block(const uint8_t* p);
  uint32_t a_, b_, c_, d_;
  uint64_t length_ = 0;  // bytes so far
  uint8_t buffer_[64];
  size_t used_ = 0;
};

// The digest of the bytes as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view data);

}  // namespace tarn

// The digest of a NUL-terminated text as 32 lower-case hexadecimal digits and a NUL; out holds at
// least 33 bytes.
void MD5_String(const char* text, char* out);
