#pragma once
// File and folder names of downloads, and the extensions they get.
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace plumora::download {

// A piece of a file or folder name that Windows accepts: forbidden characters
// deleted, white space runs made one space, " ._-" trimmed, cut to `limit`
// characters (code points) and then, at a character boundary, to `max_bytes`
// bytes of UTF-8; "midia" when nothing is left. A Windows device name ("con",
// "nul.jpg", "COM1") gets a "_" after its stem ("nul_.jpg").
[[nodiscard]] std::string safe_name(std::string_view value, std::size_t limit = 100,
                                    std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// The extension of `url`'s last path segment when it suits `media_type`
// ("video" or an image kind), else the kind's default; with its full stop.
[[nodiscard]] std::string guess_extension(std::string_view url, std::string_view media_type);

// The extension for a reply's content type; the kind's default for types
// outside the table.
[[nodiscard]] std::string extension_from_content_type(std::string_view content_type, std::string_view media_type);

}  // namespace plumora::download
