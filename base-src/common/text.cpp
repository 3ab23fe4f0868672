#include "common/text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace plumora {

namespace {

// Decodes one code point at `pos`; an invalid sequence yields -1 and one byte.
utf8proc_int32_t next_code_point(std::string_view text, size_t& pos) {
  int const length = utf8_sequence_at(text, pos);
  if (length < 0) {
    ++pos;
    return -1;
  }
  size_t const end = pos + static_cast<size_t>(length);
  size_t start = 0;
  char32_t const cp = code_point_before(text, end, start);
  pos = end;
  return static_cast<utf8proc_int32_t>(cp);
}

// Unicode's Cased property, close enough for the final sigma rule: letters
// of a case, and symbols with a case mapping (circled and Roman letters).
bool is_cased(utf8proc_int32_t cp) {
  auto const category = utf8proc_category(cp);
  return category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL || category == UTF8PROC_CATEGORY_LT ||
         cp == 0xAA || cp == 0xBA || utf8proc_tolower(cp) != cp || utf8proc_toupper(cp) != cp;
}

// Unicode's Case_Ignorable property: marks, format characters, modifiers and
// the apostrophes, stops and colons that may sit inside a word.
bool is_case_ignorable(utf8proc_int32_t cp) {
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK: return true;
    default: break;
  }
  switch (cp) {
    case 0x27:
    case 0x2E:
    case 0x3A:
    case 0xB7:
    case 0x387:
    case 0x55F:
    case 0x5F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A: return true;
    default: return false;
  }
}

// Python's rule: a capital sigma ends a word when a cased letter precedes it
// and none follows, case-ignorable characters skipped on both sides.
bool is_final_sigma(std::u32string const& text, size_t at) {
  size_t before = at;
  while (before > 0 && is_case_ignorable(static_cast<utf8proc_int32_t>(text[before - 1]))) --before;
  if (before == 0 || !is_cased(static_cast<utf8proc_int32_t>(text[before - 1]))) return false;
  size_t after = at + 1;
  while (after < text.size() && is_case_ignorable(static_cast<utf8proc_int32_t>(text[after]))) ++after;
  return after == text.size() || !is_cased(static_cast<utf8proc_int32_t>(text[after]));
}

}  // namespace

bool is_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

std::string strip_spaces(std::string_view text) {
  size_t begin = text.size();
  size_t end = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t const start = pos;
    auto const cp = next_code_point(text, pos);
    if (cp < 0 || !is_space(static_cast<char32_t>(cp))) {
      if (begin == text.size()) begin = start;
      end = pos;
    }
  }
  return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string lower(std::string_view text) {
  // Most texts are ASCII (platform names, hosts, content types), and some
  // are lowered per row under the collection's lock.
  bool const ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return ascii_lower(text);
  // Code points first (an invalid byte as U+FFFD, kept apart in `bytes`),
  // since the final sigma rule looks at what follows.
  std::u32string code_points;
  std::vector<std::string_view> bytes;
  for (size_t pos = 0; pos < text.size();) {
    size_t const start = pos;
    auto const cp = next_code_point(text, pos);
    code_points += cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp);
    bytes.push_back(text.substr(start, pos - start));
  }
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < code_points.size(); ++i) {
    auto const cp = static_cast<utf8proc_int32_t>(code_points[i]);
    if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    } else if (cp == 0x130) {
      out += "i\u0307";  // the one full lower-case mapping of more than one code point
    } else if (cp == 0x3A3) {
      out += is_final_sigma(code_points, i) ? "\u03C2" : "\u03C3";
    } else if (cp == 0xFFFD) {
      out += bytes[i];
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(cp)));
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  // Byte by byte rather than through utf8proc: every save of the data file
  // checks each non-ASCII text.
  for (size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    int const length = utf8_sequence_at(text, pos);
    if (length < 0) return false;
    pos += static_cast<size_t>(length);
  }
  return true;
}

int utf8_sequence_at(std::string_view text, size_t pos) {
  auto const byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char const lead = byte(pos);
  if (lead < 0x80) return 1;
  int length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (pos + i >= text.size()) return -i;
    unsigned char const next = byte(pos + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return -i;
  }
  return length;
}

char32_t code_point_before(std::string_view text, size_t end, size_t& start) {
  start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  auto const lead = static_cast<unsigned char>(text[start]);
  char32_t cp = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead & 0x07;
  for (size_t i = start + 1; i < end; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return cp;
}

size_t code_point_count(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::u32string to_code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    auto const cp = next_code_point(text, pos);
    out += cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp);
  }
  return out;
}

std::string to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t cp : code_points) append_utf8(out, cp);
  return out;
}

std::string hex_text(std::string_view bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char const byte : bytes) {
    hex += DIGITS[byte >> 4];
    hex += DIGITS[byte & 15];
  }
  return hex;
}

std::optional<std::string> base64_decoded(std::string_view text) {
  static constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (char const c : text) {
    if (c == '=') break;
    size_t const value = ALPHABET.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace plumora
