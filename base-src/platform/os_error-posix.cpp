#include "platform/os_error.h"

#include "common/path_text.h"

#include <cerrno>

namespace plumora::platform {

std::string os_error_text(std::error_code const& error, std::filesystem::path const& path) {
  return "[Errno " + std::to_string(error.value()) + "] " + error.message() + ": '" + utf8_of(path) + "'";
}

std::error_code last_os_error() { return {errno, std::generic_category()}; }

}  // namespace plumora::platform
