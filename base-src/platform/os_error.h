#pragma once
// The operating system's error texts in the form users of the service know:
// "[Errno 13] Permission denied: '/path'".
#include <filesystem>
#include <string>
#include <system_error>

namespace plumora::platform {

// "[Errno <number>] <the system's message>: '<path>'".
[[nodiscard]] std::string os_error_text(std::error_code const& error, std::filesystem::path const& path);

// The error of the calling thread's last failed system call.
[[nodiscard]] std::error_code last_os_error();

}  // namespace plumora::platform
