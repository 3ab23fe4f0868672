#pragma once
// Unicode-aware text helpers with Python's meaning of white space and case.
#include <string>
#include <string_view>

namespace plumora {

// Python's str.isspace for one code point.
[[nodiscard]] bool is_space(char32_t code_point);

// Removes white space (Unicode, as Python's str.strip()) from both ends.
[[nodiscard]] std::string strip_spaces(std::string_view text);

// Unicode lower-casing of UTF-8 text as Python's str.lower does it (İ to
// i plus a combining dot, a word-final Σ to ς); invalid bytes are kept.
[[nodiscard]] std::string lower(std::string_view text);

// ASCII-only lower-casing, for protocol texts such as header values.
[[nodiscard]] std::string ascii_lower(std::string_view text);

[[nodiscard]] bool is_valid_utf8(std::string_view text);

// Code points of UTF-8 text; invalid bytes become U+FFFD.
[[nodiscard]] std::u32string to_code_points(std::string_view text);
[[nodiscard]] std::string to_utf8(std::u32string_view code_points);

[[nodiscard]] inline bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace plumora
