#pragma once
// File steps that need the operating system's own calls: a durable replace,
// a file streamed to the disk, a rename that never replaces, an append in one
// write.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace plumora::platform {

// Writes `text` to a sibling of `target`, flushes it to the disk, renames it
// over `target` and flushes the folder, so that after a crash `target` holds
// its old or its new text, whole. Any failed step, the folder's flush
// included, removes the sibling and raises a Failure (OSError)
// "[Errno N] <message>: '<path>' (<step>)".
void replace_file_durably(std::filesystem::path const& target, std::string_view text);

// A file written piece by piece, for what is too large to hold in memory,
// then flushed to the disk. Until finish() has returned, dropping it removes
// the file; a failed step removes it too and raises a Failure (OSError) as
// replace_file_durably does.
class StreamedFile {
 public:
  // Made, or emptied when it exists.
  explicit StreamedFile(std::filesystem::path file);
  ~StreamedFile();
  StreamedFile(StreamedFile const&) = delete;
  StreamedFile& operator=(StreamedFile const&) = delete;

  void write(std::string_view piece);
  // Flushes the file to the disk and closes it; it stays from then on.
  void finish();

 private:
  [[noreturn]] void fail(char const* step, bool close);

  std::filesystem::path file_;
  std::intptr_t handle_ = -1;  // the system's own: a descriptor, or a HANDLE
};

// Renames `file` over `target` and flushes the folder, so that after a crash
// `target` is one of the two, whole; raises as replace_file_durably does.
void rename_durably(std::filesystem::path const& file, std::filesystem::path const& target);

// Renames `file` to `aside` unless something of that name exists: false then.
// Raises a Failure (OSError) on any other failure.
[[nodiscard]] bool rename_without_replacing(std::filesystem::path const& file, std::filesystem::path const& aside);

// Appends `bytes` to `file` (made when missing) in one write, which the system
// places at the end whole even with other writers; false when it could not.
bool append_in_one_write(std::filesystem::path const& file, std::string_view bytes);

// As append_in_one_write, then flushed to the disk before it returns, so that
// a crash afterwards keeps the bytes; false when any step failed.
bool append_durably(std::filesystem::path const& file, std::string_view bytes);

// std::fopen of `file` by the system's own form of its name (wide on Windows,
// where a narrow name would lose what the code page lacks); errno tells why
// it failed.
[[nodiscard]] std::FILE* open_file(std::filesystem::path const& file, char const* mode);

}  // namespace plumora::platform
