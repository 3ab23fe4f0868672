#include "platform/opener.h"

#include "common/failure.h"
#include "common/path_text.h"
#include "platform/command_line-win32.h"

#include <windows.h>
#include <shellapi.h>

namespace plumora::platform {

namespace {

// The shell's default action on `target`: the file manager for a folder,
// the browser for an address.
void shell_open(std::string const& target) {
  std::wstring const wide = path_from_utf8(target).native();
  auto const result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Values up to 32 are errors (ERROR_FILE_NOT_FOUND and the like).
  if (result <= 32) throw Failure("[WinError " + std::to_string(result) + "] ShellExecuteW: '" + target + "'", "OSError");
}

}  // namespace

void start_detached(std::vector<std::string> const& argv) {
  std::wstring command = command_line(argv);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
    throw Failure("[WinError " + std::to_string(GetLastError()) + "] CreateProcessW: '" + argv[0] + "'", "OSError");
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

void open_in_file_manager(std::string const& folder) { shell_open(folder); }

void open_in_browser(std::string const& url) { shell_open(url); }

}  // namespace plumora::platform
