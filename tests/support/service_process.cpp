#include "tests/support/service_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

TempDir::TempDir() {
  std::random_device random;
  path_ = fs::temp_directory_path() / ("plumora-test-" + std::to_string(random()) + std::to_string(getpid()));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

fs::path build_dir() {
  // An empty variable counts as unset; the fallback is the folder of the running test program.
  if (char const* dir = std::getenv("PLUMORA_BUILD_DIR"); dir != nullptr && *dir != '\0') return dir;
  return fs::canonical("/proc/self/exe").parent_path();
}

ServiceProcess::ServiceProcess(fs::path home, std::map<std::string, std::string> env, fs::path program)
    : home_(std::move(home)) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string const entry = *e;
    auto const eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  vars["HOME"] = home_.string();
  for (auto const& [name, value] : env) vars[name] = value;
  std::vector<std::string> entries;
  for (auto const& [name, value] : vars) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string const path = program.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
    throw std::runtime_error("cannot start " + path);
  }
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    httplib::Client probe("127.0.0.1", 8765);
    probe.set_connection_timeout(0, 200000);
    if (auto res = probe.Get("/api/health"); res && res->status == 200) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill_hard();
  throw std::runtime_error("plumora-service did not answer within 10 s");
}

ServiceProcess::~ServiceProcess() {
  // SIGTERM lets the service shut down in its own way, and the wait has no time limit: a child
  // that ignores the signal holds up the test.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

void ServiceProcess::kill_hard() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Makes a second call and the destructor do nothing. The reaped pid may be given to another
  // process, which they would otherwise signal.
  pid_ = -1;
}

httplib::Client ServiceProcess::client() const {
  httplib::Client client("127.0.0.1", 8765);
  client.set_read_timeout(std::chrono::seconds(300));
  return client;
}

httplib::Result post_json(httplib::Client& client, std::string const& path, std::string const& json) {
  return client.Post(path.c_str(), json, "application/json");
}
