#include "platform/output_template.h"

#include "common/text.h"
#include "platform/extractor.h"

#include <vector>

namespace plumora::platform {

namespace {

// An empty field: yt-dlp fills in nothing for it.
constexpr std::string_view NOTHING = "%(plumora_literal|)s";

struct Piece {
  std::string_view text;  // as written in the template
  bool field = false;
  bool text_field = false;  // a field other than the extension
};

// The length of the field at `at` ("%(key...)" and its conversion), or 0
// when none starts there.
size_t field_length(std::string_view tmpl, size_t at) {
  if (tmpl.compare(at, 2, "%(") != 0) return 0;
  size_t const close = tmpl.find(')', at + 2);
  if (close == std::string_view::npos) return 0;
  size_t end = close + 1;
  while (end < tmpl.size() && std::string_view("#0123456789-+ .").find(tmpl[end]) != std::string_view::npos) ++end;
  if (end == tmpl.size() || std::string_view("diouxXeEfFgGcrsaBjhlqDSU").find(tmpl[end]) == std::string_view::npos) {
    return 0;
  }
  return end + 1 - at;
}

bool is_extension(std::string_view field) {
  std::string_view const key = field.substr(2);
  return key.starts_with("ext") &&
         (key.size() == 3 || std::string_view(")|&,>").find(key[3]) != std::string_view::npos);
}

std::vector<Piece> pieces_of(std::string_view tmpl) {
  std::vector<Piece> pieces;
  size_t literal = 0;
  for (size_t at = 0; at < tmpl.size();) {
    if (tmpl.compare(at, 2, "%%") == 0) {
      at += 2;
      continue;
    }
    size_t const length = field_length(tmpl, at);
    if (length == 0) {
      ++at;
      continue;
    }
    if (at > literal) pieces.push_back({tmpl.substr(literal, at - literal)});
    std::string_view const field = tmpl.substr(at, length);
    pieces.push_back({field, true, !is_extension(field)});
    at += length;
    literal = at;
  }
  if (literal < tmpl.size()) pieces.push_back({tmpl.substr(literal)});
  return pieces;
}

// `text` cut to at most `bytes` at a character boundary, without trailing
// white space, as Python's encode()[:bytes].decode(errors='ignore').rstrip().
std::string cut(std::string_view text, size_t bytes) {
  size_t end = 0;
  while (end < text.size()) {
    int const length = utf8_sequence_at(text, end);
    size_t const step = length > 0 ? static_cast<size_t>(length) : static_cast<size_t>(-length);
    if (end + step > bytes) break;
    end += step;
  }
  while (end > 0) {
    size_t start = end;
    if (!is_space(code_point_before(text, end, start))) break;
    end = start;
  }
  return std::string(text.substr(0, end));
}

bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// The bytes of the last path component of `parts` joined, the odd ones cut to `bytes`.
size_t name_bytes(std::vector<std::string_view> const& parts, std::optional<size_t> bytes) {
  size_t total = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string const text = i % 2 == 1 && bytes ? cut(parts[i], *bytes) : std::string(parts[i]);
    size_t last = text.size();
    while (last > 0 && !is_separator(text[last - 1])) --last;
    total = last > 0 ? text.size() - last : total + text.size();
  }
  return total;
}

std::vector<std::string_view> split_at_marks(std::string_view text) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t const mark = text.find(FIELD_MARK, start);
    parts.push_back(text.substr(start, mark == std::string_view::npos ? std::string_view::npos : mark - start));
    if (mark == std::string_view::npos) return parts;
    start = mark + 1;
  }
}

}  // namespace

std::string command_line_template(std::string_view output_template) {
  std::string escaped;
  for (Piece const& piece : pieces_of(output_template)) {
    if (piece.field) {
      escaped += piece.text;
      continue;
    }
    for (char const c : piece.text) {
      if (c == '~' && escaped.empty()) escaped += NOTHING;
      escaped += c;
      if (c == '$') escaped += NOTHING;
    }
  }
  return escaped;
}

bool has_text_fields(std::string_view output_template) {
  for (Piece const& piece : pieces_of(output_template)) {
    if (piece.text_field) return true;
  }
  return false;
}

std::string marked_template(std::string_view output_template) {
  std::string marked;
  for (Piece const& piece : pieces_of(output_template)) {
    if (piece.text_field) marked += FIELD_MARK;
    marked += piece.text;
    if (piece.text_field) marked += FIELD_MARK;
  }
  return marked;
}

std::optional<std::string> fitted_template(std::string_view output_template, std::string_view marked_name) {
  std::vector<Piece> const pieces = pieces_of(output_template);
  std::vector<std::string_view> const parts = split_at_marks(marked_name);
  size_t text_fields = 0;
  for (Piece const& piece : pieces) text_fields += piece.text_field ? 1 : 0;
  if (parts.size() != 2 * text_fields + 1 || name_bytes(parts, std::nullopt) <= EXTRACTOR_NAME_BYTES) {
    return std::nullopt;
  }
  std::optional<size_t> fitted;
  for (size_t low = 1, high = EXTRACTOR_NAME_BYTES; low <= high;) {
    size_t const middle = (low + high) / 2;
    if (name_bytes(parts, middle) <= EXTRACTOR_NAME_BYTES) {
      fitted = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  if (!fitted) return std::nullopt;
  std::string result;
  size_t field = 0;
  for (Piece const& piece : pieces) {
    result += piece.text_field ? escape_output_template(cut(parts[2 * field++ + 1], *fitted)) : std::string(piece.text);
  }
  return result;
}

}  // namespace plumora::platform
