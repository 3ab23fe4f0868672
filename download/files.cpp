#include "download/files.h"

#include "common/failure.h"

namespace plumora::download {

namespace fs = std::filesystem;

std::string os_error_text(std::error_code const& error, fs::path const& path) {
  return "[Errno " + std::to_string(error.value()) + "] " + error.message() + ": '" + path.string() + "'";
}

void create_folder(fs::path const& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw Failure(os_error_text(ec, folder), "OSError");
}

fs::path resolved(fs::path const& path) {
  std::error_code ec;
  fs::path const absolute = fs::absolute(path, ec);
  if (ec) throw Failure(os_error_text(ec, path), "OSError");
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : canonical;
}

}  // namespace plumora::download
