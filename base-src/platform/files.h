#pragma once
// File steps that need the operating system's own calls: a durable replace,
// a rename that never replaces, an append in one write.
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

// Renames `file` to `aside` unless something of that name exists: false then.
// Raises a Failure (OSError) on any other failure.
[[nodiscard]] bool rename_without_replacing(std::filesystem::path const& file, std::filesystem::path const& aside);

// Appends `bytes` to `file` (made when missing) in one write, which the system
// places at the end whole even with other writers; false when it could not.
bool append_in_one_write(std::filesystem::path const& file, std::string_view bytes);

// std::fopen of `file` by the system's own form of its name (wide on Windows,
// where a narrow name would lose what the code page lacks); errno tells why
// it failed.
[[nodiscard]] std::FILE* open_file(std::filesystem::path const& file, char const* mode);

}  // namespace plumora::platform
