#include "collection/row_text.h"

#include "common/text.h"
#include "common/values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace plumora::collection {

namespace {

// JSON text of a string with non-ASCII as it is; only what JSON requires is
// escaped, with the same escapes as Python's json module.
void write_text(std::string& out, std::string const& text) {
  bool ascii = true;
  for (unsigned char const c : text) ascii = ascii && c < 0x80;
  if (!ascii && !is_valid_utf8(text)) {
    out += dump_json(Json(text));  // replaces what cannot be written as UTF-8
    return;
  }
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the bytes not yet written
  for (size_t i = 0; i < text.size(); ++i) {
    auto const c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

template <typename Number>
void write_number(std::string& out, Number number) {
  char buf[24];
  auto const [end, ec] = std::to_chars(buf, buf + sizeof buf, number);
  out.append(buf, end);
}

// nlohmann's dump per value costs several times more.
void write_value(std::string& out, Json const& value, int level, std::string_view line_break) {
  auto const indent = [&](int n) { out.append(static_cast<size_t>(n) * 2, ' '); };
  switch (value.type()) {
    case Json::value_t::string: return write_text(out, value.get_ref<std::string const&>());
    case Json::value_t::number_integer: return write_number(out, value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return write_number(out, value.get<std::uint64_t>());
    case Json::value_t::number_float:
      // Python's float repr, as its json module writes it (1e15 stays
      // positional); JSON has no text for the non-finite ones.
      out += std::isfinite(value.get<double>()) ? as_text(value) : dump_json(value);
      return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::object:
    case Json::value_t::array:
      if (!value.empty()) break;
      [[fallthrough]];
    default: out += dump_json(value); return;
  }
  bool const is_object = value.is_object();
  out += is_object ? '{' : '[';
  bool first = true;
  auto const next_line = [&] {
    if (!first) out += ',';
    first = false;
    out += line_break;
    indent(level + 1);
  };
  if (is_object) {
    for (auto const& [name, member] : value.items()) {
      next_line();
      write_text(out, name);
      out += ": ";
      write_value(out, member, level + 1, line_break);
    }
  } else {
    for (auto const& element : value) {
      next_line();
      write_value(out, element, level + 1, line_break);
    }
  }
  out += line_break;
  indent(level);
  out += is_object ? '}' : ']';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Follows a text the way write_value writes it and refuses at the first
// byte it would have written otherwise; each value is read in one pass.
class RowTextReader {
 public:
  RowTextReader(std::string_view text, std::string_view line_break, int max_depth)
      : text_(text), line_break_(line_break), max_depth_(max_depth) {}

  std::optional<Json> fields() {
    if (!next_is('{') || !container(1, 1) || at_ != text_.size()) return std::nullopt;
    return std::move(fields_);
  }

 private:
  [[nodiscard]] bool next_is(char c) const { return at_ < text_.size() && text_[at_] == c; }

  // The end of the run of printable ASCII from `at` without '"' or '\\',
  // eight bytes at a time: most of a row's text is such runs.
  [[nodiscard]] size_t plain_bytes_end(size_t at) const {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    for (; at + 8 <= text_.size(); at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text_.data() + at, 8);
      std::uint64_t const quote = word ^ (ones * '"');
      std::uint64_t const backslash = word ^ (ones * '\\');
      // A byte's high bit: below 0x20, zero (the byte is the one sought), or non-ASCII.
      std::uint64_t const found = ((word - ones * 0x20) | (quote - ones) | (backslash - ones) | word) & highs;
      if (found != 0) break;
    }
    while (at < text_.size()) {
      auto const c = static_cast<unsigned char>(text_[at]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++at;
    }
    return at;
  }

  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // The line break and indent before a member or element at `level`.
  bool line(int level) {
    if (!literal(line_break_)) return false;
    auto const spaces = static_cast<size_t>(level) * 2;
    if (text_.size() - at_ < spaces) return false;
    for (size_t i = 0; i < spaces; ++i) {
      if (text_[at_ + i] != ' ') return false;
    }
    at_ += spaces;
    return true;
  }

  bool value(int level, int depth) {
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '"': return string();
      case '{':
      case '[': return container(level, depth + 1);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  // Only the escapes write_text makes: the short ones, \u00XX for the other
  // control characters; non-ASCII only as well-formed UTF-8.
  bool string() {
    ++at_;
    while (at_ < text_.size()) {
      at_ = plain_bytes_end(at_);
      if (at_ >= text_.size()) break;
      auto const c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        int const length = utf8_sequence_at(text_, at_);
        if (length < 0) return false;
        at_ += static_cast<size_t>(length);
        continue;
      }
      if (c != '\\') {
        ++at_;
        continue;
      }
      if (at_ + 1 >= text_.size()) return false;
      char const escape = text_[at_ + 1];
      if (escape == '"' || escape == '\\' || escape == 'b' || escape == 'f' || escape == 'n' || escape == 'r' ||
          escape == 't') {
        at_ += 2;
        continue;
      }
      std::string_view const code = text_.substr(at_ + 1, 5);
      if (code.size() != 5 || !code.starts_with("u00") || (code[3] != '0' && code[3] != '1')) return false;
      static constexpr std::string_view hex = "0123456789abcdef";
      size_t const low = hex.find(code[4]);
      if (low == std::string_view::npos) return false;
      unsigned const control = (code[3] == '1' ? 16U : 0U) + static_cast<unsigned>(low);
      if (control == '\b' || control == '\f' || control == '\n' || control == '\r' || control == '\t') return false;
      at_ += 6;
    }
    return false;
  }

  // A whole number nlohmann reads as one, or a real number in the form
  // write_value gives it.
  bool number() {
    size_t const start = at_;
    if (next_is('-')) ++at_;
    if (next_is('0')) {
      ++at_;
    } else {
      if (at_ >= text_.size() || !is_digit(text_[at_])) return false;
      while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    bool whole = true;
    if (next_is('.')) {
      whole = false;
      if (++at_ >= text_.size() || !is_digit(text_[at_])) return false;
      while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    if (next_is('e') || next_is('E')) {
      whole = false;
      ++at_;
      if (next_is('+') || next_is('-')) ++at_;
      if (at_ >= text_.size() || !is_digit(text_[at_])) return false;
      while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    std::string_view const number = text_.substr(start, at_ - start);
    char const* const first = number.data();
    char const* const last = first + number.size();
    if (whole) {
      if (number == "-0") return false;  // read as 0
      // Beyond 64 bits nlohmann reads a real number.
      if (number[0] == '-') {
        std::int64_t negative = 0;
        return std::from_chars(first, last, negative).ec == std::errc();
      }
      std::uint64_t positive = 0;
      return std::from_chars(first, last, positive).ec == std::errc();
    }
    double real = 0;
    if (std::from_chars(first, last, real).ec != std::errc()) return false;
    return as_text(Json(real)) == number;
  }

  bool container(int level, int depth) {
    if (depth > max_depth_) return false;
    bool const is_object = text_[at_++] == '{';
    char const close = is_object ? '}' : ']';
    if (next_is(close)) {
      ++at_;
      return true;
    }
    std::vector<std::string_view> names;
    if (is_object) names.reserve(16);
    while (true) {
      if (!line(level + 1)) return false;
      if (is_object) {
        size_t const name_start = at_;
        if (!next_is('"') || !string() || !literal(": ")) return false;
        // Escapes are written one way only, so equal names have equal texts.
        std::string_view const name = text_.substr(name_start + 1, at_ - name_start - 4);
        names.push_back(name);
        size_t const value_start = at_;
        if (!value(level + 1, depth)) return false;
        if (level == 1) pick(name, text_.substr(value_start, at_ - value_start));
      } else if (!value(level + 1, depth)) {
        return false;
      }
      if (!next_is(',')) break;
      ++at_;
    }
    if (!line(level) || !next_is(close)) return false;
    ++at_;
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) == names.end();
  }

  // A member the store reads: a plain text or whole number as nlohmann
  // would read it, else parsed.
  void pick(std::string_view name, std::string_view value) {
    if (std::find(std::begin(ROW_FIELDS), std::end(ROW_FIELDS), name) == std::end(ROW_FIELDS)) return;
    Json& field = fields_[std::string(name)];
    if (value.size() >= 2 && value.front() == '"' && value.find('\\') == std::string_view::npos) {
      field = std::string(value.substr(1, value.size() - 2));
    } else if (std::uint64_t positive = 0;
               std::from_chars(value.data(), value.data() + value.size(), positive).ptr == value.data() + value.size()) {
      field = positive;
    } else if (std::int64_t negative = 0;
               std::from_chars(value.data(), value.data() + value.size(), negative).ptr == value.data() + value.size()) {
      field = negative;
    } else {
      field = parse_json(value).value_or(Json());
    }
  }

  std::string_view text_;
  std::string_view line_break_;
  int max_depth_;
  size_t at_ = 0;
  Json fields_ = Json::object();
};

}  // namespace

std::string row_text(Json const& row, std::string_view line_break) {
  std::string out;
  write_value(out, row, 1, line_break);
  return out;
}

std::optional<Json> row_text_fields(std::string_view text, std::string_view line_break, int max_depth) {
  return RowTextReader(text, line_break, max_depth).fields();
}

}  // namespace plumora::collection
