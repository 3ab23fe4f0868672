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

// A fresh hidden folder inside `parent`, removed with what it holds at the end
// of its scope: an extractor run into it never meets an earlier file.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::filesystem::path const& parent);
  ~ScratchFolder();
  ScratchFolder(ScratchFolder const&) = delete;
  ScratchFolder& operator=(ScratchFolder const&) = delete;
  [[nodiscard]] std::filesystem::path const& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The newest of `files` that `wanted` keeps, the first listed among equal
// times; a file whose time cannot be read is passed over.
[[nodiscard]] std::optional<std::filesystem::path> newest_file(
    std::vector<std::filesystem::path> const& files, std::function<bool(std::filesystem::path const&)> const& wanted);

// `path` made absolute from the working folder, links resolved as far as it exists.
[[nodiscard]] std::filesystem::path resolved(std::filesystem::path const& path);

}  // namespace plumora::download
