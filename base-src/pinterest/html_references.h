#pragma once
// Decoding of HTML character references the way Python's html.unescape does
// it: the HTML5 named set (a name without ";" decodes by its longest known
// prefix) and decimal or hexadecimal numeric references with their fix-ups.
#include <string>
#include <string_view>

namespace plumora::pinterest {

[[nodiscard]] std::string decode_html_references(std::string_view text);

}  // namespace plumora::pinterest
