#include "platform/os_error.h"

#include "common/path_text.h"

#include <windows.h>

namespace plumora::platform {

std::string os_error_text(std::error_code const& error, std::filesystem::path const& path) {
  std::string message = error.message();
  // The system's messages end with a full stop and a line break.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return "[Errno " + std::to_string(error.value()) + "] " + message + ": '" + utf8_of(path) + "'";
}

std::error_code last_os_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

}  // namespace plumora::platform
