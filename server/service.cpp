#include "server/service.h"

#include "common/path_text.h"
#include "common/text.h"
#include "extractor/install.h"
#include "platform/console.h"
#include "platform/extractor.h"
#include "platform/opener.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/process_limits.h"
#include "server/frame.h"
#include "server/messages.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

namespace plumora::server {

namespace fs = std::filesystem;

namespace {

// `reason` with the folder put in, for the folder that failed.
[[noreturn]] void folder_failed(std::string_view reason, fs::path const& folder, std::string technical) {
  throw StartFailure(replace_all(std::string(reason), "{}", utf8_of(folder)), std::move(technical));
}

fs::path created(fs::path const& folder, std::string_view reason) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) folder_failed(reason, folder, platform::os_error_text(ec, folder));
  return folder;
}

// Written and removed again to prove the data folder writable.
constexpr char const* WRITE_PROBE_FILE = ".plm_write_test.tmp";

// A data folder that exists but takes no file would fail every save later.
void prove_writable(fs::path const& folder) {
  fs::path const probe = folder / WRITE_PROBE_FILE;
  bool const written = static_cast<bool>(std::ofstream(probe, std::ios::binary) << "ok");
  std::error_code const error = platform::last_os_error();
  std::error_code ec;
  fs::remove(probe, ec);
  if (!written) folder_failed(MSG_DATA_FOLDER_FAILED, folder, platform::os_error_text(error, probe));
}

// The service start_and_serve() runs, while it runs.
std::mutex serving_lock;
Service* serving = nullptr;

// Publishes a running service to has_running_tasks() for its scope.
class Serving {
 public:
  explicit Serving(Service& service) {
    std::lock_guard const lock(serving_lock);
    serving = &service;
  }
  ~Serving() {
    std::lock_guard const lock(serving_lock);
    serving = nullptr;
  }
  Serving(Serving const&) = delete;
  Serving& operator=(Serving const&) = delete;
};

struct Running {
  std::unique_ptr<Service> service;
  std::unique_ptr<httplib::Server> server;
};

// Start-up and load, in their fixed order; the server is bound but not yet serving.
Running start_up() {
  Running running;
  platform::raise_open_file_limit();
  api::Settings settings = make_settings();
  fs::path const data_file = settings.data_file;
  platform::set_updated_extractor_file(extractor::installed_copy(settings.extractor_dir));
  running.service.reset(new Service{std::move(settings), collection::Store(data_file), platform::ytdlp_extractor()});
  running.server = build_server(*running.service);
  // Bound before the load, so that an instance that cannot serve leaves the
  // running one's files alone; connections wait in the backlog meanwhile.
  if (!bind_loopback(*running.server, APP_PORT)) {
    throw StartFailure(replace_all(std::string(MSG_PORT_TAKEN), "{}", std::to_string(APP_PORT)),
                       "127.0.0.1:" + std::to_string(APP_PORT) + " could not be bound");
  }
  prove_writable(running.service->settings.user_data_dir);
  running.service->store.load_items();
  running.service->history.load(running.service->settings.history_file);
  return running;
}

// start_up(), any other failure given the general reason.
Running started_or_reason() {
  try {
    return start_up();
  } catch (StartFailure const&) {
    throw;
  } catch (std::exception const& failure) {
    throw StartFailure(std::string(MSG_START_FAILED), failure.what());
  }
}

}  // namespace

fs::path user_data_folder() { return platform::home_folder() / ".velkaro" / "plumora"; }

api::Settings make_settings() {
  api::Settings settings;
  fs::path const home = platform::home_folder();
  settings.user_data_dir = created(user_data_folder(), MSG_DATA_FOLDER_FAILED);
  settings.download_root = created(platform::downloads_folder().value_or(home) / "Plumora", MSG_DOWNLOAD_FOLDER_FAILED);
  settings.data_file = settings.user_data_dir / "captured_items.json";
  settings.history_file = settings.user_data_dir / "history.jsonl";
  fs::path const resources = platform::resource_base();
  settings.templates_dir = resources / "templates";
  settings.static_dir = resources / "static";
  settings.diagnostic_dir = created(settings.user_data_dir / "diagnostics", MSG_DATA_FOLDER_FAILED);
  settings.pinterest_diagnostic_file = settings.diagnostic_dir / "pinterest_analysis.log";
  settings.extractor_dir = settings.user_data_dir / "extractor";
  return settings;
}

void start_and_serve(std::function<void()> const& started) {
  Running running = started_or_reason();
  Serving const published(*running.service);
  started();
  running.server->listen_after_bind();
}

bool has_running_tasks() {
  std::lock_guard const lock(serving_lock);
  return serving != nullptr && serving->tasks.any_running();
}

int run_standalone() {
  Running running;
  try {
    running = started_or_reason();
  } catch (StartFailure const& failure) {
    std::string line = "plumora-service: não foi possível iniciar: " + std::string(failure.what());
    if (!failure.technical().empty()) line += " (" + failure.technical() + ")";
    platform::print_line(stderr, line);
    return 1;
  }
  std::string const address = "http://127.0.0.1:" + std::to_string(APP_PORT) + "/";
  // Where the page is, for whoever started the service from a terminal:
  // the browser may not open.
  platform::print_line(stdout, "Plumora em " + address);
  std::thread([address] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    try {
      platform::open_in_browser(address);
    } catch (std::exception const& failure) {
      platform::print_line(stderr, "plumora-service: navegador não aberto: " + std::string(failure.what()));
    }
  }).detach();
  running.server->listen_after_bind();
  return 1;
}

}  // namespace plumora::server
