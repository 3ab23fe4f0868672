#pragma once
// File system steps of the downloads, failing with the system's own text.
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

// "[Errno 13] Permission denied: '/path'", the form users of the service know.
[[nodiscard]] std::string os_error_text(std::error_code const& error, fs::path const& path);

// Creates `folder` with any missing parents; an existing folder is fine.
void create_folder(fs::path const& folder);

// `path` made absolute from the working folder, links resolved as far as it exists.
[[nodiscard]] fs::path resolved(fs::path const& path);
