/*
 * Generates a test certificate authority and server certificates with OpenSSL and writes them as
 * PEM files. It also points OpenSSL's default trust store at one file for a scope. MakeCertificate
 * builds and signs a certificate for both the authority and the servers. TestCa keeps the
 * authority's key and certificate for Issue to sign with, and ScopedTrustStore saves the two
 * environment variables and restores them when destroyed.
 */
#include "tests/support/testcert.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <ctime>

namespace tarn::test {

namespace {

// Serial numbers differ between the certificates of one run and between runs.
long NextSerial() {
  // Example: a time whose low 24 bits are 1000 starts the count at 256000, so the first serial is
  // 256001. Each run leaves room for 256 serials before the next second's start.
  static std::atomic<long> serial{static_cast<long>(std::time(nullptr) & 0xFFFFFF) << 8};
  return ++serial;
}

bool AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  if (ext == nullptr) return false;
  // The extension is added at the end (-1); X509_add_ext stores a copy, so the local one is freed
  // either way.
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for key named cn, signed by issuer (itself when issuer is null); altNames set makes
// it a server certificate, else an authority's.
X509* MakeCertificate(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, const std::string& altNames) {
  X509* cert = X509_new();
  if (cert == nullptr) return nullptr;
  X509_NAME* name = X509_get_subject_name(cert);
  // Version 2 is X.509 v3, because the numbering starts at 0. The certificate is valid from -3600
  // s to +172800 s (two days) around now. A self-signed certificate names itself as its issuer.
  bool ok = X509_set_version(cert, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(cert), NextSerial()) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 86400) != nullptr && X509_set_pubkey(cert, key) == 1 &&
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1,
                                       0) == 1 &&
            X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name) == 1;
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // With no issuer, the certificate is its own issuer. The subject key identifier is therefore
  // added before the authority key identifier, whose keyid:always takes it from the issuer.
  X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
  // Empty altNames make a certificate authority (CA:TRUE, keyCertSign); any other value makes a
  // server certificate.
  const bool authority = altNames.empty();
  ok = ok && AddExtension(cert, &ctx, NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
       AddExtension(cert, &ctx, NID_key_usage, authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature") &&
       AddExtension(cert, &ctx, NID_subject_key_identifier, "hash") &&
       AddExtension(cert, &ctx, NID_authority_key_identifier, "keyid:always");
  if (!authority) {
    ok = ok && AddExtension(cert, &ctx, NID_ext_key_usage, "serverAuth") &&
         AddExtension(cert, &ctx, NID_subject_alt_name, altNames.c_str());
  }
  // Signed with issuerKey when given, else with the certificate's own key (self-signed).
  ok = ok && X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) > 0;
  // Any failed step frees the certificate, so callers get either a complete certificate or
  // nullptr.
  if (!ok) {
    X509_free(cert);
    return nullptr;
  }
  return cert;
}

bool WriteCertificate(const std::string& path, X509* cert) {
  BIO* out = BIO_new_file(path.c_str(), "w");
  const bool ok = out != nullptr && PEM_write_bio_X509(out, cert) == 1;
  BIO_free(out);
  return ok;
}

bool WriteKey(const std::string& path, EVP_PKEY* key) {
  BIO* out = BIO_new_file(path.c_str(), "w");
  // chmod runs after the file is created and before the key is written, so the key bytes land in a
  // file that is already 0600.
  const bool ok = out != nullptr && ::chmod(path.c_str(), 0600) == 0 &&
                  PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  BIO_free(out);
  return ok;
}

void Save(const char* variable, bool& set, std::string& value) {
  const char* old = std::getenv(variable);
  // set records whether the variable existed, so Restore can unset one that was absent instead of
  // setting it empty.
  set = old != nullptr;
  if (old) value = old;
}

void Restore(const char* variable, bool set, const std::string& value) {
  if (set) ::setenv(variable, value.c_str(), 1);
  else ::unsetenv(variable);
}

}  // namespace

// certFile_ is set only when the key, the certificate and the file all worked; Ok() tests exactly
// that.
TestCa::TestCa(const std::string& base) {
  key_ = EVP_EC_gen("P-256");
  if (key_ == nullptr) return;
  // Empty altNames and no issuer make this a self-signed authority.
  cert_ = MakeCertificate(key_, "tarnwk test authority", nullptr, nullptr, {});
  if (cert_ != nullptr && WriteCertificate(base + ".crt", cert_)) certFile_ = base + ".crt";
}

TestCa::~TestCa() {
  X509_free(cert_);
  EVP_PKEY_free(key_);
}

TestCa::Issued TestCa::Issue(const std::string& base, const std::string& altNames) const {
  Issued issued;
  // Empty altNames are refused, since MakeCertificate would make an authority of them.
  if (!Ok() || altNames.empty()) return issued;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = key ? MakeCertificate(key, "tarnwk test server", cert_, key_, altNames) : nullptr;
  // The paths are filled only when both files were written. Otherwise Issued stays empty, though a
  // file may already have been written.
  if (cert && WriteCertificate(base + ".crt", cert) && WriteKey(base + ".key", key)) {
    issued.cert = base + ".crt";
    issued.key = base + ".key";
  }
  // Both are freed on every path; only the PEM files remain.
  X509_free(cert);
  EVP_PKEY_free(key);
  return issued;
}

// Both variables are saved before they are overwritten. empty_ is a member, so its folder already
// exists when SSL_CERT_DIR is pointed at it.
ScopedTrustStore::ScopedTrustStore(const std::string& certFile) {
  Save("SSL_CERT_FILE", file_.set, file_.value);
  Save("SSL_CERT_DIR", dir_.set, dir_.value);
  ::setenv("SSL_CERT_FILE", certFile.c_str(), 1);
  ::setenv("SSL_CERT_DIR", empty_.Path().c_str(), 1);
}

// Runs before the members are destroyed, so the variables are restored while empty_ still exists.
ScopedTrustStore::~ScopedTrustStore() {
  Restore("SSL_CERT_FILE", file_.set, file_.value);
  Restore("SSL_CERT_DIR", dir_.set, dir_.value);
}

}  // namespace tarn::test
