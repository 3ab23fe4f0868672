// The in-process yt-dlp on the network: a stop that reaches a read already
// under way, the time-out of one that is not stopped, and the certificate
// checks of its shared TLS contexts against servers of a test authority
// (yt-dlp's bundle of authorities, certifi, names that authority alone here).
#include "platform/extractor.h"

#include "tests/support/download_watch.h"
#include "tests/support/fixture_server.h"
#include "tests/support/service_process.h"
#include "tests/support/stalled_site.h"
#include "tests/support/test_certificates.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace plumora::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

TestCertificates* certificates = nullptr;
TempDir* certifi_folder = nullptr;

// A certifi module first on Python's path, whose bundle is the test
// authority's; set before the interpreter starts.
class TrustTestAuthority : public testing::Environment {
 public:
  void SetUp() override {
    certificates = new TestCertificates();
    certifi_folder = new TempDir();
    fs::create_directories(certifi_folder->path() / "certifi");
    std::ofstream(certifi_folder->path() / "certifi" / "__init__.py")
        << "def where():\n    return " << '"' << certificates->trusted_authority().string() << '"' << "\n\n"
        << "def contents():\n    return open(where()).read()\n";
    char const* path = std::getenv("PYTHONPATH");
    std::string const joined =
        certifi_folder->path().string() + (path != nullptr && *path != '\0' ? ":" + std::string(path) : "");
    ::setenv("PYTHONPATH", joined.c_str(), 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  }
  void TearDown() override {
    delete certifi_folder;
    delete certificates;
  }
};

testing::Environment* const trust = testing::AddGlobalTestEnvironment(new TrustTestAuthority);

// Says stopped from `after` on, and when it first did.
struct StopAfter {
  explicit StopAfter(std::chrono::milliseconds after) : at(Clock::now() + after) {}
  Clock::time_point at;
  std::function<bool()> stopped = [this] { return Clock::now() >= at; };
};

// A stop reaches a metadata call and a download whose read waits on a site
// that sends nothing, or a byte a second, well before any socket time-out.
TEST(ExtractorStop, ReachesAReadUnderWay) {
  for (StalledSite::Mode const mode : {StalledSite::Mode::silent, StalledSite::Mode::trickling}) {
    StalledSite site(mode);
    SCOPED_TRACE(mode == StalledSite::Mode::silent ? "silent" : "trickling");
    {
      StopAfter stop(700ms);
      EXPECT_ANY_THROW(
          (void)ytdlp_extractor().extract_info(site.url("/video.mp4"), {{"socket_timeout", 30}}, stop.stopped));
      EXPECT_LT(Clock::now() - stop.at, 1s) << "metadata";
    }
    {
      TempDir out;
      StopAfter stop(700ms);
      struct StoppingWatch : RecordingWatch {
        std::function<bool()> const* stop = nullptr;
        bool stopped() override { return (*stop)(); }
      } watch;
      watch.stop = &stop.stopped;
      std::jthread canceller([&] {
        std::this_thread::sleep_until(stop.at);
        if (auto const stopper = watch.stopper()) stopper();  // what a cancel runs
      });
      EXPECT_ANY_THROW(ytdlp_extractor().download(
          site.url("/video.mp4"),
          {{"outtmpl", (out.path() / "video.%(ext)s").string()}, {"socket_timeout", 30}, {"retries", 5}}, watch));
      EXPECT_LT(Clock::now() - stop.at, 1s) << "download";
    }
  }
}

// A call that is not stopped still waits for its socket time-out.
TEST(ExtractorStop, AnUnstoppedReadEndsAtItsTimeOut) {
  StalledSite site(StalledSite::Mode::silent);
  auto const started = Clock::now();
  try {
    (void)ytdlp_extractor().extract_info(site.url("/video.mp4"), {{"socket_timeout", 2}}, [] { return false; });
    ADD_FAILURE() << "the silent site answered";
  } catch (ExtractorFailure const& failure) {
    EXPECT_NE(std::string(failure.what()).find("timed out"), std::string::npos) << failure.what();
  }
  EXPECT_GE(Clock::now() - started, 2s);
}

// An HTTPS server on 127.0.0.1 with `certificate`, serving a small MP4.
class HttpsMedia {
 public:
  HttpsMedia(ServerCertificate const& certificate, std::string const& clip)
      : server_(certificate.certificate.c_str(), certificate.key.c_str()) {
    server_.Get("/clip.mp4",
                [&clip](httplib::Request const&, httplib::Response& res) { res.set_content(clip, "video/mp4"); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HttpsMedia() {
    server_.stop();
    thread_.join();
  }
  [[nodiscard]] std::string url(std::string const& host) const {
    return "https://" + host + ":" + std::to_string(port_) + "/clip.mp4";
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

// The contexts calls share still check each server's authority and name, and
// one made without checks serves only the calls that ask for none.
TEST(ExtractorTls, ServersAreCheckedAsEachCallAsks) {
  TempDir media;
  make_test_mp4(media.path() / "clip.mp4", 1);
  std::string const clip = read_file(media.path() / "clip.mp4");
  struct Case {
    char const* name;
    char const* alt_names;
    bool trusted;
    char const* host;
    bool check;
    bool passes;
  };
  Case const cases[] = {
      {"good", "IP:127.0.0.1,DNS:localhost", true, "localhost", true, true},
      {"other-host", "DNS:other.example", true, "127.0.0.1", true, false},
      {"unknown-authority", "IP:127.0.0.1", false, "127.0.0.1", true, false},
      {"unchecked", "IP:127.0.0.1", false, "127.0.0.1", false, true},
      {"checked-again", "IP:127.0.0.1", false, "127.0.0.1", true, false},
      {"good-again", "IP:127.0.0.1", true, "127.0.0.1", true, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsMedia const server(certificates->server(c.name, c.alt_names, c.trusted), clip);
    Json options = {{"socket_timeout", 10}};
    if (!c.check) options["nocheckcertificate"] = true;
    if (c.passes) {
      Json const info = ytdlp_extractor().extract_info(server.url(c.host), options);
      EXPECT_EQ(info.value("ext", ""), "mp4");
    } else {
      try {
        (void)ytdlp_extractor().extract_info(server.url(c.host), options);
        ADD_FAILURE() << "the server was not refused";
      } catch (ExtractorFailure const& failure) {
        EXPECT_NE(std::string(failure.what()).find("CERTIFICATE_VERIFY_FAILED"), std::string::npos) << failure.what();
      }
    }
  }
}

}  // namespace

}  // namespace plumora::platform
