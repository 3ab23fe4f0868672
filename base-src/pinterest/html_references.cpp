#include "pinterest/html_references.h"

#include "common/text.h"

#include <algorithm>

namespace plumora::pinterest {

namespace {

struct NamedReference {
  std::string_view name;
  std::string_view value;
};

struct NumericFixup {
  char32_t code;
  std::string_view value;
};

#include "html_entities.inc"

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr char32_t LAST_CODE_POINT = 0x10FFFF;
// The longest name html.unescape looks at, in characters.
constexpr size_t MAX_NAME_CHARACTERS = 32;

std::string_view named_value(std::string_view name) {
  auto const it = std::lower_bound(std::begin(NAMED_REFERENCES), std::end(NAMED_REFERENCES), name,
                                   [](NamedReference const& entry, std::string_view n) { return entry.name < n; });
  return it != std::end(NAMED_REFERENCES) && it->name == name ? it->value : std::string_view();
}

int digit_value(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_numeric(std::string& out, char32_t code) {
  auto const fixup = std::lower_bound(std::begin(NUMERIC_FIXUPS), std::end(NUMERIC_FIXUPS), code,
                                      [](NumericFixup const& entry, char32_t c) { return entry.code < c; });
  if (fixup != std::end(NUMERIC_FIXUPS) && fixup->code == code) {
    out += fixup->value;
  } else if ((code >= 0xD800 && code <= 0xDFFF) || code > LAST_CODE_POINT) {
    append_utf8(out, REPLACEMENT_CHARACTER);
  } else if (!std::binary_search(std::begin(DROPPED_CODE_POINTS), std::end(DROPPED_CODE_POINTS), code)) {
    append_utf8(out, code);
  }
}

// `&#…` at `pos` (just after the "&"): the end of the reference, or 0 when
// no digits follow.
size_t decode_numeric(std::string_view text, size_t pos, std::string& out) {
  int base = 10;
  size_t i = pos + 1;
  if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  }
  size_t const digits = i;
  char32_t code = 0;
  for (; i < text.size(); ++i) {
    int const d = digit_value(text[i], base);
    if (d < 0) break;
    // Past the last code point the exact value no longer matters.
    code = std::min<char32_t>(code * base + d, LAST_CODE_POINT + 1);
  }
  if (i == digits) return 0;
  if (i < text.size() && text[i] == ';') ++i;
  append_numeric(out, code);
  return i;
}

bool ends_name(char c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case ' ':
    case '<':
    case '&':
    case '#':
    case ';': return true;
    default: return false;
  }
}

size_t sequence_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// `&name` at `pos`: the end of the reference, or 0 when no name follows.
size_t decode_named(std::string_view text, size_t pos, std::string& out) {
  size_t end = pos;
  size_t characters = 0;
  size_t ascii_bytes = 0;  // leading ASCII part, the only part a known name can cover
  bool ascii_so_far = true;
  while (end < text.size() && characters < MAX_NAME_CHARACTERS && !ends_name(text[end])) {
    auto const lead = static_cast<unsigned char>(text[end]);
    if (lead >= 0x80) ascii_so_far = false;
    end = std::min(text.size(), end + sequence_length(lead));
    ++characters;
    if (ascii_so_far) ascii_bytes = end - pos;
  }
  if (characters == 0) return 0;
  if (end < text.size() && text[end] == ';') {
    ++end;
    ++characters;
    if (ascii_so_far) ascii_bytes = end - pos;
  }
  std::string_view const reference = text.substr(pos, end - pos);
  if (auto const value = named_value(reference); !value.empty()) {
    out += value;
    return end;
  }
  for (size_t length = std::min(characters - 1, ascii_bytes); length >= 2; --length) {
    if (auto const value = named_value(reference.substr(0, length)); !value.empty()) {
      out += value;
      out += reference.substr(length);
      return end;
    }
  }
  out += '&';
  out += reference;
  return end;
}

}  // namespace

std::string decode_html_references(std::string_view text) {
  size_t amp = text.find('&');
  if (amp == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (amp != std::string_view::npos) {
    out.append(text.substr(pos, amp - pos));
    size_t const start = amp + 1;
    size_t end = 0;
    if (start < text.size() && text[start] == '#') {
      end = decode_numeric(text, start, out);
    } else {
      end = decode_named(text, start, out);
    }
    if (end == 0) {
      out += '&';
      pos = start;
    } else {
      pos = end;
    }
    amp = text.find('&', pos);
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace plumora::pinterest
