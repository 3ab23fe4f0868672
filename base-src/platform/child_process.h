#pragma once
// Other programs run as child processes, their output read through pipes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace plumora::platform {

class ChildProcess {
 public:
  // Starts `argv` (argv[0] a path, or a name looked up on PATH) with no
  // input, in this process's environment with the "NAME=value" entries of
  // `environment` put over it; raises a Failure with the system's message
  // when it cannot start. The child and what it starts form one group
  // (a process group here, a job object on Windows) that end() ends whole.
  explicit ChildProcess(std::vector<std::string> const& argv, std::vector<std::string> const& environment = {});
  // Ends the child if it still runs, and waits for it.
  ~ChildProcess();
  ChildProcess(ChildProcess const&) = delete;
  ChildProcess& operator=(ChildProcess const&) = delete;

  // Calls `on_line` with each line of the standard output (without its line
  // break) until the child closes it. The error output is gathered meanwhile.
  void read_lines(std::function<void(std::string_view)> const& on_line);

  // Ends the child and its group at once; safe from any thread, also when it
  // has ended.
  void end();

  // Waits for the child to end: its exit code, or -1 when it was ended.
  int wait();

  // The error output so far (all of it once read_lines has returned).
  [[nodiscard]] std::string error_output() const;

 private:
  // The next piece of the standard output into `buffer`; 0 at its end.
  size_t read_output(char* buffer, size_t size);
  // After the output's end: waits for the child and all its error output.
  void finish_output();

  struct State;
  std::unique_ptr<State> state_;
};

// Ends `child` from a thread of its own once `should_end` answers true, asked
// every `interval`, until the watch goes out of scope.
class ChildWatch {
 public:
  ChildWatch(ChildProcess& child, std::chrono::milliseconds interval, std::function<bool()> should_end);
  ~ChildWatch();
  ChildWatch(ChildWatch const&) = delete;
  ChildWatch& operator=(ChildWatch const&) = delete;

  // Whether the watch ended the child.
  [[nodiscard]] bool ended() const { return ended_; }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

struct ProgramRun {
  int exit_status = -1;  // -1 when it was ended after its time limit
  std::string output;    // its standard output, lines ending in "\n"
  std::string errors;    // its error output
};

// Runs `arguments` as a ChildProcess to its end, and ends it after `limit`.
// Raises a Failure when it cannot be started.
[[nodiscard]] ProgramRun run_program(std::vector<std::string> const& arguments, std::chrono::seconds limit);

}  // namespace plumora::platform
