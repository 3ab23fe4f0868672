#pragma once
// The yt-dlp copy the in-app update installs in its folder, and the copy it
// replaced, kept for one rollback. Nothing here knows where a copy comes from.
#include <filesystem>
#include <string_view>

namespace plumora::extractor {

// The installed copy in `folder`, whether it is there or not.
[[nodiscard]] std::filesystem::path installed_copy(std::filesystem::path const& folder);

// Puts `program` in place of `file` atomically (a temporary name flushed to
// disk, then renamed); the copy it replaces becomes the previous one. With no
// copy in place, no previous one is kept: a rollback then removes `file`.
// Raises a Failure with the system's text.
void install_copy(std::filesystem::path const& file, std::string_view program);

// Whether there is an installed copy to go back from.
[[nodiscard]] bool can_roll_back(std::filesystem::path const& file);

// Puts the previous copy back in place of `file`, or removes `file` when
// there is none, so that the user's or the system's yt-dlp is used again.
void roll_back_copy(std::filesystem::path const& file);

}  // namespace plumora::extractor
