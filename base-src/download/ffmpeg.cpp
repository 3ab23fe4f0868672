#include "download/ffmpeg.h"

#include "common/path_text.h"
#include "platform/paths.h"

namespace plumora::download {

namespace fs = std::filesystem;

namespace {

bool is_present_file(fs::path const& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec);
}

// As the shell finds a command: the first program file `name` in a PATH folder.
std::optional<std::string> on_search_path(std::string const& name) {
  for (fs::path const& folder : platform::search_path_folders()) {
    fs::path const candidate = folder / path_from_utf8(name);
    if (platform::is_program_file(candidate)) return utf8_of(candidate);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> find_ffmpeg() {
  std::string const name = platform::program_file_name("ffmpeg");
  if (auto found = on_search_path(name)) return found;
  std::error_code ec;
  if (fs::path const here = fs::current_path(ec); !ec) {
    for (fs::path const& candidate : {here / name, here / "bin" / name}) {
      if (is_present_file(candidate)) return utf8_of(candidate);
    }
  }
  try {
    fs::path const packaged = platform::resource_base() / "ffmpeg" / name;
    if (is_present_file(packaged)) return utf8_of(packaged);
  } catch (std::exception const&) {
    // A program folder that cannot be found counts as no packaged copy.
  }
  return std::nullopt;
}

}  // namespace plumora::download
