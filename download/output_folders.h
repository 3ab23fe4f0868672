#pragma once
// The output folder helpers: ready-made folders, the check of a folder the
// user typed or chose, and where the folder chooser starts.
#include "common/json.h"

#include <filesystem>
#include <string>
#include <string_view>

// [{label, path}]: the working folder's `downloads` first, always; then
// the user's own folders (downloads, videos, ...) that exist, by the names
// the desktop gives them.
[[nodiscard]] Json default_folder_list();

enum class FolderProblem { none, missing, not_absolute, not_writable };

struct FolderCheck {
  FolderProblem problem = FolderProblem::none;
  std::filesystem::path folder;  // resolved, when there is no problem
  std::string technical;         // the system's text, for not_writable
};

// Creates the folder named by `text` (trimmed, `~` expanded, absolute only)
// and proves it writable with a test file that is removed again.
[[nodiscard]] FolderCheck check_output_folder(std::string_view text);

// `initial` with `~` expanded, or the home folder when that is no folder.
[[nodiscard]] std::filesystem::path chooser_start_folder(std::string const& initial);
