#include "download/written_paths.h"

#include "download/files.h"

namespace plumora::download {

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

}  // namespace plumora::download
