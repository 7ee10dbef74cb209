// Certificates for the TLS tests, made at run time with OpenSSL: a
// self-signed one, or an authority of the test's own and the server
// certificates it signs (for a host, valid or expired). Test support only.
//
// Owns: the keys and certificates it makes. Does not own: the servers that
// present them (inet_test_servers.h) or whom the internet layer trusts
// (SetTrustedAuthorityForTesting in inet_testing.h).
//
// Example:
//   Certificate authority = MakeCertificate("Test CA", nullptr, kAuthority);
//   Certificate server = MakeCertificate("127.0.0.1", &authority);
//   WritePem(authority, dir + "/ca.pem");
//   BasicHttpServer<httplib::SSLServer> https(server.cert, server.key);
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>
#include <utility>

namespace qelvaro::platform::testing {

struct Certificate {
  Certificate() = default;
  Certificate(Certificate&& other) noexcept
      : key(std::exchange(other.key, nullptr)), cert(std::exchange(other.cert, nullptr)) {}
  Certificate& operator=(Certificate&& other) noexcept {
    std::swap(key, other.key);
    std::swap(cert, other.cert);
    return *this;
  }
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;
  ~Certificate() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  explicit operator bool() const { return key != nullptr && cert != nullptr; }

  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

struct CertificateOptions {
  bool authority = false;  // may sign others
  long validFrom = -3600;  // seconds from now
  long validUntil = 3600;
};
inline constexpr CertificateOptions kAuthority{true};

// A certificate with the common name `name` (no alternative names), signed by
// issuer, or by itself when issuer is null. Empty when OpenSSL fails.
inline Certificate MakeCertificate(const std::string& name, const Certificate* issuer,
                                   const CertificateOptions& options = {}) {
  static long serial = 1;
  Certificate c;
  c.key = EVP_EC_gen("P-256");
  c.cert = X509_new();
  if (!c) return c;
  X509_set_version(c.cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c.cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(c.cert), options.validFrom);
  X509_gmtime_adj(X509_getm_notAfter(c.cert), options.validUntil);
  X509_set_pubkey(c.cert, c.key);
  X509_NAME* subject = X509_get_subject_name(c.cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  X509_set_issuer_name(c.cert, issuer ? X509_get_subject_name(issuer->cert) : subject);
  if (options.authority) {
    X509_EXTENSION* ext =
        X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE");
    X509_add_ext(c.cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  if (X509_sign(c.cert, issuer ? issuer->key : c.key, EVP_sha256()) == 0) return Certificate();
  return c;
}

// Writes the certificate (PEM) to path; false when that fails.
inline bool WritePem(const Certificate& c, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  const bool ok = PEM_write_X509(f, c.cert) == 1;
  return std::fclose(f) == 0 && ok;
}

}  // namespace qelvaro::platform::testing
