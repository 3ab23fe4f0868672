#include "server/service.h"

#include "common/failure.h"
#include "extractor/install.h"
#include "platform/extractor.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "platform/process_limits.h"
#include "server/frame.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace plumora::server {

namespace fs = std::filesystem;

namespace {

fs::path created(fs::path const& folder) {
  fs::create_directories(folder);
  return folder;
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
    throw Failure("a porta 127.0.0.1:" + std::to_string(APP_PORT) + " já está em uso ou não pôde ser aberta",
                  "OSError");
  }
  running.service->store.load_items();
  return running;
}

}  // namespace

api::Settings make_settings() {
  api::Settings settings;
  fs::path const home = platform::home_folder();
  settings.user_data_dir = created(home / ".velkaro" / "plumora");
  std::error_code ec;
  bool const has_downloads = fs::exists(fs::symlink_status(home / "Downloads", ec));
  settings.download_root = created((has_downloads ? home / "Downloads" : home) / "Plumora");
  settings.data_file = settings.user_data_dir / "captured_items.json";
  fs::path const resources = platform::resource_base();
  settings.templates_dir = resources / "templates";
  settings.static_dir = resources / "static";
  settings.diagnostic_dir = created(settings.user_data_dir / "diagnostics");
  settings.pinterest_diagnostic_file = settings.diagnostic_dir / "pinterest_analysis.log";
  settings.extractor_dir = settings.user_data_dir / "extractor";
  return settings;
}

void start_and_serve() {
  Running running = start_up();
  Serving const published(*running.service);
  running.server->listen_after_bind();
}

bool has_running_tasks() {
  std::lock_guard const lock(serving_lock);
  return serving != nullptr && serving->tasks.any_running();
}

int run_standalone() {
  Running running;
  try {
    running = start_up();
  } catch (std::exception const& failure) {
    std::fprintf(stderr, "plumora-service: não foi possível iniciar: %s\n", failure.what());
    return 1;
  }
  // Where the page is, for whoever started the service from a terminal:
  // the browser may not open.
  std::printf("Plumora em http://127.0.0.1:%d/\n", APP_PORT);
  std::fflush(stdout);
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    try {
      platform::open_in_browser("http://127.0.0.1:" + std::to_string(APP_PORT) + "/");
    } catch (std::exception const& failure) {
      std::fprintf(stderr, "plumora-service: navegador não aberto: %s\n", failure.what());
    }
  }).detach();
  running.server->listen_after_bind();
  return 1;
}

}  // namespace plumora::server
