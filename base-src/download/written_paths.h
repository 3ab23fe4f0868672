#pragma once
// The files this run of the service saved and the folders it saved them
// into: the only paths it will show in the file manager.
#include <filesystem>
#include <mutex>
#include <set>

namespace plumora::download {

class WrittenPaths {
 public:
  // Records `file` and its folder.
  void add_file(std::filesystem::path const& file);
  // Whether `path` (made absolute, links resolved) is a recorded file or folder.
  [[nodiscard]] bool contains(std::filesystem::path const& path) const;

 private:
  mutable std::mutex lock_;
  std::set<std::filesystem::path> paths_;
};

}  // namespace plumora::download
