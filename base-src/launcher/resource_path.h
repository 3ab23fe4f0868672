#pragma once
// Shipped data files, found where the program runs from.
#include <filesystem>
#include <string_view>

namespace plumora::launcher {

// The resource base folder followed by `relative`: the packaged resource
// folder when the program runs installed, else the program file's folder.
[[nodiscard]] std::filesystem::path resource_path(std::string_view relative);

}  // namespace plumora::launcher
