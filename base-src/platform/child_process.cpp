#include "platform/child_process.h"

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
      on_line(line);
      start = end + 1;
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) on_line(pending);
  finish_output();
}

ChildWatch::ChildWatch(ChildProcess& child, std::chrono::milliseconds interval, std::function<bool()> should_end)
    : thread_([this, &child, interval, should_end = std::move(should_end)] {
        std::unique_lock lock(mutex_);
        while (!finished_.wait_for(lock, interval, [&] { return done_; })) {
          if (should_end()) {
            ended_ = true;
            child.end();
            return;
          }
        }
      }) {}

ChildWatch::~ChildWatch() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  finished_.notify_one();
  thread_.join();
}

ProgramRun run_program(std::vector<std::string> const& arguments, std::chrono::seconds limit) {
  ChildProcess child(arguments);
  ProgramRun run;
  {
    ChildWatch const time_limit(child, limit, [] { return true; });
    child.read_lines([&](std::string_view line) {
      run.output.append(line);
      run.output += '\n';
    });
  }
  run.exit_status = child.wait();
  run.errors = child.error_output();
  return run;
}

}  // namespace plumora::platform
