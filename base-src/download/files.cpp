#include "download/files.h"

#include "common/failure.h"
#include "platform/os_error.h"

namespace plumora::download {

namespace fs = std::filesystem;

void create_folder(fs::path const& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw Failure(platform::os_error_text(ec, folder), "OSError");
}

std::optional<fs::path> newest_file(std::vector<fs::path> const& files,
                                    std::function<bool(fs::path const&)> const& wanted) {
  std::optional<fs::path> best;
  fs::file_time_type best_time;
  for (auto const& file : files) {
    if (!wanted(file)) continue;
    std::error_code ec;
    auto const time = fs::last_write_time(file, ec);
    if (ec) continue;
    if (!best || time > best_time) {
      best = file;
      best_time = time;
    }
  }
  return best;
}

fs::path resolved(fs::path const& path) {
  std::error_code ec;
  fs::path const absolute = fs::absolute(path, ec);
  if (ec) throw Failure(platform::os_error_text(ec, path), "OSError");
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : canonical;
}

}  // namespace plumora::download
