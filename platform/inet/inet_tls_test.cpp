// Secure requests against TLS servers of the test's own (cpp-httplib with
// OpenSSL, which the Linux build has): a certificate no trusted authority
// signed is refused, and each way a certificate can be refused gives its own
// reason, as the platform's own layer does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/inet/inet.h"
#include "platform/inet/inet_test_certificates.h"
#include "platform/inet/inet_test_servers.h"
#include "platform/inet/inet_testing.h"

namespace qelvaro::platform {
namespace {

using testing::Certificate;
using testing::kAuthority;
using testing::MakeCertificate;
using testing::WritePem;

// The three handles of one secure GET of "/", closed in order at the end.
struct SecureCall {
  HINTERNET root = nullptr, conn = nullptr, req = nullptr;
  explicit SecureCall(std::uint16_t port) {
    root = InternetOpenA("Agent/1", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    conn = InternetConnectA(root, "127.0.0.1", port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    req = HttpOpenRequestA(conn, "GET", "/", "HTTP/1.1", nullptr, nullptr,
                           INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE, 0);
  }
  SecureCall(const SecureCall&) = delete;
  SecureCall& operator=(const SecureCall&) = delete;
  ~SecureCall() {
    InternetCloseHandle(req);
    InternetCloseHandle(conn);
    InternetCloseHandle(root);
  }
  BOOL Send() const { return HttpSendRequestA(req, nullptr, 0, nullptr, 0); }
  // The whole body, or nullopt when a read fails.
  std::optional<std::string> Body() const {
    std::string body;
    char buf[256];
    for (;;) {
      DWORD got = 0;
      if (!InternetReadFile(req, buf, sizeof buf, &got)) return std::nullopt;
      if (got == 0) return body;
      body.append(buf, got);
    }
  }
};

class InetTlsTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetLimitsForTesting(); }
};

TEST_F(InetTlsTest, CertificatesAreVerified) {
  Certificate identity = MakeCertificate("127.0.0.1", nullptr);  // self-signed
  ASSERT_TRUE(identity);
  std::atomic<int> hits{0};
  testing::BasicHttpServer<httplib::SSLServer> https(identity.cert, identity.key);
  ASSERT_TRUE(https.server.is_valid());
  https.server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("secret", "text/plain");
  });
  https.Start();
  SecureCall call(https.port());
  EXPECT_FALSE(call.Send());  // a certificate no trusted authority signed
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_CA);
  EXPECT_EQ(hits.load(), 0);
  EXPECT_FALSE(call.Body());
}

// One the test's trusted authority signed for the right host at the right
// time passes; every other gives the reason it was refused.
TEST_F(InetTlsTest, ARefusedCertificateSaysWhy) {
  const std::string dir = ::testing::TempDir() + "inet_ca_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  Certificate authority = MakeCertificate("Qelvaro Test Authority", nullptr, kAuthority);
  Certificate stranger = MakeCertificate("Unknown Authority", nullptr, kAuthority);
  ASSERT_TRUE(authority && stranger);
  ASSERT_TRUE(WritePem(authority, dir + "/ca.pem"));
  SetTrustedAuthorityForTesting(dir + "/ca.pem");

  const struct {
    const char* what;
    Certificate certificate;
    DWORD error;  // ERROR_SUCCESS: the request goes through
  } cases[] = {
      {"trusted", MakeCertificate("127.0.0.1", &authority), ERROR_SUCCESS},
      {"self-signed", MakeCertificate("127.0.0.1", nullptr), ERROR_INTERNET_INVALID_CA},
      {"unknown issuer", MakeCertificate("127.0.0.1", &stranger), ERROR_INTERNET_INVALID_CA},
      {"expired", MakeCertificate("127.0.0.1", &authority, {false, -7200, -3600}),
       ERROR_INTERNET_SEC_CERT_DATE_INVALID},
      {"not yet valid", MakeCertificate("127.0.0.1", &authority, {false, 3600, 7200}),
       ERROR_INTERNET_SEC_CERT_DATE_INVALID},
      {"another host", MakeCertificate("other.example", &authority),
       ERROR_INTERNET_SEC_CERT_CN_INVALID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.certificate);
    testing::BasicHttpServer<httplib::SSLServer> https(c.certificate.cert, c.certificate.key);
    ASSERT_TRUE(https.server.is_valid());
    https.server.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("secret", "text/plain");
    });
    https.Start();
    SecureCall call(https.port());
    if (c.error == ERROR_SUCCESS) {
      ASSERT_TRUE(call.Send());
      EXPECT_EQ(call.Body(), std::optional<std::string>("secret"));
    } else {
      EXPECT_FALSE(call.Send());
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qelvaro::platform
