// 64 metadata calls of the in-process yt-dlp at once against a local HTTPS
// site whose certificate a test authority signed (added to the system's
// bundle, which a certifi module first on Python's path names, as yt-dlp
// finds its bundle): the process's
// CPU time with certificate checks and without them (the difference is what
// loading authorities costs), and its resident memory before the bursts,
// right after them and 30 s later. Each request is answered after 1 s, so
// that all 64 calls are in flight together. Run from the build folder.
#include "platform/extractor.h"
#include "tests/support/fixture_server.h"
#include "tests/support/service_process.h"
#include "tests/support/test_certificates.h"

#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

using namespace plumora;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int CALLS = 64;
constexpr int ROUNDS = 3;

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto const seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double resident_mib() {
  std::string const status = read_file("/proc/self/status");
  return std::atof(status.c_str() + status.find("VmRSS:") + 6) / 1024.0;
}

// CPU seconds of one burst of CALLS calls.
double burst(std::string const& url, bool checked) {
  Json options = {{"socket_timeout", 30}};
  if (!checked) options["nocheckcertificate"] = true;
  double const before = cpu_seconds();
  std::vector<std::thread> threads;
  for (int i = 0; i < CALLS; ++i) {
    threads.emplace_back([&] {
      if (platform::ytdlp_extractor().extract_info(url, options).value("ext", "") != "mp4") std::abort();
    });
  }
  for (auto& thread : threads) thread.join();
  return cpu_seconds() - before;
}

void print_row(char const* name, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf("| %s | %.2f / %.2f / %.2f CPU-s |\n", name, values.front(), values[values.size() / 2], values.back());
}

}  // namespace

int main() {
  TestCertificates certificates;
  TempDir work;
  fs::create_directories(work.path() / "certifi");
  // The system's bundle, as yt-dlp loads it, with the test authority added.
  fs::path const bundle = work.path() / "bundle.pem";
  std::ofstream(bundle) << read_file("/etc/ssl/certs/ca-certificates.crt")
                        << read_file(certificates.trusted_authority());
  std::ofstream(work.path() / "certifi" / "__init__.py") << "def where():\n    return '" << bundle.string() << "'\n";
  char const* path = std::getenv("PYTHONPATH");
  std::string const joined = work.path().string() + (path != nullptr && *path != '\0' ? ":" + std::string(path) : "");
  ::setenv("PYTHONPATH", joined.c_str(), 1);
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  make_test_mp4(work.path() / "clip.mp4", 1);
  std::string const clip = read_file(work.path() / "clip.mp4");

  ServerCertificate const certificate = certificates.server("bench", "IP:127.0.0.1", true);
  httplib::SSLServer server(certificate.certificate.c_str(), certificate.key.c_str());
  server.new_task_queue = [] { return new httplib::ThreadPool(CALLS + 8); };
  server.Get("/clip.mp4", [&clip](httplib::Request const&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    res.set_content(clip, "video/mp4");
  });
  int const port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  std::string const url = "https://127.0.0.1:" + std::to_string(port) + "/clip.mp4";

  (void)burst(url, true);  // warm: the interpreter and yt-dlp's extractors loaded
  (void)burst(url, false);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  double const rss_before = resident_mib();
  std::vector<double> checked;
  std::vector<double> unchecked;
  for (int round = 0; round < ROUNDS; ++round) {
    checked.push_back(burst(url, true));
    unchecked.push_back(burst(url, false));
  }
  double const rss_after = resident_mib();
  std::this_thread::sleep_for(std::chrono::seconds(30));
  double const rss_later = resident_mib();
  server.stop();
  serving.join();

  std::printf("| %d metadata calls at once over HTTPS, %d rounds | min / median / max |\n|---|---|\n", CALLS, ROUNDS);
  print_row("certificates checked", checked);
  print_row("certificates not checked", unchecked);
  std::vector<double> setup;
  for (int round = 0; round < ROUNDS; ++round) setup.push_back(checked[round] - unchecked[round]);
  print_row("TLS setup (the difference, per round)", setup);
  std::printf("\nResident memory: %.1f MiB before the bursts, %.1f MiB right after, %.1f MiB 30 s later (%+.0f%%).\n",
              rss_before, rss_after, rss_later, 100.0 * (rss_later - rss_before) / rss_before);
  return 0;
}
