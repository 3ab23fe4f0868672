#pragma once
// The service's fixed settings and shared state, and its two entries.
#include "collection/store.h"
#include "extractor/update.h"

#include <filesystem>

namespace plumora::platform {
class Extractor;
}  // namespace plumora::platform

namespace plumora::server {

inline constexpr int APP_PORT = 8765;

struct Settings {
  std::filesystem::path user_data_dir;
  std::filesystem::path download_root;
  std::filesystem::path data_file;
  std::filesystem::path diagnostic_dir;
  std::filesystem::path pinterest_diagnostic_file;
  std::filesystem::path extractor_dir;  // the in-app update's yt-dlp copies, made on the first update
  std::filesystem::path templates_dir;
  std::filesystem::path static_dir;
};

struct Service {
  Settings settings;
  collection::Store store;
  platform::Extractor& extractor;
  extractor::Updates extractor_updates{};
};

// Computes the fixed paths and creates the folders marked created; raises
// when a folder cannot be made.
[[nodiscard]] Settings make_settings();

// Desktop entry: start-up, load of the data file, then serving. Returns only
// when the service cannot start, by raising.
void start_and_serve();

// Stand-alone entry: as start_and_serve, opening the system browser on the
// service's page 1.2 s after start. Returns the process exit status.
int run_standalone();

}  // namespace plumora::server
