#include "platform/paths.h"

#include "common/failure.h"
#include "common/path_text.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace plumora::platform {

namespace fs = std::filesystem;

fs::path home_folder() {
  if (char const* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (passwd const* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  throw Failure("Could not determine home directory.", "RuntimeError");
}

fs::path program_file() { return fs::canonical("/proc/self/exe"); }

std::optional<fs::path> packaged_resource_folder() {
  // Installed (cmake --install, the .deb), the programs live in <prefix>/bin
  // and their data in <prefix>/share/plumora.
  fs::path const program_folder = program_file().parent_path();
  if (program_folder.filename() != "bin") return std::nullopt;
  fs::path const shared = program_folder.parent_path() / "share" / "plumora";
  std::error_code ec;
  if (fs::is_directory(shared, ec)) return shared;
  return std::nullopt;
}

fs::path resource_base() {
  if (auto packaged = packaged_resource_folder()) return *packaged;
  return program_file().parent_path();
}

fs::path expand_home(std::string const& path) {
  if (path == "~") return home_folder();
  if (path.starts_with("~/")) return home_folder() / path_from_utf8(path.substr(2));
  return path_from_utf8(path);
}

std::vector<fs::path> search_path_folders() {
  char const* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
  std::vector<fs::path> list;
  while (true) {
    size_t const end = folders.find(':');
    list.emplace_back(folders.substr(0, end));
    if (end == std::string_view::npos) return list;
    folders.remove_prefix(end + 1);
  }
}

std::string program_file_name(std::string_view name) { return std::string(name); }

bool is_program_file(fs::path const& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && access(file.c_str(), X_OK) == 0;
}

namespace {

struct XdgFolder {
  UserFolder which;
  char const* key;       // in user-dirs.dirs
  char const* fallback;  // below the home folder
};
constexpr XdgFolder XDG_FOLDERS[] = {{UserFolder::downloads, "XDG_DOWNLOAD_DIR", "Downloads"},
                                     {UserFolder::videos, "XDG_VIDEOS_DIR", "Videos"},
                                     {UserFolder::pictures, "XDG_PICTURES_DIR", "Pictures"},
                                     {UserFolder::documents, "XDG_DOCUMENTS_DIR", "Documents"},
                                     {UserFolder::desktop, "XDG_DESKTOP_DIR", "Desktop"}};

// The value of `key` in user-dirs.dirs: lines KEY="$HOME/path" or KEY="/path",
// the last one winning; `\` escapes the next character.
std::optional<fs::path> configured_folder(fs::path const& home, std::string_view key) {
  char const* config_home = std::getenv("XDG_CONFIG_HOME");
  fs::path const config = config_home != nullptr && *config_home == '/' ? fs::path(config_home) : home / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  std::optional<fs::path> found;
  for (std::string line; std::getline(in, line);) {
    std::string_view rest = line;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.starts_with(key) || !rest.substr(key.size()).starts_with("=\"")) continue;
    rest.remove_prefix(key.size() + 2);
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < rest.size() && !closed; ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size())
        value += rest[++i];
      else if (rest[i] == '"')
        closed = true;
      else
        value += rest[i];
    }
    if (!closed) continue;
    if (value.starts_with("$HOME")) {
      std::string const below = value.substr(5);
      if (!below.empty() && below.front() != '/') continue;
      found = below.empty() || below == "/" ? home : home / below.substr(1);
    } else if (value.starts_with('/')) {
      found = fs::path(value);
    }
  }
  return found;
}

}  // namespace

std::optional<fs::path> user_folder(UserFolder which) {
  fs::path const home = home_folder();
  for (XdgFolder const& folder : XDG_FOLDERS) {
    if (folder.which != which) continue;
    fs::path const path = configured_folder(home, folder.key).value_or(home / folder.fallback);
    if (path.lexically_relative(home) == ".") return std::nullopt;
    return path;
  }
  return std::nullopt;
}

char const* text_line_break() { return "\n"; }

}  // namespace plumora::platform
