// Certificates for the TLS tests, made with OpenSSL when the test runs, so that no key is ever
// checked in: a certificate authority of the test's own and server certificates it signs (P-256
// keys, valid from an hour ago for two days), written as PEM files.
//
//   TestCa ca(dir.File("ca"));                                    // dir/ca.crt
//   TestCa::Issued server = ca.Issue(dir.File("server"), "DNS:localhost,IP:127.0.0.1");
//   ScopedTrustStore trust(ca.CertFile());                        // the engine now trusts ca only
#pragma once

#include <openssl/types.h>

#include <string>

#include "tests/support/tempdir.h"

namespace tarn::test {

class TestCa {
 public:
  // Makes the authority; its certificate goes to base + ".crt". Ok() tells whether that worked.
  explicit TestCa(const std::string& base);
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  bool Ok() const { return !certFile_.empty(); }
  const std::string& CertFile() const { return certFile_; }

  // A server certificate for the subject alternative names given in OpenSSL's notation
  // ("DNS:localhost,IP:127.0.0.1"), signed by this authority: base + ".crt" and base + ".key"
  // (0600). Empty paths when it could not be made.
  struct Issued {
    std::string cert, key;
  };
  Issued Issue(const std::string& base, const std::string& altNames) const;

 private:
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  std::string certFile_;
};

// Points OpenSSL's default trust store at one certificate file (SSL_CERT_FILE) and an empty folder
// (SSL_CERT_DIR) while it lives, so that only that file is trusted; the old values come back after.
class ScopedTrustStore {
 public:
  explicit ScopedTrustStore(const std::string& certFile);
  ~ScopedTrustStore();
  ScopedTrustStore(const ScopedTrustStore&) = delete;
  ScopedTrustStore& operator=(const ScopedTrustStore&) = delete;

 private:
  struct Saved {
    bool set = false;
    std::string value;
  };
  Saved file_, dir_;
  TempDir empty_;
};

}  // namespace tarn::test
