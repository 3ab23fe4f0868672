#pragma once
// File system steps of the downloads, failing with the system's own text.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace plumora::download {

// Creates `folder` with any missing parents; an existing folder is fine.
void create_folder(std::filesystem::path const& folder);

// The newest of `files` that `wanted` keeps, the first listed among equal
// times; a file whose time cannot be read is passed over.
[[nodiscard]] std::optional<std::filesystem::path> newest_file(
    std::vector<std::filesystem::path> const& files, std::function<bool(std::filesystem::path const&)> const& wanted);

// `path` made absolute from the working folder, links resolved as far as it exists.
[[nodiscard]] std::filesystem::path resolved(std::filesystem::path const& path);

}  // namespace plumora::download
