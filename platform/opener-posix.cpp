#include "platform/opener.h"

#include "common/failure.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// An opener that is still running after this has started what it opens.
constexpr auto OPENER_ANSWER_TIME = 5s;

pid_t spawn(std::vector<std::string> const& argv) {
  std::vector<char*> args;
  for (auto const& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int const error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (error != 0) {
    throw Failure("[Errno " + std::to_string(error) + "] " + std::strerror(error) + ": '" + argv[0] + "'",
                  "OSError");
  }
  return pid;
}

// Reaped in the background so that no zombie is left; its status is not looked at.
void reap_later(pid_t pid) {
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

// Runs `argv` and waits for its answer; raises when it exits with a failure.
void run_opener(std::vector<std::string> const& argv) {
  pid_t const pid = spawn(argv);
  auto const deadline = std::chrono::steady_clock::now() + OPENER_ANSWER_TIME;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return reap_later(pid);
    std::this_thread::sleep_for(20ms);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    int const code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    throw Failure(argv[0] + " terminou com o código " + std::to_string(code), "OSError");
  }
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

void start_detached(std::vector<std::string> const& argv) { reap_later(spawn(argv)); }

void open_with_system(std::string const& path) { run_opener({"xdg-open", path}); }

void show_in_file_manager(std::string const& file) {
  try {
    run_opener({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                "[" + variant_text(file_address(file)) + "]", "''"});
  } catch (Failure const&) {
    // No file manager that selects files: its folder, then.
    open_with_system(std::filesystem::path(file).parent_path().string());
  }
}

void open_in_file_manager(std::string const& folder) { start_detached({"xdg-open", folder}); }

void open_in_browser(std::string const& url) { start_detached({"xdg-open", url}); }
