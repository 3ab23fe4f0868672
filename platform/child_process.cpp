#include "platform/child_process.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace plumora::platform {

void ChildProcess::read_lines(std::function<void(std::string_view)> const& on_line) {
  std::string pending;
  char buffer[4096];
  while (size_t const n = read_output(buffer, sizeof buffer)) {
    pending.append(buffer, n);
    size_t start = 0;
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      std::string_view line(pending.data() + start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      // The view points into `pending`, so it holds only during the call. From "a\r\nb" this
      // passes "a" and keeps "b" for the next piece.
      on_line(line);
      start = end + 1;
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) on_line(pending);
  finish_output();
}

ProgramRun run_program(std::vector<std::string> const& arguments, std::chrono::seconds limit) {
  ChildProcess child(arguments);
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!finished.wait_for(lock, limit, [&] { return done; })) child.end();
  });
  ProgramRun run;
  child.read_lines([&](std::string_view line) {
    run.output.append(line);
    run.output += '\n';
  });
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_one();
  watchdog.join();
  run.exit_status = child.wait();
  run.errors = child.error_output();
  return run;
}

}  // namespace plumora::platform
