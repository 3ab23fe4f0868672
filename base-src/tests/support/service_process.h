#pragma once
// The real plumora-service as a child process, for HTTP-level tests. Run the
// test binary in a network namespace of its own (plumora_add_netns_test).
#include "tests/support/temp_dir.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <sys/types.h>

namespace plumora {


// The build folder, where the programs and their data folders are.
[[nodiscard]] std::filesystem::path build_dir();

// The service the tests run: this build's plumora-service, or the
// plumora-service.exe that PLUMORA_SERVICE_EXE names, which then runs under
// Wine in the Wine folder PLUMORA_WINE_PREFIX with its Windows profile at the
// test's HOME.
[[nodiscard]] std::filesystem::path service_program();

// Whether service_program() is the Windows one.
[[nodiscard]] bool service_under_wine();

// A folder on PATH with a fake `xdg-open` that appends each argument it gets,
// one a line, to `calls()`.
class FakeOpener {
 public:
  FakeOpener();
  // PATH for the child: the fake first, then the system folders.
  [[nodiscard]] std::string path_variable() const;
  [[nodiscard]] std::filesystem::path calls() const { return folder_.path() / "calls.log"; }
  // The recorded arguments so far.
  [[nodiscard]] std::string recorded() const;
  // Waits up to `limit` until `argument` was recorded as a whole line.
  [[nodiscard]] bool wait_for(std::string const& argument,
                              std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;

 private:
  TempDir folder_;
};

class ServiceProcess {
 public:
  // Starts plumora-service with HOME at `home` (plus `env`), waits until it
  // answers /api/health. Unless `env` sets PATH, the child finds the fake
  // opener() first on PATH, so that no real browser or file manager starts.
  explicit ServiceProcess(std::filesystem::path home, std::map<std::string, std::string> env = {},
                          std::filesystem::path program = service_program());
  ~ServiceProcess();
  ServiceProcess(ServiceProcess const&) = delete;
  ServiceProcess& operator=(ServiceProcess const&) = delete;

  // A client of 127.0.0.1:8765 with a generous read time-out.
  [[nodiscard]] httplib::Client client() const;
  // Sends SIGKILL and waits; the destructor then does nothing.
  void kill_hard();
  [[nodiscard]] std::filesystem::path const& home() const { return home_; }
  [[nodiscard]] FakeOpener const& opener() const { return opener_; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  // When the child was started.
  [[nodiscard]] std::chrono::steady_clock::time_point started() const { return started_; }
  [[nodiscard]] std::filesystem::path data_file() const {
    return home_ / ".velkaro" / "plumora" / "captured_items.json";
  }
  // What the child has written on its standard output so far.
  [[nodiscard]] std::string standard_output() const;

 private:
  std::filesystem::path home_;
  FakeOpener opener_;
  TempDir output_;
  std::chrono::steady_clock::time_point started_;
  pid_t pid_ = -1;
};

// How a run of plumora-service that ended by itself went.
struct FinishedRun {
  int exit_status = -1;  // -1 when it had to be killed after `limit`
  std::string standard_error;
};

// Runs plumora-service with HOME at `home` (PATH without any xdg-open unless
// `env` sets it) until it ends by itself, which it does only when it cannot start.
[[nodiscard]] FinishedRun run_until_exit(std::filesystem::path const& home, std::map<std::string, std::string> env = {},
                                         std::filesystem::path const& program = service_program(),
                                         std::chrono::seconds limit = std::chrono::seconds(10));

// Reads a whole file; empty when it is missing.
[[nodiscard]] std::string read_file(std::filesystem::path const& file);
void write_file(std::filesystem::path const& file, std::string const& text);

// The reply body as JSON; null when it is no JSON.
[[nodiscard]] nlohmann::ordered_json json_of(httplib::Result const& result);

// One reply read off a raw connection to 127.0.0.1:8765.
struct RawReply {
  int status = 0;    // 0 when no complete reply came within the time-out
  std::string head;  // status line and headers
  std::string body;
};

// Sends `request` byte for byte on a new connection and reads one reply, so
// that requests httplib's client would never send can be tried.
[[nodiscard]] RawReply raw_request(std::string const& request,
                                   std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

// A copy of plumora-service in a folder of its own, for tests of what the
// program finds beside itself.
[[nodiscard]] std::filesystem::path copy_program_to(std::filesystem::path const& folder);

// `piece` written `times` over, for long names.
[[nodiscard]] std::string repeated(std::string const& piece, size_t times);

// Every byte of `text` as %XX, for names in addresses.
[[nodiscard]] std::string percent_encoded(std::string const& text);

// A new connection to 127.0.0.1:8765; -1 when it cannot be made.
[[nodiscard]] int connect_to_service();

// Calls `start` with this process's soft limit of open files at `soft`, which
// a child started meanwhile inherits; the soft limit is the hard one after.
// False, without calling `start`, when the hard limit is below `needed`.
bool with_open_file_limit(unsigned long soft, unsigned long needed, std::function<void()> const& start);

// POSTs `json` as application/json.
[[nodiscard]] httplib::Result post_json(httplib::Client& client, std::string const& path, std::string const& json);

}  // namespace plumora
