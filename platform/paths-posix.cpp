#include "platform/paths.h"

#include "common/failure.h"
#include "common/path_text.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

fs::path home_folder() {
  // An empty HOME counts as unset: taken as it is, it would turn "~/x" into the relative path "x".
  if (char const* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (passwd const* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  throw Failure("Could not determine home directory.", "RuntimeError");
}

// Resolving the link gives the real file, so a program started through a symbolic link still finds
// the data installed with it. Throws a filesystem_error if the link cannot be resolved.
fs::path program_file() { return fs::canonical("/proc/self/exe"); }

std::optional<fs::path> packaged_resource_folder() {
  // Installed (cmake --install, the .deb), the programs live in <prefix>/bin
  // and their data in <prefix>/share/plumora.
  fs::path const program_folder = program_file().parent_path();
  // For /usr/bin/app the folder tried is /usr/share/plumora; for /work/build/app the search ends
  // here.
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
  // Just the caller's own home is expanded: "~ana/x" falls through and stays as written.
  if (path.starts_with("~/")) return home_folder() / path_from_utf8(path.substr(2));
  return path_from_utf8(path);
}

char const* text_line_break() { return "\n"; }
