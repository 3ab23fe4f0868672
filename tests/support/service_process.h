#pragma once
// The real plumora-service as a child process, for HTTP-level tests. Run the
// test binary in a network namespace of its own (plumora_add_netns_test).
#include <httplib.h>

#include <filesystem>
#include <map>
#include <string>

#include <sys/types.h>

namespace fs = std::filesystem;

// A fresh folder removed at the end of its scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(TempDir const&) = delete;
  TempDir& operator=(TempDir const&) = delete;
  [[nodiscard]] fs::path const& path() const { return path_; }

 private:
  fs::path path_;
};

// The build folder, where the programs and their data folders are.
[[nodiscard]] fs::path build_dir();

class ServiceProcess {
 public:
  // Starts plumora-service with HOME at `home` (plus `env`), waits until it
  // answers /api/health.
  explicit ServiceProcess(fs::path home, std::map<std::string, std::string> env = {},
                          fs::path program = build_dir() / "plumora-service");
  ~ServiceProcess();
  ServiceProcess(ServiceProcess const&) = delete;
  ServiceProcess& operator=(ServiceProcess const&) = delete;

  // A client of 127.0.0.1:8765 with a generous read time-out.
  [[nodiscard]] httplib::Client client() const;
  // Sends SIGKILL and waits; the destructor then does nothing.
  void kill_hard();
  [[nodiscard]] fs::path const& home() const { return home_; }
  [[nodiscard]] fs::path data_file() const { return home_ / ".velkaro" / "plumora" / "captured_items.json"; }

 private:
  fs::path home_;
  pid_t pid_ = -1;
};

// POSTs `json` as application/json.
[[nodiscard]] httplib::Result post_json(httplib::Client& client, std::string const& path, std::string const& json);
