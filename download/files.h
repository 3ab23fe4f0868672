#pragma once
// File system steps of the downloads, failing with the system's own text.
#include <filesystem>
#include <string>
#include <system_error>

namespace plumora::download {

// "[Errno 13] Permission denied: '/path'", the form users of the service know.
[[nodiscard]] std::string os_error_text(std::error_code const& error, std::filesystem::path const& path);

// Creates `folder` with any missing parents; an existing folder is fine.
void create_folder(std::filesystem::path const& folder);

// `path` made absolute from the working folder, links resolved as far as it exists.
[[nodiscard]] std::filesystem::path resolved(std::filesystem::path const& path);

}  // namespace plumora::download
