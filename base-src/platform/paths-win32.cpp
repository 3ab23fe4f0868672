#include "platform/paths.h"

#include "common/failure.h"
#include "common/path_text.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>

namespace plumora::platform {

namespace fs = std::filesystem;

// As Python's os.path.expanduser finds it: USERPROFILE, which Windows sets
// to the profile's folder at logon, else the profile's known folder.
fs::path home_folder() {
  if (wchar_t const* profile = _wgetenv(L"USERPROFILE"); profile != nullptr && *profile != L'\0') return profile;
  PWSTR folder = nullptr;
  std::optional<fs::path> home;
  if (SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder) == S_OK) home = fs::path(folder);
  CoTaskMemFree(folder);
  if (!home) throw Failure("Could not determine home directory.", "RuntimeError");
  return *home;
}

fs::path program_file() {
  std::wstring name(MAX_PATH, L'\0');
  while (true) {
    DWORD const length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) throw Failure("GetModuleFileNameW failed", "OSError");
    if (length < name.size()) return fs::path(name.substr(0, length));
    name.resize(name.size() * 2);
  }
}

// Installed on Windows, the data files sit beside the programs.
std::optional<fs::path> packaged_resource_folder() { return std::nullopt; }

fs::path resource_base() { return program_file().parent_path(); }

fs::path expand_home(std::string const& path) {
  if (path == "~") return home_folder();
  if (path.starts_with("~/") || path.starts_with("~\\")) return home_folder() / path_from_utf8(path.substr(2));
  return path_from_utf8(path);
}

std::optional<fs::path> user_folder(UserFolder which) {
  KNOWNFOLDERID const* id = nullptr;
  switch (which) {
    case UserFolder::downloads: id = &FOLDERID_Downloads; break;
    case UserFolder::videos: id = &FOLDERID_Videos; break;
    case UserFolder::pictures: id = &FOLDERID_Pictures; break;
    case UserFolder::documents: id = &FOLDERID_Documents; break;
    case UserFolder::desktop: id = &FOLDERID_Desktop; break;
  }
  PWSTR folder = nullptr;
  std::optional<fs::path> found;
  if (SHGetKnownFolderPath(*id, 0, nullptr, &folder) == S_OK) found = fs::path(folder);
  CoTaskMemFree(folder);
  return found;
}

std::vector<fs::path> search_path_folders() {
  // The wide form: a folder outside the ANSI code page stays whole.
  wchar_t const* path = _wgetenv(L"PATH");
  std::wstring_view folders = path != nullptr ? path : L"";
  std::vector<fs::path> list;
  while (true) {
    size_t const end = folders.find(L';');
    list.emplace_back(folders.substr(0, end));
    if (end == std::wstring_view::npos) return list;
    folders.remove_prefix(end + 1);
  }
}

std::string program_file_name(std::string_view name) { return std::string(name) + ".exe"; }

bool is_program_file(fs::path const& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec);
}

char const* text_line_break() { return "\r\n"; }

}  // namespace plumora::platform
