#include "server/extension_folder.h"

#include "platform/paths.h"

#include <vector>

namespace plumora::server {

namespace fs = std::filesystem;

fs::path extension_folder() {
  std::vector<fs::path> candidates;
  fs::path const program_folder = platform::program_file().parent_path();
  if (auto const packaged = platform::packaged_resource_folder()) {
    candidates.push_back(*packaged / "extension");
    candidates.push_back(program_folder / "extension");
  }
  candidates.push_back(program_folder / "extension");
  std::error_code ec;
  for (fs::path const& candidate : candidates) {
    if (fs::is_directory(candidate, ec) && fs::exists(candidate / "manifest.json", ec)) return candidate;
  }
  return candidates.front();
}

}  // namespace plumora::server
