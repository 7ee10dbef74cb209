// Secure requests against a TLS server of the test's own (cpp-httplib with
// OpenSSL, which the Linux build has): a certificate no trusted authority
// signed is refused.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/inet/inet.h"
#include "platform/inet/inet_test_servers.h"

namespace qelvaro::platform {
namespace {

// A key and a self-signed certificate for 127.0.0.1, made for the test.
struct SelfSigned {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  SelfSigned() {
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
  }
  SelfSigned(const SelfSigned&) = delete;
  SelfSigned& operator=(const SelfSigned&) = delete;
  ~SelfSigned() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

TEST(InetTlsTest, CertificatesAreVerified) {
  SelfSigned identity;
  ASSERT_NE(identity.key, nullptr);
  std::atomic<int> hits{0};
  testing::BasicHttpServer<httplib::SSLServer> https(identity.cert, identity.key);
  ASSERT_TRUE(https.server.is_valid());
  https.server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("secret", "text/plain");
  });
  https.Start();
  HINTERNET root = InternetOpenA("Agent/1", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET conn = InternetConnectA(root, "127.0.0.1", https.port(), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET req = HttpOpenRequestA(conn, "GET", "/", "HTTP/1.1", nullptr, nullptr,
                                   INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE, 0);
  EXPECT_FALSE(HttpSendRequestA(req, nullptr, 0, nullptr, 0));  // no trusted authority signed it
  EXPECT_EQ(hits.load(), 0);
  char buf[64];
  DWORD got = 0;
  EXPECT_FALSE(InternetReadFile(req, buf, sizeof buf, &got));
  EXPECT_EQ(got, 0u);
  InternetCloseHandle(req);
  InternetCloseHandle(conn);
  InternetCloseHandle(root);
}

}  // namespace
}  // namespace qelvaro::platform
