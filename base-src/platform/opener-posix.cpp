#include "platform/opener.h"

#include "common/failure.h"
#include "platform/os_error.h"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <thread>

extern char** environ;

namespace plumora::platform {

namespace {

// At most this much of the opener's standard error goes into the failure.
constexpr std::size_t ERROR_TEXT_LIMIT = 2000;

[[noreturn]] void fail_with_errno(int error, std::string const& name) {
  throw Failure(os_error_text(std::error_code(error, std::generic_category()), name), "OSError");
}

// What the opener wrote, without the line break at its end.
std::string written(int fd) {
  std::string text(ERROR_TEXT_LIMIT, '\0');
  ssize_t const got = pread(fd, text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// A file: address, every byte outside the unreserved set and '/' escaped.
std::string file_address(std::string const& path) {
  std::string address = "file://";
  for (unsigned char const c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      address += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      address += escaped;
    }
  }
  return address;
}

// A GVariant text literal: single quotes, with quotes and backslashes escaped.
std::string variant_text(std::string const& text) {
  std::string literal = "'";
  for (char const c : text) {
    if (c == '\\' || c == '\'') literal += '\\';
    literal += c;
  }
  return literal + "'";
}

}  // namespace

void run_opener(std::vector<std::string> const& argv) {
  std::vector<char*> args;
  for (auto const& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Its standard error goes to memory rather than a pipe: a program it starts
  // inherits it, and a pipe closed on our side would end that program at its
  // next warning.
  int const errors = memfd_create("opener-errors", MFD_CLOEXEC);
  if (errors < 0) fail_with_errno(errno, "memfd_create");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
  pid_t pid = 0;
  int const error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    close(errors);
    fail_with_errno(error, argv[0]);
  }
  auto const deadline = std::chrono::steady_clock::now() + OPENER_WAIT;
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (reaped == 0) {
    // Still running: it counts as under way, and is reaped when it ends.
    close(errors);
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return;
  }
  std::string const said = written(errors);
  close(errors);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  std::string text = argv[0] + (WIFSIGNALED(status) ? " was ended by signal " + std::to_string(WTERMSIG(status))
                                                    : " exited with status " + std::to_string(WEXITSTATUS(status)));
  if (!said.empty()) text += ": " + said;
  throw Failure(text, "OpenerError");
}

void open_in_file_manager(std::string const& folder) { run_opener({"xdg-open", folder}); }

void show_in_file_manager(std::string const& file) {
  try {
    run_opener({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                "[" + variant_text(file_address(file)) + "]", "''"});
  } catch (Failure const&) {
    // No file manager that selects files: its folder, then.
    open_in_file_manager(std::filesystem::path(file).parent_path().string());
  }
}

void open_in_browser(std::string const& url) { run_opener({"xdg-open", url}); }

}  // namespace plumora::platform
