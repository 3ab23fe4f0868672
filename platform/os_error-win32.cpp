#include "platform/os_error.h"

#include "common/path_text.h"

#include <windows.h>

namespace plumora::platform {

namespace {

// The system's message in the user's language, from the wide API: the narrow
// one (std::system_category's) is in the ANSI code page, which is no UTF-8.
std::string system_message(int code) {
  wchar_t* buffer = nullptr;
  DWORD const length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message = length == 0 ? "Unknown error " + std::to_string(code)
                                    : utf8_of(std::filesystem::path(std::wstring(buffer, length)));
  LocalFree(buffer);
  return message;
}

}  // namespace

std::string os_error_text(std::error_code const& error, std::filesystem::path const& path) {
  std::string message = error.category() == std::system_category() ? system_message(error.value()) : error.message();
  // The system's messages end with a full stop and a line break.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return "[Errno " + std::to_string(error.value()) + "] " + message + ": '" + utf8_of(path) + "'";
}

std::error_code last_os_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

}  // namespace plumora::platform
