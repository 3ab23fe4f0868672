#pragma once
// Partial files of direct downloads. A body is written to a hidden sibling,
// ".plumora-<run>-<n>.part", and takes its final name only once it is whole,
// so that a final name never holds a broken file. <run> differs on every
// start of the service, which tells a killed run's leftovers from the files
// of downloads still running.
#include <filesystem>

namespace plumora::download {

inline constexpr char const* PARTIAL_PREFIX = ".plumora-";
inline constexpr char const* PARTIAL_SUFFIX = ".part";

class PartialFile {
 public:
  // A new partial file name in `folder`; nothing is created yet.
  explicit PartialFile(std::filesystem::path const& folder);
  // Removes the partial file unless it was committed.
  ~PartialFile();
  PartialFile(PartialFile const&) = delete;
  PartialFile& operator=(PartialFile const&) = delete;

  [[nodiscard]] std::filesystem::path const& path() const { return path_; }
  // Gives the file its final name, replacing a file there. Raises a Failure
  // with the system's text.
  void commit(std::filesystem::path const& destination);

 private:
  std::filesystem::path path_;
  bool committed_ = false;
};

// Removes from `folder` the partial files of earlier runs of the service;
// files it cannot remove are left. Never fails.
void remove_stale_partial_files(std::filesystem::path const& folder);

}  // namespace plumora::download
