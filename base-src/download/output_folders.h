#pragma once
// The output folder helpers: ready-made folders, the check of a folder the
// user typed or chose, and where the folder chooser starts.
#include "common/json.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace plumora::download {

// [{label, path}]: the working folder's `downloads` first, always; then
// the user's own folders (downloads, videos, ...) that exist, by the names
// the desktop gives them.
[[nodiscard]] Json default_folder_list();

// Python's text for a path holding a NUL, which the system would take as the
// path's end: "a\0b" would create "a".
inline constexpr char const* NUL_IN_PATH = "embedded null byte";

// True when `text` can name no folder on any system: it holds a NUL.
[[nodiscard]] bool names_no_folder(std::string_view text);

enum class FolderProblem { none, missing, not_absolute, not_writable };

struct FolderCheck {
  FolderProblem problem = FolderProblem::none;
  std::filesystem::path folder;  // resolved, when there is no problem
  std::string technical;         // the system's text, for not_writable
};

// Creates the folder named by `text` (trimmed, `~` expanded, absolute only)
// and proves it writable with a test file that is removed again. A text that
// names no folder is not writable.
[[nodiscard]] FolderCheck check_output_folder(std::string_view text);

// `initial` with `~` expanded, or the home folder when that is no folder or
// names none.
[[nodiscard]] std::filesystem::path chooser_start_folder(std::string const& initial);

}  // namespace plumora::download
