#include "platform/child_process.h"

#include "common/failure.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace plumora::platform {

namespace {

[[noreturn]] void raise_errno(int error, std::string const& what) {
  throw Failure("[Errno " + std::to_string(error) + "] " + std::strerror(error) + ": '" + what + "'", "OSError");
}

// This process's environment without the names `added` sets, then `added`.
std::vector<char*> environment_with(std::vector<std::string> const& added) {
  std::vector<char*> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view const text(*entry);
    bool const replaced = std::any_of(added.begin(), added.end(), [&](std::string const& change) {
      return text.substr(0, text.find('=') + 1) == std::string_view(change).substr(0, change.find('=') + 1);
    });
    if (!replaced) entries.push_back(*entry);
  }
  for (std::string const& change : added) entries.push_back(const_cast<char*>(change.c_str()));
  entries.push_back(nullptr);
  return entries;
}

}  // namespace

struct ChildProcess::State {
  pid_t pid = -1;
  int output = -1;
  std::thread error_reader;
  mutable std::mutex errors_lock;
  std::string errors;
  std::mutex reap_lock;  // the pid is signalled only while not yet reaped
  int status = 0;
  bool exited = false;
};

ChildProcess::ChildProcess(std::vector<std::string> const& argv, std::vector<std::string> const& environment)
    : state_(std::make_unique<State>()) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) raise_errno(errno, "pipe");
  if (pipe2(err, O_CLOEXEC) != 0) {
    int const error = errno;
    close(out[0]), close(out[1]);
    raise_errno(error, "pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // A process group of its own, so that ending it also ends what it started
  // (FFmpeg under yt-dlp), which would otherwise hold the output open.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> args;
  for (auto const& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> const envp = environment_with(environment);
  int const error = posix_spawnp(&state_->pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]), close(err[1]);
  if (error != 0) {
    close(out[0]), close(err[0]);
    raise_errno(error, argv[0]);
  }
  state_->output = out[0];
  state_->error_reader = std::thread([state = state_.get(), fd = err[0]] {
    char buffer[4096];
    while (true) {
      ssize_t const n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard guard(state->errors_lock);
      state->errors.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
  });
}

ChildProcess::~ChildProcess() {
  end();
  wait();
  if (state_->error_reader.joinable()) state_->error_reader.join();
  close(state_->output);
}

size_t ChildProcess::read_output(char* buffer, size_t size) {
  while (true) {
    ssize_t const n = ::read(state_->output, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return 0;
  }
}

void ChildProcess::finish_output() {
  wait();
  if (state_->error_reader.joinable()) state_->error_reader.join();
}

void ChildProcess::end() {
  std::lock_guard guard(state_->reap_lock);
  if (!state_->exited) ::kill(-state_->pid, SIGKILL);
}

int ChildProcess::wait() {
  // Waits without reaping, so that end() never signals a reused pid.
  siginfo_t info{};
  while (waitid(P_PID, state_->pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard guard(state_->reap_lock);
  if (!state_->exited) {
    while (waitpid(state_->pid, &state_->status, 0) < 0 && errno == EINTR) {
    }
    state_->exited = true;
  }
  return WIFEXITED(state_->status) ? WEXITSTATUS(state_->status) : -1;
}

std::string ChildProcess::error_output() const {
  std::lock_guard guard(state_->errors_lock);
  return state_->errors;
}

}  // namespace plumora::platform
