#pragma once
// Where the program and its user live, as the operating system tells.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumora::platform {

// The user's home folder; raises when it cannot be determined.
[[nodiscard]] std::filesystem::path home_folder();

// The running program's file, links resolved.
[[nodiscard]] std::filesystem::path program_file();

// The folder into which an installed package unpacks its data files, or
// nothing when the program runs from a build tree.
[[nodiscard]] std::optional<std::filesystem::path> packaged_resource_folder();

// Base folder of the shipped data files (templates, static, assets, extension).
[[nodiscard]] std::filesystem::path resource_base();

// The user's own folders, as the desktop names them in the user's language.
enum class UserFolder { downloads, videos, pictures, documents, desktop };

// That folder as the user's desktop configures it (XDG user-dirs here: "Vídeos"
// in a Portuguese home), else the home's English-named sub-folder; nothing
// when it is set to the home folder itself (switched off).
[[nodiscard]] std::optional<std::filesystem::path> user_folder(UserFolder which);

// `~` or `~/...` with the home folder put in; other paths unchanged.
[[nodiscard]] std::filesystem::path expand_home(std::string const& path);

// The folders of PATH in order, split at the system's separator (':' here,
// ';' on Windows); an empty entry stands for the working folder.
[[nodiscard]] std::vector<std::filesystem::path> search_path_folders();

// The file name of the program called `name` ("name" here, "name.exe" on Windows).
[[nodiscard]] std::string program_file_name(std::string_view name);

// Whether the system would start `file` as a program: here a regular file
// with execute permission; on Windows any regular file, its name tells the kind.
[[nodiscard]] bool is_program_file(std::filesystem::path const& file);

// The operating system's text line break ("\n" here, "\r\n" on Windows).
[[nodiscard]] char const* text_line_break();

}  // namespace plumora::platform
