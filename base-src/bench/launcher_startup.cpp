// Launch of the desktop program, measured from outside as a user sees it:
// time to the splash, to the window, to the page painted in it, and the
// resident memory of the launcher (and of WebKit's helper processes) once the
// page is loaded. Runs itself in a network namespace of its own.
// Usage: launcher_startup [runs]
#include "tests/support/service_process.h"
#include "tests/support/test_display.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

// A program of its own: the names it exercises, unqualified.
using namespace plumora;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr platform::Colour WINDOW_COLOUR{0x08, 0x0B, 0x12};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A field of /proc/<pid>/smaps_rollup, in KiB: "Rss:" or "Pss:" (the share
// of pages used with other processes counted by the part this one uses).
long memory_kib(pid_t pid, std::string_view field) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  }
  return 0;
}

long rss_kib(pid_t pid) { return memory_kib(pid, "Rss:"); }

// The WebKit helper processes started by `parent`.
long children_rss_kib(pid_t parent) {
  long total = 0;
  for (auto const& entry : fs::directory_iterator("/proc")) {
    std::string const name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    auto const close = text.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
      total += rss_kib(std::stoi(name));
    }
  }
  return total;
}

bool service_answers() {
  httplib::Client client("127.0.0.1", 8765);
  client.set_connection_timeout(0, 200000);
  auto const reply = client.Get("/api/health");
  return reply && reply->status == 200;
}

struct Run {
  double splash = 0, splash_closed = 0, window = 0, page = 0;
  bool service_ready = false;
  long launcher_kib = 0, launcher_pss_kib = 0, helpers_kib = 0;
};

Run measure() {
  TempDir home;
  Run run;
  auto const start = Clock::now();
  ChildProgram program({(build_dir() / "plumora").string()}, {{"HOME", home.path().string()}},
                       home.path() / "stderr.txt");
  // Each moment as first seen; the page counts as painted where the splash
  // does not cover the window.
  std::optional<WindowFacts> splash;
  std::optional<WindowFacts> window;
  while ((run.splash_closed == 0 || run.page == 0) && ms_since(start) < 30000) {
    // One moment per look: the windows are listed, then the screen is read.
    double const now = ms_since(start);
    bool splash_now = false;
    for (WindowFacts const& shown : shown_windows()) {
      if (shown.width == 620 && shown.height == 360) {
        splash_now = true;
        if (!splash) splash = shown;
      } else if (!window && shown.title == "Plumora 11.9.8") {
        window = shown;
        run.window = now;
        run.service_ready = service_answers();
      }
    }
    if (splash_now && run.splash == 0) run.splash = now;
    if (!splash_now && run.splash != 0 && run.splash_closed == 0) run.splash_closed = now;
    if (window && run.page == 0 && shows_other_than(*window, WINDOW_COLOUR, splash_now ? &*splash : nullptr)) {
      run.page = now;
    }
    std::this_thread::sleep_for(2ms);
  }
  if (!window) throw std::runtime_error("no window; the program said: " + read_file(home.path() / "stderr.txt"));
  std::this_thread::sleep_for(2s);
  run.launcher_kib = rss_kib(program.pid());
  run.launcher_pss_kib = memory_kib(program.pid(), "Pss:");
  run.helpers_kib = children_rss_kib(program.pid());
  close_window(window->id);
  (void)program.wait_exit(5s);
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int report(int runs) {
  VirtualDisplay display(1920, 1080);
  std::vector<double> splash, closed, window, page, launcher, launcher_pss, helpers, blank;
  bool always_ready = true;
  for (int i = 0; i < runs; ++i) {
    Run const run = measure();
    // Time with neither the splash nor the page on screen.
    double const without_either = std::max(0.0, run.page - run.splash_closed);
    std::printf(
        "run %d: splash %.0f ms, window %.0f ms, page %.0f ms, splash closed %.0f ms, nothing shown %.0f ms, service "
        "%s, launcher RSS %ld KiB (PSS %ld KiB), WebKit helpers %ld KiB\n",
        i + 1, run.splash, run.window, run.page, run.splash_closed, without_either,
        run.service_ready ? "answering" : "NOT answering", run.launcher_kib, run.launcher_pss_kib, run.helpers_kib);
    blank.push_back(without_either);
    splash.push_back(run.splash);
    closed.push_back(run.splash_closed);
    window.push_back(run.window);
    page.push_back(run.page);
    launcher.push_back(run.launcher_kib / 1024.0);
    launcher_pss.push_back(run.launcher_pss_kib / 1024.0);
    helpers.push_back(run.helpers_kib / 1024.0);
    always_ready = always_ready && run.service_ready;
  }
  std::printf(
      "median of %d: splash %.0f ms, window %.0f ms, page %.0f ms, splash closed %.0f ms, nothing shown %.0f ms; "
      "launcher RSS %.1f MiB (PSS %.1f MiB), WebKit helpers %.1f MiB; service answering when the window opened: %s\n",
      runs, median(splash), median(window), median(page), median(closed), median(blank), median(launcher),
      median(launcher_pss), median(helpers), always_ready ? "every run" : "NOT every run");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[2], "--in-namespace") != 0) {
    std::string const runs = argc > 1 ? argv[1] : "5";
    std::string const self = fs::canonical("/proc/self/exe").string();
    execlp("unshare", "unshare", "-n", "sh", "-c", "ip link set lo up && exec \"$0\" \"$1\" --in-namespace",
           self.c_str(), runs.c_str(), nullptr);
    std::perror("unshare");
    return 1;
  }
  int const runs = std::max(1, std::atoi(argv[1]));
  try {
    return report(runs);
  } catch (std::exception const& failure) {
    std::fprintf(stderr, "launcher_startup: %s\n", failure.what());
    return 1;
  }
}
