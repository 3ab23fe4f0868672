#include "platform/paths.h"

#include "common/failure.h"
#include "common/path_text.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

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

char const* text_line_break() { return "\n"; }
