#include "platform/opener.h"

#include "common/failure.h"
#include "common/path_text.h"

// windows.h first: the headers after it need its definitions.
#include <windows.h>

#include <shellapi.h>

namespace plumora::platform {

namespace {

// The shell's open action on `target` with `parameters`: for a folder the
// file manager, for an address the browser.
void shell_open(std::string const& target, std::wstring const& file, wchar_t const* parameters = nullptr) {
  auto const result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", file.c_str(), parameters, nullptr, SW_SHOWNORMAL));
  // Values up to 32 are errors (ERROR_FILE_NOT_FOUND and the like).
  if (result <= 32)
    throw Failure("[WinError " + std::to_string(result) + "] ShellExecuteW: '" + target + "'", "OSError");
}

// Explorer by its path in the Windows folder, never one found by a search.
std::wstring explorer_program() {
  std::wstring folder(MAX_PATH, L'\0');
  UINT const length = GetWindowsDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  if (length == 0 || length >= folder.size()) throw Failure("GetWindowsDirectoryW failed", "OSError");
  folder.resize(length);
  return folder + L"\\explorer.exe";
}

}  // namespace

void open_in_file_manager(std::string const& folder) { shell_open(folder, path_from_utf8(folder).native()); }

void open_in_browser(std::string const& url) { shell_open(url, path_from_utf8(url).native()); }

void show_in_file_manager(std::string const& file) {
  std::wstring const selected = L"/select,\"" + path_from_utf8(file).native() + L"\"";
  shell_open(file, explorer_program(), selected.c_str());
}

}  // namespace plumora::platform
