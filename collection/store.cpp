#include "collection/store.h"

#include "collection/item.h"
#include "common/failure.h"
#include "common/text.h"
#include "common/values.h"
#include "platform/durable_file.h"
#include "platform/paths.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

Json* ItemMap::find(std::string const& key) {
  auto const it = index_.find(key);
  if (it == index_.end()) return nullptr;
  it->second.text.clear();
  return &it->second.row->second;
}

bool ItemMap::insert(std::string key, Json row, bool replace) {
  if (auto const it = index_.find(key); it != index_.end()) {
    if (replace) {
      it->second.row->second = std::move(row);
      it->second.text.clear();
    }
    return false;
  }
  rows_.emplace_back(key, std::move(row));
  index_.emplace(std::move(key), Place{std::prev(rows_.end()), {}});
  return true;
}

bool ItemMap::erase(std::string const& key) {
  auto const it = index_.find(key);
  if (it == index_.end()) return false;
  rows_.erase(it->second.row);
  index_.erase(it);
  return true;
}

void ItemMap::clear() {
  rows_.clear();
  index_.clear();
}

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

// Every save rewrites the whole collection under the lock, so this is the
// hot path: nlohmann's dump per value costs several times more.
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

std::string utc_stamp() {
  std::time_t const now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &parts);
  return buf;
}


}  // namespace

std::string format_items(ItemMap const& items, std::string_view line_break) {
  if (items.size() == 0) return "[]";
  if (items.text_line_break_ != line_break) {
    for (auto const& [key, place] : items.index_) place.text.clear();
    items.text_line_break_ = line_break;
  }
  size_t length = 0;
  std::vector<std::string const*> texts;
  texts.reserve(items.size());
  for (auto const& [key, row] : items) {
    std::string& text = items.index_.find(key)->second.text;
    if (text.empty()) write_value(text, row, 1, line_break);
    length += text.size() + line_break.size() + 3;
    texts.push_back(&text);
  }
  std::string out;
  out.reserve(length + 2);
  out += '[';
  for (std::string const* text : texts) {
    if (out.size() > 1) out += ',';
    out += line_break;
    out += "  ";
    out += *text;
  }
  out += line_break;
  out += ']';
  return out;
}

void Store::load_items() {
  std::error_code ec;
  // A temporary left by a save that was cut short holds nothing the data file lacks.
  fs::remove(fs::path(data_file_).concat(".tmp"), ec);
  if (!fs::exists(data_file_, ec)) return;

  std::ifstream in(data_file_, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  std::string const text = buffer.str();
  bool const has_bom = text.starts_with("\xEF\xBB\xBF");
  std::optional<Json> parsed;
  if (in.good() || in.eof()) {
    if (!has_bom && is_valid_utf8(text)) parsed = parse_json(text);
  }

  std::lock_guard lock(items_lock);
  if (!parsed) {
    items.clear();
    keep_unreadable_ = true;
  } else if (parsed->is_array()) {
    items.clear();
    for (auto& element : *parsed) {
      if (element.is_object()) {
        std::string key = item_key(element);
        items.insert(std::move(key), std::move(element), /*replace=*/true);
      }
    }
  } else {
    keep_unreadable_ = true;
  }
  note_size();
}

void Store::save_items() {
  std::unique_lock lock(items_lock);
  std::string const text = format_items(items, text_line_break());
  // Hand over to the file lock before letting go of the items, so saves reach
  // the disk in the order of their snapshots.
  std::lock_guard file_guard(file_lock_);
  lock.unlock();
  if (keep_unreadable_) {
    std::error_code ec;
    if (fs::exists(data_file_, ec)) {
      fs::path const aside = fs::path(data_file_).concat(".unreadable-" + utc_stamp());
      if (::rename(data_file_.c_str(), aside.c_str()) != 0) raise_errno("rename", aside);
    }
    keep_unreadable_ = false;
  }
  replace_file_durably(data_file_, text);
}
