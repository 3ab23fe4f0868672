#pragma once
// Files that survive a crash or a power cut whole: the old content or the new,
// never a mix.
#include <filesystem>
#include <string>
#include <string_view>

namespace plumora::platform {

// Raises an OSError Failure "[Errno 13] Permission denied: '/path' (what)" for
// the current errno.
[[noreturn]] void raise_errno(std::string const& what, std::filesystem::path const& path);

// Writes `bytes` to a sibling of `target`, flushes it to disk, renames it over
// `target` and flushes the folder.
void replace_file_durably(std::filesystem::path const& target, std::string_view bytes);

}  // namespace plumora::platform
