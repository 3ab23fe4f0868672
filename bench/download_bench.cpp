// Throughput and memory of the batch download against `curl -o`, the cost of
// the in-process extractor against a yt-dlp process, and find_ffmpeg's cost.
// Run from the build folder: ./download_bench
#include "download/batch_download.h"
#include "download/ffmpeg.h"
#include "platform/extractor.h"
#include "tasks/progress.h"

#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

// A program of its own: the names it exercises, unqualified.
using namespace plumora;
using namespace plumora::download;
using namespace plumora::platform;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t FILE_BYTES = size_t{1} << 30;
// Rounds alternate curl and the batch, so that disk and load drift hit both alike.
constexpr int ROUNDS = 5;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// VmRSS or VmHWM of this process, in KiB.
long memory_kib(char const* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}

void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Serves `folder` from a child process, streaming files from disk, so that
// this process's memory is the downloader's alone.
pid_t start_file_server(fs::path const& folder, int port) {
  pid_t const pid = fork();
  if (pid != 0) return pid;
  httplib::Server server;
  server.Get("/(.*)", [&](httplib::Request const& req, httplib::Response& res) {
    fs::path const file = folder / req.matches[1].str();
    int const fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) {
      res.status = 404;
      return;
    }
    res.set_content_provider(
        fs::file_size(file), file.extension() == ".mp4" ? "video/mp4" : "application/octet-stream",
        [fd](size_t offset, size_t length, httplib::DataSink& sink) {
          static thread_local std::string buffer(1 << 20, '\0');
          ssize_t const got = pread(fd, buffer.data(), std::min(length, buffer.size()), static_cast<off_t>(offset));
          return got > 0 && sink.write(buffer.data(), static_cast<size_t>(got));
        },
        [fd](bool) { close(fd); });
  });
  server.listen("127.0.0.1", port);
  _exit(0);
}

void wait_until_listening(int port) {
  for (int i = 0; i < 500; ++i) {
    httplib::Client probe("127.0.0.1", port);
    if (probe.Get("/none")) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("file server did not start");
}

void run(std::string const& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

void bench_batch(fs::path const& work, std::string const& base_url) {
  std::printf("## Batch download of a 1 GiB file\n\n");
  fs::path const out = work / "out";
  double best_curl = 1e9;
  double best_batch = 1e9;
  long rss_growth = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    fs::remove_all(out);
    fs::create_directories(out);
    auto start = Clock::now();
    run("curl -s -o '" + (out / "curl.bin").string() + "' " + base_url + "/big.bin");
    best_curl = std::min(best_curl, seconds_since(start));
    fs::remove(out / "curl.bin");

    Json const item = {{"platform", "instagram"},
                       {"post_id", "bench"},
                       {"media_url", base_url + "/big.bin"},
                       {"download_url", base_url + "/big.bin"},
                       {"media_type", "image"},
                       {"title", "Bench"}};
    long const rss_before = memory_kib("VmRSS:");
    reset_peak_memory();
    start = Clock::now();
    tasks::Progress progress;
    BatchOutcome const outcome = download_batch({item}, out, true, ytdlp_extractor(), progress);
    double const took = seconds_since(start);
    long const peak = memory_kib("VmHWM:");
    if (outcome.success != 1) throw std::runtime_error("batch failed: " + outcome.errors.dump());
    best_batch = std::min(best_batch, took);
    rss_growth = std::max(rss_growth, peak - rss_before);
  }
  double const gib = static_cast<double>(FILE_BYTES) / (1 << 30);
  std::printf("| | best of %d | throughput |\n|---|---|---|\n", ROUNDS);
  std::printf("| curl -o | %.2f s | %.0f MiB/s |\n", best_curl, gib * 1024 / best_curl);
  std::printf("| /api/download batch | %.2f s | %.0f MiB/s |\n", best_batch, gib * 1024 / best_batch);
  std::printf(
      "\nBatch throughput: %.0f%% of curl's. Resident memory growth (peak during the batch minus "
      "before): %.1f MB.\n\n",
      100.0 * best_curl / best_batch, rss_growth / 1024.0);
  fs::remove_all(out);
}

void bench_extractor(std::string const& url) {
  std::printf("## Extractor metadata call on a local direct MP4\n\n");
  auto start = Clock::now();
  (void)ytdlp_extractor().version();
  double const start_up = seconds_since(start);
  (void)ytdlp_extractor().extract_info(url, {});  // warm: first extraction loads the extractors

  constexpr int CALLS = 20;
  start = Clock::now();
  for (int i = 0; i < CALLS; ++i) (void)ytdlp_extractor().extract_info(url, {});
  double const in_process = seconds_since(start) / CALLS;

  constexpr int VERSION_CALLS = 2000;
  start = Clock::now();
  for (int i = 0; i < VERSION_CALLS; ++i) (void)ytdlp_extractor().version();
  double const bridge_call = seconds_since(start) / VERSION_CALLS;

  constexpr int PROCESSES = 5;
  start = Clock::now();
  for (int i = 0; i < PROCESSES; ++i) run("yt-dlp -J '" + url + "' > /dev/null 2>&1");
  double const process = seconds_since(start) / PROCESSES;

  std::printf("| | per call |\n|---|---|\n");
  std::printf("| interpreter start and yt_dlp import (once per process) | %.0f ms |\n", start_up * 1e3);
  std::printf("| in-process extract_info, warm (mean of %d) | %.1f ms |\n", CALLS, in_process * 1e3);
  std::printf("| `yt-dlp -J` as a process (mean of %d) | %.1f ms |\n", PROCESSES, process * 1e3);
  std::printf("| bridge round trip alone (GIL, glue lookup, call, result; version(), mean of %d) | %.3f ms |\n",
              VERSION_CALLS, bridge_call * 1e3);
  std::printf("\nIn-process is %.1f× faster than a yt-dlp process.\n\n", process / in_process);
}

void bench_find_ffmpeg() {
  constexpr int CALLS = 20000;
  auto const start = Clock::now();
  size_t found = 0;
  for (int i = 0; i < CALLS; ++i) found += find_ffmpeg().has_value();
  double const each = seconds_since(start) / CALLS;
  std::printf("## find_ffmpeg\n\n%.1f µs per call (mean of %d, found on PATH: %s).\n", each * 1e6, CALLS,
              found == CALLS ? "yes" : "no");
}

}  // namespace

int main() {
  fs::path const work = fs::temp_directory_path() / ("plumora-download-bench-" + std::to_string(getpid()));
  fs::create_directories(work / "files");
  {
    std::ofstream big(work / "files" / "big.bin", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 24);
    for (size_t written = 0; written < FILE_BYTES; written += block.size()) big.write(block.data(), block.size());
  }
  run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine -t 2 -c:v libx264 "
      "-pix_fmt yuv420p -c:a aac -shortest '" +
      (work / "files" / "clip.mp4").string() + "'");
  int const port = 18000 + getpid() % 20000;
  pid_t const server = start_file_server(work / "files", port);
  int status = 0;
  try {
    wait_until_listening(port);
    std::string const base = "http://127.0.0.1:" + std::to_string(port);
    bench_batch(work, base);
    bench_extractor(base + "/clip.mp4");
    bench_find_ffmpeg();
  } catch (std::exception const& failure) {
    std::fprintf(stderr, "download_bench: %s\n", failure.what());
    status = 1;
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  fs::remove_all(work);
  return status;
}
