#include "engine/written_paths.h"

#include "engine/files.h"

namespace plumora::engine {

namespace fs = std::filesystem;

void WrittenPaths::add_file(fs::path const& file) {
  fs::path const saved = resolved(file);
  std::lock_guard lock(lock_);
  paths_.insert(saved);
  paths_.insert(saved.parent_path());
}

bool WrittenPaths::contains(fs::path const& path) const {
  fs::path const asked = resolved(path);
  std::lock_guard lock(lock_);
  return paths_.contains(asked);
}

}  // namespace plumora::engine
