// The page probe's reading of a 2 MB Pin page, against Python's re and json
// doing the same passes and walks on the same bytes in the same run; then the
// same comparison on pages built to strain the reading.
// Usage: pinterest_page_bench [runs]
#include "bench/pinterest_page.h"
#include "common/failure.h"
#include "pinterest/page_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// A program of its own: the names it exercises, unqualified.
using namespace plumora;
using namespace plumora::bench;
using namespace plumora::pinterest;

namespace {

constexpr char const* PIN_URL = "https://www.pinterest.com/pin/900000/";

struct Timing {
  double median_ms = 0;
  double min_ms = 0;
  std::string resolved;  // the download URL, or "-" for a page without media
};

Timing ours(std::string const& page, int runs) {
  std::vector<double> times;
  Timing timing;
  for (int i = 0; i < runs; ++i) {
    auto const start = std::chrono::steady_clock::now();
    try {
      timing.resolved = read_pinterest_page(page, PIN_URL)["download_url"].get<std::string>();
    } catch (Failure const&) {
      timing.resolved = "-";
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  timing.median_ms = times[times.size() / 2];
  timing.min_ms = times.front();
  return timing;
}

// Runs the Python reference on `page`; nothing when it gives no answer.
std::optional<Timing> python(std::string const& page, int runs) {
  auto const file = std::filesystem::temp_directory_path() / "plumora-bench-pin-page.html";
  std::ofstream(file, std::ios::binary) << page;
  std::string const command = std::string(PLUMORA_PYTHON) + " " + PLUMORA_REFERENCE_SCRIPT + " " + file.string() + " " +
                              PIN_URL + " " + std::to_string(runs);
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  Timing timing;
  char url[4096] = {};
  int const read = std::fscanf(pipe, "%lf %4095s", &timing.median_ms, url);
  pclose(pipe);
  std::filesystem::remove(file);
  if (read != 2) return std::nullopt;
  timing.resolved = url;
  return timing;
}

}  // namespace

int main(int argc, char** argv) {
  int const runs = argc > 1 ? std::atoi(argv[1]) : 25;
  std::string const page = benchmark_pin_page();
  Timing const mine = ours(page, runs);
  auto const reference = python(page, runs);
  if (!reference) {
    std::fprintf(stderr, "the Python reference did not answer\n");
    return 1;
  }
  bool same = mine.resolved == reference->resolved;
  std::printf("page: %.2f MB, %d runs\n", page.size() / 1e6, runs);
  std::printf("plumora read_pinterest_page: median %.2f ms (min %.2f ms)\n", mine.median_ms, mine.min_ms);
  std::printf("python re + json reference:  median %.2f ms\n", reference->median_ms);
  std::printf("speed-up: %.1fx\n", reference->median_ms / mine.median_ms);
  std::printf("same result: %s (%s)\n", same ? "yes" : "NO", mine.resolved.c_str());

  std::printf("\nstrained pages, 3 runs each: plumora median ms / python median ms, same result\n");
  for (HostilePage const& hostile : hostile_pin_pages()) {
    Timing const strained = ours(hostile.html, 3);
    auto const strained_reference = python(hostile.html, 3);
    bool const agree = strained_reference && strained.resolved == strained_reference->resolved;
    same = same && agree;
    std::printf("%-28s %9.2f / %9.2f  %s\n", hostile.name.c_str(), strained.median_ms,
                strained_reference ? strained_reference->median_ms : -1.0, agree ? "yes" : "NO");
  }
  return same ? 0 : 1;
}
