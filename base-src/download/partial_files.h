#pragma once
// Where downloads write before their files are whole. A direct download
// writes its body to a hidden sibling, ".plumora-<run>-<n>.part", which takes
// its final name only once it is whole, so that a final name never holds a
// broken file; an extractor run works in a hidden folder,
// ".plumora-<run>-<n>.scratch". <run> differs on every start of the service,
// which tells a killed run's leftovers from those of downloads still running.
#include <filesystem>

namespace plumora::download {

inline constexpr char const* PARTIAL_PREFIX = ".plumora-";
inline constexpr char const* PARTIAL_SUFFIX = ".part";
inline constexpr char const* SCRATCH_SUFFIX = ".scratch";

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

// A fresh hidden folder inside `parent`, removed with what it holds at the end
// of its scope: an extractor run into it never meets an earlier file.
class ScratchFolder {
 public:
  // Raises a Failure with the system's text when it cannot be made.
  explicit ScratchFolder(std::filesystem::path const& parent);
  ~ScratchFolder();
  ScratchFolder(ScratchFolder const&) = delete;
  ScratchFolder& operator=(ScratchFolder const&) = delete;
  [[nodiscard]] std::filesystem::path const& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Removes from `folder` the partial files and scratch folders of earlier runs
// of the service, known by their whole names; what it cannot remove is left.
// Never fails.
void remove_stale_leftovers(std::filesystem::path const& folder);

}  // namespace plumora::download
