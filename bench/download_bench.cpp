// Throughput and memory of the batch download against `curl -o`, what its
// progress reporting costs, the cost of the in-process extractor against a
// yt-dlp process, and find_ffmpeg's cost.
// Run from the build folder: ./download_bench
#include "download/batch_download.h"
#include "download/constants.h"
#include "engine/ffmpeg.h"
#include "platform/extractor.h"
#include "platform/http_client.h"
#include "tasks/progress.h"

#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// A program of its own: the names it exercises, unqualified.
using namespace plumora;
using namespace plumora::download;
using namespace plumora::engine;
using namespace plumora::platform;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t FILE_BYTES = size_t{1} << 30;
// Rounds alternate curl and the batch, so that disk and load drift hit both alike.
constexpr int ROUNDS = 15;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// VmRSS or VmHWM of this process, in KiB.
long memory_kib(char const* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // `field` carries its colon and has to start the line. stol skips the padding after the colon
    // and stops at the unit: "VmRSS:   5120 kB" gives 5120.
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}

// Writing 5 makes Linux lower the recorded peak (VmHWM) to the present resident size, so that a
// later reading covers what came after this call and not the whole life of the process.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Serves `folder` from a child process, streaming files from disk, so that
// this process's memory is the downloader's alone.
pid_t start_file_server(fs::path const& folder, int port) {
  // The parent leaves at once with the child's pid, which main needs to stop and reap it. The
  // child goes on below and has to end in _exit, or it would return into main and run the
  // benchmarks a second time.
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
    // httplib calls the provider repeatedly with the offset it has reached, until file_size bytes
    // are sent. The descriptor therefore has to outlive the handler: the lambdas hold it by value,
    // and the last one closes it when the response is done.
    res.set_content_provider(
        fs::file_size(file), file.extension() == ".mp4" ? "video/mp4" : "application/octet-stream",
        [fd](size_t offset, size_t length, httplib::DataSink& sink) {
          static thread_local std::string buffer(1 << 20, '\0');
          // At most 1 MiB per call, at an explicit offset. End of file or a read error returns
          // false, which makes httplib give up the response instead of asking for the same range
          // again.
          ssize_t const got = pread(fd, buffer.data(), std::min(length, buffer.size()), static_cast<off_t>(offset));
          return got > 0 && sink.write(buffer.data(), static_cast<size_t>(got));
        },
        [fd](bool) { close(fd); });
  });
  server.listen("127.0.0.1", port);
  // _exit skips the exit handlers and stream buffers inherited from the parent, which are the
  // parent's to run and flush.
  _exit(0);
}

void wait_until_listening(int port) {
  // Up to 500 tries 10 ms apart, about five seconds when connections are refused at once. The
  // result tests true for any HTTP reply, so the server's 404 for /none is enough.
  for (int i = 0; i < 500; ++i) {
    httplib::Client probe("127.0.0.1", port);
    if (probe.Get("/none")) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("file server did not start");
}

// The command goes through the shell, so callers quote paths and may redirect. A non-zero status
// throws, so that a failed tool can't pass for a fast one.
void run(std::string const& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

void bench_batch(fs::path const& work, std::string const& base_url) {
  std::printf("## Batch download of a 1 GiB file\n\n");
  fs::path const out = work / "out";
  std::vector<double> curl_times;
  std::vector<double> batch_times;
  long rss_growth = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    fs::remove_all(out);
    fs::create_directories(out);
    auto start = Clock::now();
    run("curl -s -o '" + (out / "curl.bin").string() + "' " + base_url + "/big.bin");
    curl_times.push_back(seconds_since(start));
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
    std::vector<ItemResult> const results = download_batch({item}, out, true, ytdlp_extractor(), progress);
    double const took = seconds_since(start);
    long const peak = memory_kib("VmHWM:");
    if (results.front().outcome != "done") {
      throw std::runtime_error("batch failed: " + to_json(results.front().failure.value_or(ItemFailure{})).dump());
    }
    batch_times.push_back(took);
    rss_growth = std::max(rss_growth, peak - rss_before);
  }
  double const gib = static_cast<double>(FILE_BYTES) / (1 << 30);
  std::printf("| | min / median / max of %d | median throughput |\n|---|---|---|\n", ROUNDS);
  auto const row = [&](char const* name, std::vector<double> const& times) {
    std::printf("| %s | %.2f / %.2f / %.2f s | %.0f MiB/s |\n", name, times.front(), times[times.size() / 2],
                times.back(), gib * 1024 / times[times.size() / 2]);
  };
  std::printf("Rounds in order, curl / batch:");
  for (size_t i = 0; i < curl_times.size(); ++i) std::printf(" %.2f/%.2f", curl_times[i], batch_times[i]);
  std::printf("\n\n");
  std::sort(curl_times.begin(), curl_times.end());
  std::sort(batch_times.begin(), batch_times.end());
  row("curl -o", curl_times);
  row("/api/download batch", batch_times);
  std::printf(
      "\nBatch throughput at the median: %.0f%% of curl's. Resident memory growth (peak during the batch minus "
      "before): %.1f MB.\n\n",
      100.0 * curl_times[curl_times.size() / 2] / batch_times[batch_times.size() / 2], rss_growth / 1024.0);
  fs::remove_all(out);
}

// Sorts a copy, so the caller's order survives; bench_progress needs that, as it pairs rounds by
// index after taking medians. With 21 values it picks index 10, the middle; an even count gives
// the upper of the two middle values. The list must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// CPU time of the calling thread, which makes the whole transfer.
double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The batch's transfer of the 1 GiB file as it makes it (same session call,
// piece size and time-outs), with the progress callback it gives and without
// one, in the same run. The body is only counted, not written, so that the
// disk's spread does not hide the callback's share: against the batch's own
// time (disk included) the share is smaller still.
void bench_progress(std::string const& base_url) {
  constexpr int PROGRESS_ROUNDS = 21;
  std::printf("## Progress reporting on the batch download of a 1 GiB file\n\n");
  HttpSession session;
  tasks::Progress progress;
  long calls = 0;
  HttpProgress const report = [&](std::int64_t received, std::int64_t length) {
    ++calls;
    progress.check_cancelled();
    progress.set_bytes(received, length >= 0 ? std::optional(length) : std::nullopt);
  };
  struct Took {
    double wall;
    double cpu;
  };
  auto const transfer = [&](HttpProgress const& on_progress) {
    size_t received = 0;
    double const cpu = thread_seconds();
    auto const start = Clock::now();
    session.get(
        base_url + "/big.bin", {}, {BATCH_TIMEOUT, BATCH_TIMEOUT, std::chrono::seconds(0)}, [](HttpHead const&) {},
        [&](std::string_view piece) { received += piece.size(); }, BODY_PIECE_BYTES, on_progress);
    // A body cut short would look like a faster transfer, so the count has to match exactly.
    if (received != FILE_BYTES) throw std::runtime_error("short transfer");
    return Took{seconds_since(start), thread_seconds() - cpu};
  };
  (void)transfer({});  // warm: connection made, file in the page cache
  std::vector<double> plain;
  std::vector<double> reported;
  std::vector<double> plain_cpu;
  std::vector<double> reported_cpu;
  auto const run_plain = [&] {
    Took const took = transfer({});
    plain.push_back(took.wall);
    plain_cpu.push_back(took.cpu);
  };
  for (int round = 0; round < PROGRESS_ROUNDS; ++round) {
    // Each round in the other order, so that drift in load hits both alike.
    if (round % 2 == 0) run_plain();
    Took const took = transfer(report);
    reported.push_back(took.wall);
    reported_cpu.push_back(took.cpu);
    if (round % 2 != 0) run_plain();
  }
  // Taken before the loop below, which raises `calls` by another ten million. The warm transfer
  // has no callback, so the count belongs to the 21 reported transfers.
  long const calls_per_transfer = calls / PROGRESS_ROUNDS;
  // The callback alone, called as often as many transfers call it.
  constexpr long ALONE = 10'000'000;
  auto const alone_start = Clock::now();
  for (long i = 0; i < ALONE; ++i) report(i, static_cast<std::int64_t>(FILE_BYTES));
  double const per_call = seconds_since(alone_start) / ALONE;

  double const mib = static_cast<double>(FILE_BYTES) / (1 << 20);
  double const without = median(plain);
  double const with = median(reported);
  // Each round's two transfers ran back to back: their difference is the
  // least touched by the machine's other load.
  std::vector<double> shares;
  for (int round = 0; round < PROGRESS_ROUNDS; ++round) {
    // With 0.49 s plain and 0.50 s reported the share is 2%. Noise can make a round negative; the
    // median keeps such rounds from deciding the result.
    shares.push_back(100.0 * (reported[round] - plain[round]) / reported[round]);
  }
  std::printf("| | wall, median of %d | throughput | thread CPU, median |\n|---|---|---|---|\n", PROGRESS_ROUNDS);
  std::printf("| without a progress callback | %.3f s | %.0f MiB/s | %.3f s |\n", without, mib / without,
              median(plain_cpu));
  std::printf("| with the batch's callback (%ld calls per transfer) | %.3f s | %.0f MiB/s | %.3f s |\n",
              calls_per_transfer, with, mib / with, median(reported_cpu));
  // The last figure is the call time multiplied by the calls of one transfer, which is 1 GiB: 50
  // ns and 10,000 calls make 0.5 ms.
  std::printf(
      "\nProgress reporting costs %.2f%% of throughput (median of the rounds' own differences; %.2f%% between the "
      "wall medians, %.2f%% between the thread CPU medians). The callback alone: %.1f ns a call, %.3f ms per "
      "GiB.\n\n",
      median(shares), 100.0 * (with - without) / with,
      100.0 * (median(reported_cpu) - median(plain_cpu)) / median(reported_cpu), per_call * 1e9,
      per_call * static_cast<double>(calls_per_transfer) * 1e3);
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
  // Each run pays for process start, import and extraction, while the in-process mean has the
  // first two behind it.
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

// With an argument, only the sections it names run ("batch", "progress", "extractor", "ffmpeg").
int main(int argc, char** argv) {
  std::vector<std::string> const wanted(argv + 1, argv + argc);
  auto const runs = [&](char const* name) {
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end();
  };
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
    if (runs("batch")) bench_batch(work, base);
    if (runs("progress")) bench_progress(base);
    if (runs("extractor")) bench_extractor(base + "/clip.mp4");
    if (runs("ffmpeg")) bench_find_ffmpeg();
  } catch (std::exception const& failure) {
    std::fprintf(stderr, "download_bench: %s\n", failure.what());
    status = 1;
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  fs::remove_all(work);
  return status;
}
