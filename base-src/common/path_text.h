#pragma once
// The one crossing between text (UTF-8 in requests, replies, the data file
// and the extractor's options) and file system paths. std::filesystem reads
// and writes plain strings in the system's narrow encoding, which is UTF-8
// here but an ANSI code page on Windows, so text never becomes a path, nor a
// path text, any other way.
#include <filesystem>
#include <string>
#include <string_view>

namespace plumora {

[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view text);

[[nodiscard]] std::string utf8_of(std::filesystem::path const& path);

}  // namespace plumora
