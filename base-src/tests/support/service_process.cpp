#include "tests/support/service_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace plumora {

namespace fs = std::filesystem;

namespace {

bool is_windows_program(fs::path const& program) { return program.extension() == ".exe"; }

fs::path wine_prefix() {
  char const* prefix = std::getenv("PLUMORA_WINE_PREFIX");
  if (prefix == nullptr || *prefix == '\0') throw std::runtime_error("PLUMORA_WINE_PREFIX names no Wine folder");
  return prefix;
}

}  // namespace

// The Wine folder this test program runs Windows programs in, with a
// wineserver of its own that lives until the program ends. Wine sets a
// program's USERPROFILE itself, to C:\users\<USER> of the user its
// wineserver's session began with, whatever the environment says; so the
// session has a user of its own, whose profile folder is made a link to the
// HOME of each run. Drive C: is PLUMORA_WINE_PREFIX's.
class WineSession {
 public:
  static WineSession& of_this_program() {
    static WineSession session;
    return session;
  }

  // The test's runs come one after another: each has the profile to itself.
  void point_profile_at(fs::path const& home) {
    std::error_code ec;
    fs::remove(profile_, ec);
    fs::create_directory_symlink(home, profile_);
  }
  [[nodiscard]] std::string const& user() const { return user_; }
  [[nodiscard]] fs::path const& folder() const { return folder_.path(); }

 private:
  WineSession() : user_("plumora-test-" + std::to_string(::getpid())) {
    fs::path const shared = wine_prefix();
    for (char const* file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"}) {
      fs::copy_file(shared / file, folder_.path() / file);
    }
    fs::create_directory(folder_.path() / "dosdevices");
    fs::create_directory_symlink(shared / "drive_c", folder_.path() / "dosdevices" / "c:");
    fs::create_directory_symlink("/", folder_.path() / "dosdevices" / "z:");
    profile_ = shared / "drive_c" / "users" / user_;
    wineserver("-p");
  }
  ~WineSession() {
    wineserver("-k");  // ends the server and whatever still runs in it
    std::error_code ec;
    fs::remove(profile_, ec);
  }
  WineSession(WineSession const&) = delete;
  WineSession& operator=(WineSession const&) = delete;

  void wineserver(char const* option) const {
    std::string const prefix = "WINEPREFIX=" + folder_.path().string();
    char* argv[] = {const_cast<char*>("/usr/bin/wineserver"), const_cast<char*>(option), nullptr};
    char* envp[] = {const_cast<char*>(prefix.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp) == 0) waitpid(pid, nullptr, 0);
  }

  TempDir folder_;
  std::string user_;
  fs::path profile_;
};

namespace {

// This process's environment with HOME and `extra` put in, for a child; for
// a Windows program also its Wine folder, quiet and headless, and the Wine
// user whose profile is HOME.
class Environment {
 public:
  Environment(fs::path const& home, std::map<std::string, std::string> const& extra, fs::path const& program) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string const entry = *e;
      auto const eq = entry.find('=');
      if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    vars["HOME"] = home.string();
    if (is_windows_program(program)) {
      WineSession& wine = WineSession::of_this_program();
      wine.point_profile_at(home);
      vars["WINEPREFIX"] = wine.folder().string();
      vars["WINEDEBUG"] = "-all";
      vars["DISPLAY"] = "";
      vars["USER"] = vars["LOGNAME"] = wine.user();
    }
    for (auto const& [name, value] : extra) vars[name] = value;
    for (auto const& [name, value] : vars) entries_.push_back(name + "=" + value);
    for (auto& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  char** pointers() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// The command line that starts `program`: through wine for a Windows one.
class Command {
 public:
  explicit Command(fs::path const& program) {
    if (is_windows_program(program)) words_.emplace_back("/usr/bin/wine");
    words_.push_back(program.string());
    for (auto& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  [[nodiscard]] char const* file() const { return words_.front().c_str(); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

}  // namespace

fs::path build_dir() {
  if (char const* dir = std::getenv("PLUMORA_BUILD_DIR"); dir != nullptr && *dir != '\0') return dir;
  return fs::canonical("/proc/self/exe").parent_path();
}

fs::path service_program() {
  if (char const* exe = std::getenv("PLUMORA_SERVICE_EXE"); exe != nullptr && *exe != '\0') return exe;
  return build_dir() / "plumora-service";
}

bool service_under_wine() { return is_windows_program(service_program()); }

ServiceProcess::ServiceProcess(fs::path home, std::map<std::string, std::string> env, fs::path program)
    : home_(std::move(home)) {
  env.try_emplace("PATH", opener_.path_variable());
  Environment environment(home_, env, program);
  Command command(program);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string const out_file = (output_.path() / "stdout").string();
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int const spawned = posix_spawn(&pid_, command.file(), &actions, nullptr, command.argv(), environment.pointers());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program.string());
  started_ = std::chrono::steady_clock::now();
  // Wine takes seconds to start a program on a loaded machine.
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    httplib::Client probe("127.0.0.1", 8765);
    probe.set_connection_timeout(0, 200000);
    if (auto res = probe.Get("/api/health"); res && res->status == 200) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill_hard();
  throw std::runtime_error("plumora-service did not answer within 30 s");
}

ServiceProcess::~ServiceProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

void ServiceProcess::kill_hard() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string ServiceProcess::standard_output() const { return read_file(output_.path() / "stdout"); }

httplib::Client ServiceProcess::client() const {
  httplib::Client client("127.0.0.1", 8765);
  client.set_read_timeout(std::chrono::seconds(300));
  return client;
}

httplib::Result post_json(httplib::Client& client, std::string const& path, std::string const& json) {
  return client.Post(path.c_str(), json, "application/json");
}

FinishedRun run_until_exit(fs::path const& home, std::map<std::string, std::string> env, fs::path const& program,
                           std::chrono::seconds limit) {
  TempDir scratch;
  env.try_emplace("PATH", "/nonexistent");
  Environment environment(home, env, program);
  Command command(program);
  fs::path const err_file = scratch.path() / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  int const spawned = posix_spawn(&pid, command.file(), &actions, nullptr, command.argv(), environment.pointers());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program.string());
  FinishedRun run;
  auto const deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      run.standard_error = read_file(err_file);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.standard_error = read_file(err_file);
  return run;
}

FakeOpener::FakeOpener() {
  fs::path const script = folder_.path() / "xdg-open";
  write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + calls().string() + "'; done\n");
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

std::string FakeOpener::path_variable() const { return folder_.path().string() + ":/usr/bin:/bin"; }

std::string FakeOpener::recorded() const { return read_file(calls()); }

bool FakeOpener::wait_for(std::string const& argument, std::chrono::milliseconds limit) const {
  auto const deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (("\n" + recorded()).find("\n" + argument + "\n") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string read_file(fs::path const& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(fs::path const& file, std::string const& text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

nlohmann::ordered_json json_of(httplib::Result const& result) {
  if (!result) return nullptr;
  return nlohmann::ordered_json::parse(result->body, nullptr, /*allow_exceptions=*/false);
}

RawReply raw_request(std::string const& request, std::chrono::milliseconds limit) {
  RawReply reply;
  int const sock = connect_to_service();
  if (sock < 0) return reply;
  for (size_t sent = 0; sent < request.size();) {
    ssize_t const n = ::send(sock, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  auto const deadline = std::chrono::steady_clock::now() + limit;
  std::string received;
  while (true) {
    auto const head_end = received.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      std::string const head = received.substr(0, head_end);
      size_t length = 0;
      if (auto const at = head.find("Content-Length: "); at != std::string::npos) {
        length = std::stoul(head.substr(at + 16));
      }
      if (received.size() >= head_end + 4 + length) {
        reply.head = head;
        reply.body = received.substr(head_end + 4, length);
        reply.status = std::stoi(head.substr(9, 3));
        break;
      }
    }
    auto const left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{sock, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[65536];
    ssize_t const n = ::recv(sock, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  ::close(sock);
  return reply;
}

fs::path copy_program_to(fs::path const& folder) {
  fs::create_directories(folder);
  fs::path const program = folder / "plumora-service";
  fs::copy_file(build_dir() / "plumora-service", program, fs::copy_options::overwrite_existing);
  return program;
}

int connect_to_service() {
  int const sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(8765);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(sock);
    return -1;
  }
  return sock;
}

bool with_open_file_limit(unsigned long soft, unsigned long needed, std::function<void()> const& start) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_max < needed) return false;
  rlimit lowered = limit;
  lowered.rlim_cur = soft;
  ::setrlimit(RLIMIT_NOFILE, &lowered);
  start();
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  return true;
}
std::string repeated(std::string const& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::string percent_encoded(std::string const& text) {
  std::string encoded;
  for (unsigned char const c : text) {
    encoded += '%';
    encoded += "0123456789ABCDEF"[c >> 4];
    encoded += "0123456789ABCDEF"[c & 15];
  }
  return encoded;
}

}  // namespace plumora
