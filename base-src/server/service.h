#pragma once
// The service's fixed settings and shared state, and its two entries.
#include "api/service_state.h"
#include "collection/store.h"
#include "download/written_paths.h"
#include "extractor/update.h"
#include "tasks/task_list.h"

namespace plumora::server {

inline constexpr int APP_PORT = 8765;

struct Service {
  api::Settings settings;
  collection::Store store;
  platform::Extractor& extractor;
  extractor::Updates extractor_updates{};
  tasks::TaskList tasks;
  download::WrittenPaths written;
  // What the handlers see of the members above.
  api::ServiceState state{settings, store, extractor, extractor_updates, tasks, written};
};

// Computes the fixed paths and creates the folders marked created; raises
// when a folder cannot be made.
[[nodiscard]] api::Settings make_settings();

// Desktop entry: start-up, load of the data file, then serving. Returns only
// when the service cannot start, by raising.
void start_and_serve();

// Whether the service that start_and_serve() runs in this process has tasks
// running now; false before it has started.
[[nodiscard]] bool has_running_tasks();

// Stand-alone entry: as start_and_serve, opening the system browser on the
// service's page 1.2 s after start. Returns the process exit status.
int run_standalone();

}  // namespace plumora::server
