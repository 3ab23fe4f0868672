#include "download/ffmpeg.h"

#include "common/path_text.h"
#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace plumora::download {

namespace fs = std::filesystem;

namespace {

bool is_executable_file(fs::path const& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && access(file.c_str(), X_OK) == 0;
}

bool is_present_file(fs::path const& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec);
}

// As the shell finds a command: the first executable `name` in a PATH folder.
std::optional<std::string> on_search_path(std::string_view name) {
  char const* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
  while (true) {
    size_t const colon = folders.find(':');
    std::string_view const folder = folders.substr(0, colon);
    fs::path const candidate = folder.empty() ? fs::path(name) : fs::path(folder) / name;
    if (is_executable_file(candidate)) return utf8_of(candidate);
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

}  // namespace

std::optional<std::string> find_ffmpeg() {
  if (auto found = on_search_path("ffmpeg")) return found;
  std::error_code ec;
  if (fs::path const here = fs::current_path(ec); !ec) {
    for (fs::path const& candidate : {here / "ffmpeg", here / "bin" / "ffmpeg"}) {
      if (is_present_file(candidate)) return utf8_of(candidate);
    }
  }
  try {
    fs::path const packaged = platform::resource_base() / "ffmpeg" / "ffmpeg";
    if (is_present_file(packaged)) return utf8_of(packaged);
  } catch (std::exception const&) {
    // A program folder that cannot be found counts as no packaged copy.
  }
  return std::nullopt;
}

}  // namespace plumora::download
