#include "common/text.h"

#include <utf8proc.h>

#include <algorithm>
#include <vector>

namespace plumora {

namespace {

// Decodes one code point at `pos`; an invalid sequence yields -1 and one byte.
utf8proc_int32_t next_code_point(std::string_view text, size_t& pos) {
  utf8proc_int32_t cp = -1;
  auto const n = utf8proc_iterate(reinterpret_cast<utf8proc_uint8_t const*>(text.data() + pos),
                                  static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
  pos += n > 0 ? static_cast<size_t>(n) : 1;
  return n > 0 ? cp : -1;
}

void append_utf8(std::string& out, utf8proc_int32_t cp) {
  utf8proc_uint8_t buf[4];
  auto const n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<char const*>(buf), static_cast<size_t>(n));
}

// Unicode's Cased property, close enough for the final sigma rule: letters
// of a case, and symbols with a case mapping (circled and Roman letters).
bool is_cased(utf8proc_int32_t cp) {
  auto const category = utf8proc_category(cp);
  return category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL ||
         category == UTF8PROC_CATEGORY_LT || cp == 0xAA || cp == 0xBA || utf8proc_tolower(cp) != cp ||
         utf8proc_toupper(cp) != cp;
}

// Unicode's Case_Ignorable property: marks, format characters, modifiers and
// the apostrophes, stops and colons that may sit inside a word.
bool is_case_ignorable(utf8proc_int32_t cp) {
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_ME: case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      break;
  }
  switch (cp) {
    case 0x27: case 0x2E: case 0x3A: case 0xB7: case 0x387: case 0x55F: case 0x5F4: case 0x2018: case 0x2019:
    case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A:
      return true;
    default:
      return false;
  }
}

// Python's rule: a capital sigma ends a word when a cased letter precedes it
// and none follows, case-ignorable characters skipped on both sides.
bool is_final_sigma(std::u32string const& text, size_t at) {
  // `at` is the index of the sigma itself. In "ΟΔΟΣ." the walk left meets a cased letter, and the
  // walk right skips the stop and reaches the end, so the sigma is final. A lone sigma has nothing
  // before it and is not.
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
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string strip_spaces(std::string_view text) {
  // begin == text.size() means that no content has been met yet. For " a b " begin becomes 1 and
  // end finishes at 4, which keeps the inner space; a text of white space alone leaves begin past
  // end and gives "".
  size_t begin = text.size();
  size_t end = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t const start = pos;
    auto const cp = next_code_point(text, pos);
    // An invalid byte counts as content, so it is kept and also shields the white space on its
    // inner side.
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
      append_utf8(out, utf8proc_tolower(cp));
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte sequences are 0x80 or higher and never fall in A to Z, so UTF-8 text
    // stays well-formed.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  // Hand-rolled rather than per code point through utf8proc: every save of
  // the data file checks each non-ASCII text.
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  auto const* const end = p + text.size();
  auto const continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  while (p < end) {
    unsigned char const c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t const left = static_cast<size_t>(end - p);
    if (c >= 0xC2 && c <= 0xDF) {
      if (left < 2 || !continuation(p[1])) return false;
      p += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (left < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
      if (c == 0xE0 && p[1] < 0xA0) return false;  // overlong
      if (c == 0xED && p[1] >= 0xA0) return false;  // surrogate
      p += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (left < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return false;
      if (c == 0xF0 && p[1] < 0x90) return false;  // overlong
      if (c == 0xF4 && p[1] >= 0x90) return false;  // beyond U+10FFFF
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

std::u32string to_code_points(std::string_view text) {
  std::u32string out;
  // Every step uses at least one byte, so the byte count is enough room for the code points.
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
  for (char32_t cp : code_points) append_utf8(out, static_cast<utf8proc_int32_t>(cp));
  return out;
}

}  // namespace plumora
