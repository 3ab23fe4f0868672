#pragma once
// The system's folder chooser.
#include <filesystem>
#include <optional>
#include <string>

namespace plumora::platform {

// Shows a chooser of existing folders in front of every other window,
// starting in `start`, and waits until the user closes it: the picked folder,
// or nothing when cancelled. Raises a Failure when it cannot be shown (no
// display). Several may be open at once.
[[nodiscard]] std::optional<std::filesystem::path> choose_folder(std::string const& title,
                                                                 std::filesystem::path const& start);

}  // namespace plumora::platform
