// The page probe's reading of a 2 MB Pin page, against Python's re and json
// doing the same passes and walks on the same bytes in the same run.
// Usage: pinterest_page_bench [runs]
#include "bench/pinterest_page.h"
#include "pinterest/page_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr char const* PIN_URL = "https://www.pinterest.com/pin/900000/";

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int const runs = argc > 1 ? std::atoi(argv[1]) : 25;
  std::string const page = benchmark_pin_page();

  Json record;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto const start = std::chrono::steady_clock::now();
    record = read_pinterest_page(page, PIN_URL);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  double const ours = median(times);

  auto const file = std::filesystem::temp_directory_path() / "plumora-bench-pin-page.html";
  std::ofstream(file, std::ios::binary) << page;
  std::string const command = std::string(PLUMORA_PYTHON) + " " + PLUMORA_REFERENCE_SCRIPT + " " + file.string() +
                              " " + PIN_URL + " " + std::to_string(runs);
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 1;
  double python = 0;
  char url[4096] = {};
  int const read = std::fscanf(pipe, "%lf %4095s", &python, url);
  pclose(pipe);
  std::filesystem::remove(file);
  if (read != 2) {
    std::fprintf(stderr, "the Python reference did not answer\n");
    return 1;
  }

  std::string const resolved = record["download_url"].get<std::string>();
  std::printf("page: %.2f MB, %d runs\n", page.size() / 1e6, runs);
  std::printf("plumora read_pinterest_page: median %.2f ms (min %.2f ms)\n", ours,
              *std::min_element(times.begin(), times.end()));
  std::printf("python re + json reference:  median %.2f ms\n", python);
  std::printf("speed-up: %.1fx\n", python / ours);
  std::printf("same result: %s (%s)\n", resolved == url ? "yes" : "NO", resolved.c_str());
  return resolved == url ? 0 : 1;
}
