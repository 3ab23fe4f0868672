// The HTTP client's certificate checks against local HTTPS servers whose
// certificates a test authority signed; the process trusts that authority
// alone (SSL_CERT_FILE), and every transfer shares one loaded store of it.
#include "common/failure.h"
#include "platform/http_client.h"
#include "tests/support/test_certificates.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace plumora::platform {

namespace {

TestCertificates* certificates = nullptr;

class TrustTestAuthority : public testing::Environment {
 public:
  void SetUp() override {
    certificates = new TestCertificates();
    ::setenv("SSL_CERT_FILE", certificates->trusted_authority().c_str(), 1);
    ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
  }
  void TearDown() override { delete certificates; }
};

testing::Environment* const trust = testing::AddGlobalTestEnvironment(new TrustTestAuthority);

// An HTTPS server on 127.0.0.1 with `certificate`, answering "secure" at /.
class HttpsServer {
 public:
  explicit HttpsServer(ServerCertificate const& certificate)
      : server_(certificate.certificate.c_str(), certificate.key.c_str()) {
    server_.Get("/", [](httplib::Request const&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HttpsServer() {
    server_.stop();
    thread_.join();
  }
  [[nodiscard]] std::string url(std::string const& host = "127.0.0.1") const {
    return "https://" + host + ":" + std::to_string(port_) + "/";
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

HttpTimeouts timeouts() { return {std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(10)}; }

TEST(HttpClientTls, ServersAreCheckedAgainstTheTrustedAuthoritiesAndTheirNames) {
  struct Case {
    char const* name;
    char const* alt_names;
    bool trusted;
    char const* host;
    bool passes;
  };
  Case const cases[] = {
      {"good", "IP:127.0.0.1,DNS:localhost", true, "127.0.0.1", true},
      {"good-by-name", "IP:127.0.0.1,DNS:localhost", true, "localhost", true},
      {"other-host", "DNS:other.example", true, "127.0.0.1", false},
      {"unknown-authority", "IP:127.0.0.1", false, "127.0.0.1", false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer const server(certificates->server(c.name, c.alt_names, c.trusted));
    HttpSession session;
    if (c.passes) {
      EXPECT_EQ(session.get_text(server.url(c.host), {}, timeouts()), "secure");
    } else {
      EXPECT_THROW((void)session.get_text(server.url(c.host), {}, timeouts()), Failure);
    }
  }
}

// Sessions on many threads at once share the one store.
TEST(HttpClientTls, ConcurrentSessionsAllCheckTheServer) {
  HttpsServer const good(certificates->server("shared", "IP:127.0.0.1", true));
  HttpsServer const unknown(certificates->server("shared-unknown", "IP:127.0.0.1", false));
  std::atomic<int> passed{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      HttpSession session;
      try {
        if (session.get_text((i % 2 == 0 ? good : unknown).url(), {}, timeouts()) == "secure") ++passed;
      } catch (Failure const&) {
        ++refused;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(passed, 8);
  EXPECT_EQ(refused, 8);
}

}  // namespace

}  // namespace plumora::platform
