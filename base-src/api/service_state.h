#pragma once
// The service's fixed paths and the shared state every handler works on. The
// server owns the state; the features see it only through this view, so they
// need nothing of the server.
#include <filesystem>

namespace plumora::collection {
class Store;
}  // namespace plumora::collection

namespace plumora::download {
class WrittenPaths;
}  // namespace plumora::download

namespace plumora::extractor {
class Updates;
}  // namespace plumora::extractor

namespace plumora::platform {
class Extractor;
}  // namespace plumora::platform

namespace plumora::tasks {
class TaskList;
}  // namespace plumora::tasks

namespace plumora::api {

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

struct ServiceState {
  Settings const& settings;
  collection::Store& store;
  platform::Extractor& extractor;
  extractor::Updates& extractor_updates;
  tasks::TaskList& tasks;
  // What this run wrote, the only paths /api/open-path opens.
  download::WrittenPaths& written;
};

}  // namespace plumora::api
