#pragma once
// Unicode-aware text helpers with Python's meaning of white space and case.
#include <optional>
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

// The bytes of the well-formed UTF-8 sequence at `pos`; else, negated, the
// length of its maximal ill-formed prefix (at least 1), which a decoder with
// replacement, as Python's, reads as one U+FFFD.
[[nodiscard]] int utf8_sequence_at(std::string_view text, size_t pos);

// The code point ending just before `end` in well-formed UTF-8, and where it starts.
[[nodiscard]] char32_t code_point_before(std::string_view text, size_t end, size_t& start);

// The number of code points of well-formed UTF-8.
[[nodiscard]] size_t code_point_count(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);

// Code points of UTF-8 text; invalid bytes become U+FFFD.
[[nodiscard]] std::u32string to_code_points(std::string_view text);
[[nodiscard]] std::string to_utf8(std::u32string_view code_points);

// `text` with every `from` replaced by `to`, left to right; replaced text is
// not searched again.
[[nodiscard]] std::string replace_all(std::string text, std::string_view from, std::string_view to);

// Bytes as lower-case hex digits.
[[nodiscard]] std::string hex_text(std::string_view bytes);

// The bytes of base64 text (standard alphabet), read up to its first '=';
// nothing when another character is met.
[[nodiscard]] std::optional<std::string> base64_decoded(std::string_view text);

[[nodiscard]] inline bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace plumora
