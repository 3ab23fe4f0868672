#pragma once
// The service's fixed settings and shared state, and its two entries.
#include "api/service_state.h"
#include "collection/store.h"
#include "common/failure.h"
#include "download/written_paths.h"
#include "extractor/update.h"
#include "history/history.h"
#include "tasks/task_list.h"

#include <functional>
#include <string>

namespace plumora::server {

inline constexpr int APP_PORT = 8765;

struct Service {
  api::Settings settings;
  collection::Store store;
  platform::Extractor& extractor;
  extractor::Updates extractor_updates{};
  tasks::TaskList tasks;
  download::WrittenPaths written;
  history::History history;
  // What the handlers see of the members above.
  api::ServiceState state{settings, store, extractor, extractor_updates, tasks, written, history};
};

// Why the service cannot start: a reason in Portuguese for the person who
// started it (the port is taken, a folder cannot be made), and the system's
// own text when there is one.
class StartFailure : public Failure {
 public:
  StartFailure(std::string const& reason, std::string technical)
      : Failure(reason, "StartFailure"), technical_(std::move(technical)) {}
  [[nodiscard]] std::string const& technical() const noexcept { return technical_; }

 private:
  std::string technical_;
};

// The per-user data folder, USER_DATA_DIR (made by make_settings).
[[nodiscard]] std::filesystem::path user_data_folder();

// Computes the fixed paths and creates the folders marked created; raises a
// StartFailure when a folder cannot be made.
[[nodiscard]] api::Settings make_settings();

// Desktop entry: start-up and load of the data file, then `started` is
// called and the service serves. Raises a StartFailure, without calling
// `started`, when the service cannot start.
void start_and_serve(std::function<void()> const& started);

// Whether the service that start_and_serve() runs in this process has tasks
// running now; false before it has started.
[[nodiscard]] bool has_running_tasks();

// Stand-alone entry: as start_and_serve, opening the system browser on the
// service's page 1.2 s after start. Returns the process exit status.
int run_standalone();

}  // namespace plumora::server
