#include "collection/store.h"

#include "collection/item.h"
#include "common/failure.h"
#include "common/text.h"
#include "common/values.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/time_text.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace plumora::collection {

namespace fs = std::filesystem;

Json const* ItemMap::find(std::string const& key) const {
  auto const it = index_.find(key);
  return it == index_.end() ? nullptr : &it->second->value;
}

void ItemMap::log(Undo undo) {
  undo.change = ++changes_;
  log_.push_back(std::move(undo));
}

bool ItemMap::insert(std::string key, Json row, bool replace) {
  if (auto const it = index_.find(key); it != index_.end()) {
    if (replace) {
      log({.kind = Undo::Kind::replaced, .at = it->second, .before = std::move(it->second->value)});
      it->second->value = std::move(row);
      it->second->text.clear();
    }
    return false;
  }
  rows_.push_back(Row{key, std::move(row)});
  index_.emplace(std::move(key), std::prev(rows_.end()));
  log({.kind = Undo::Kind::inserted, .at = std::prev(rows_.end())});
  return true;
}

bool ItemMap::change(std::string const& key, std::function<void(Json&)> const& change) {
  auto const it = index_.find(key);
  if (it == index_.end()) return false;
  log({.kind = Undo::Kind::replaced, .at = it->second, .before = it->second->value});
  it->second->text.clear();
  change(it->second->value);
  return true;
}

bool ItemMap::erase(std::string const& key) {
  auto const it = index_.find(key);
  if (it == index_.end()) return false;
  Undo undo{.kind = Undo::Kind::erased, .at = std::next(it->second)};
  undo.removed.splice(undo.removed.end(), rows_, it->second);
  index_.erase(it);
  log(std::move(undo));
  return true;
}

void ItemMap::clear() {
  if (rows_.empty()) return;
  Undo undo{.kind = Undo::Kind::cleared};
  undo.removed.splice(undo.removed.end(), rows_);
  index_.clear();
  log(std::move(undo));
}

void ItemMap::confirm_added(std::string const& key, std::int64_t revision) {
  if (auto const it = index_.find(key); it != index_.end()) it->second->added_in = revision;
}

void ItemMap::keep_through(std::uint64_t count) {
  while (!log_.empty() && log_.front().change <= count) log_.pop_front();
}

void ItemMap::undo_all() {
  for (; !log_.empty(); log_.pop_back()) {
    Undo& undo = log_.back();
    switch (undo.kind) {
      case Undo::Kind::inserted:
        index_.erase(undo.at->key);
        rows_.erase(undo.at);
        break;
      case Undo::Kind::replaced:
        undo.at->value = std::move(undo.before);
        undo.at->text.clear();
        break;
      case Undo::Kind::erased: {
        auto const row = undo.removed.begin();
        rows_.splice(undo.at, undo.removed, row);
        index_.emplace(row->key, row);
        break;
      }
      case Undo::Kind::cleared:
        for (auto row = undo.removed.begin(); row != undo.removed.end(); ++row) index_.emplace(row->key, row);
        rows_.splice(rows_.begin(), undo.removed);
        break;
    }
  }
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

// Moves the unreadable file aside under a name no file has: the time stamp,
// then a counter, and a rename that never replaces.
void keep_aside(fs::path const& file) {
  fs::path const base = fs::path(file).concat(".unreadable-" + platform::utc_stamp());
  for (int n = 1;; ++n) {
    fs::path const aside = n == 1 ? base : fs::path(base).concat("-" + std::to_string(n));
    if (platform::rename_without_replacing(file, aside)) return;
  }
}

}  // namespace

std::string const& ItemMap::text(Row const& row) const {
  if (text_line_break_.empty()) text_line_break_ = platform::text_line_break();
  if (row.text.empty()) write_value(row.text, row.value, 1, text_line_break_);
  return row.text;
}

std::string format_items(ItemMap const& items, std::string_view line_break) {
  if (items.size() == 0) return "[]";
  if (items.text_line_break_ != line_break) {
    for (ItemMap::Row const& row : items.rows_) row.text.clear();
    items.text_line_break_ = line_break;
  }
  size_t length = 0;
  std::vector<std::string const*> texts;
  texts.reserve(items.size());
  for (ItemMap::Row const& row : items) {
    std::string const& text = items.text(row);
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

  // Read in one piece: a stream copy costs as much as a third of the parse.
  std::ifstream in(data_file_, std::ios::binary);
  auto const size = fs::file_size(data_file_, ec);
  std::string text(ec ? 0 : static_cast<size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (static_cast<size_t>(in.gcount()) != text.size()) in.setstate(std::ios::failbit);
  bool const has_bom = text.starts_with("\xEF\xBB\xBF");
  std::optional<Json> parsed;
  if (in.good() || in.eof()) {
    if (!has_bom && is_valid_utf8(text)) parsed = parse_json_parallel(text);
  }

  std::lock_guard lock(lock_);
  if (parsed && parsed->is_array()) {
    ItemMap loaded;
    for (auto& element : *parsed) {
      if (element.is_object()) {
        std::string key = item_key(element);
        loaded.insert(std::move(key), std::move(element), /*replace=*/true);
      }
    }
    loaded.keep_through(loaded.changes());
    items_ = std::move(loaded);
  } else {
    if (!parsed) items_ = ItemMap();
    keep_unreadable_ = true;
  }
  note_size();
}

struct Store::Ticket {
  std::uint64_t number;
  enum class State { waiting, saved, failed } state = State::waiting;
  std::string error;
};

void Store::save_locked(std::unique_lock<std::mutex>& lock) {
  Ticket ticket{++saves_asked_};
  waiting_.push_back(&ticket);
  while (ticket.state == Ticket::State::waiting) {
    if (saving_) {
      save_ended_.wait(lock);
    } else {
      run_save(lock);
    }
  }
  if (ticket.state == Ticket::State::failed) throw Failure(ticket.error, "OSError");
}

// One save for every request waiting when it starts; later requests wait for
// the next one, which writes all their changes at once.
void Store::run_save(std::unique_lock<std::mutex>& lock) {
  saving_ = true;
  std::uint64_t const through = saves_asked_;
  std::uint64_t const changes = items_.changes();
  std::string error;
  try {
    std::string const text = format_items(items_, platform::text_line_break());
    lock.unlock();
    try {
      if (keep_unreadable_) {
        std::error_code ec;
        if (fs::exists(data_file_, ec)) keep_aside(data_file_);
        keep_unreadable_ = false;
      }
      platform::replace_file_durably(data_file_, text);
    } catch (std::exception const& failure) {
      error = failure.what();
    }
    lock.lock();
  } catch (std::exception const& failure) {
    error = failure.what();
  }
  if (error.empty()) {
    items_.keep_through(changes);
    std::erase_if(waiting_, [&](Ticket* ticket) {
      if (ticket->number > through) return false;
      ticket->state = Ticket::State::saved;
      return true;
    });
  } else {
    // Every change not on disk is taken back, so every request waiting fails.
    items_.undo_all();
    note_size();
    ++undone_;
    last_failure_ = error;
    for (Ticket* ticket : waiting_) {
      ticket->state = Ticket::State::failed;
      ticket->error = error;
    }
    waiting_.clear();
  }
  saving_ = false;
  save_ended_.notify_all();
}

Store::Added Store::add_rows(Json const& incoming, bool replace_all, RowMaker const& make) {
  std::unique_lock lock(lock_);
  struct NoteSize {
    Store& store;
    ~NoteSize() { store.note_size(); }
  } const note_size{*this};
  if (replace_all && items_.size() > 0) {
    items_.clear();
    removed_at_ = revision_;
  }
  std::vector<std::string> inserted;
  for (Json const& element : incoming) {
    std::optional<Json> row = make(element);
    if (!row) continue;
    std::string key = item_key(*row);
    if (items_.insert(key, std::move(*row))) inserted.push_back(std::move(key));
  }
  for (std::string const& key : inserted) items_.confirm_added(key, ItemMap::UNCONFIRMED);
  save_locked(lock);
  std::int64_t const revision = ++revision_;
  for (std::string const& key : inserted) items_.confirm_added(key, revision);
  return {static_cast<std::int64_t>(inserted.size()), items_.size(), revision};
}

std::int64_t Store::erase(std::unordered_set<std::string> const& keys) {
  std::unique_lock lock(lock_);
  std::int64_t removed = 0;
  for (std::string const& key : keys) removed += items_.erase(key) ? 1 : 0;
  if (removed > 0) removed_at_ = revision_;
  note_size();
  save_locked(lock);
  return removed;
}

void Store::clear() {
  std::unique_lock lock(lock_);
  if (items_.size() > 0) removed_at_ = revision_;
  items_.clear();
  note_size();
  save_locked(lock);
}

void Store::save_items() {
  std::unique_lock lock(lock_);
  save_locked(lock);
}

Store::WriteBack::WriteBack(Store& store) : store_(store) {
  std::lock_guard lock(store_.lock_);
  undone_at_start_ = store_.undone_;
}

bool Store::WriteBack::update_row(std::string const& key, std::function<void(Json&)> const& change) {
  std::lock_guard lock(store_.lock_);
  return store_.items_.change(key, change);
}

void Store::WriteBack::save() {
  std::unique_lock lock(store_.lock_);
  bool const taken_back = store_.undone_ != undone_at_start_;
  store_.save_locked(lock);
  if (taken_back) throw Failure(store_.last_failure_, "OSError");
}

std::vector<Store::Entry> Store::copy_rows(std::vector<std::string> const& keys) const {
  std::vector<Entry> copies;
  std::lock_guard lock(lock_);
  for (std::string const& key : keys) {
    if (Json const* row = items_.find(key)) copies.emplace_back(key, *row);
  }
  return copies;
}

std::vector<Store::Entry> Store::copy_rows_if(std::function<bool(Json const& row)> const& keep) const {
  std::vector<Entry> copies;
  std::lock_guard lock(lock_);
  for (ItemMap::Row const& row : items_) {
    if (keep(row.value)) copies.emplace_back(row.key, row.value);
  }
  return copies;
}

void Store::read(std::function<void(ItemMap const& items, Counters counters)> const& read) const {
  std::lock_guard lock(lock_);
  read(items_, {revision_.load(), removed_at_});
}

}  // namespace plumora::collection
