#include "collection/store.h"

#include "collection/item.h"
#include "collection/row_text.h"
#include "common/failure.h"
#include "common/text.h"
#include "common/values.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/time_text.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace plumora::collection {

namespace fs = std::filesystem;

namespace {

// Everything but the key, which the index views, and the revision it was
// added in, which a change of content keeps.
void take_content(ItemMap::Row& to, ItemMap::Row&& from) {
  to.text = std::move(from.text);
  to.captured_at = from.captured_at;
  to.slide_index = from.slide_index;
  to.post = std::move(from.post);
  to.platform = std::move(from.platform);
  to.names_key = from.names_key;
}

Json parsed_row(std::string_view text) {
  // Every text was written from a value that parsed within the bound.
  auto value = parse_json(text);
  if (!value) throw std::logic_error("a stored row does not parse");
  return std::move(*value);
}

// Sort value of a row's member; missing or non-numeric counts as 0.
double order_value(Json const& row, char const* name) {
  Json const* value = member(row, name);
  return value != nullptr && value->is_number() ? value->get<double>() : 0.0;
}

}  // namespace

ItemMap::ItemMap() : ItemMap(platform::text_line_break()) {}

ItemMap::ItemMap(std::string_view line_break) : line_break_(line_break) {}

ItemMap::ItemMap(std::string_view line_break, List rows) : line_break_(line_break), rows_(std::move(rows)) {
  index_.reserve(rows_.size());
  for (auto row = rows_.begin(); row != rows_.end();) {
    auto const [first, added] = index_.emplace(row->key, row);
    if (added) {
      ++row;
    } else {
      take_content(*first->second, std::move(*row));
      row = rows_.erase(row);
    }
  }
}

ItemMap::Row ItemMap::make_row(std::string key, std::string text, Json const& fields) {
  Row row{std::move(key), std::move(text)};
  row.captured_at = order_value(fields, "captured_at");
  row.slide_index = order_value(fields, "slide_index");
  std::string const platform = text_or(fields, "platform", "");
  // Length first: no two pairs of texts give the same grouping.
  row.post = std::to_string(platform.size()) + ":" + platform + text_or(fields, "post_id", "");
  if (Json const* value = member(fields, "platform")) row.platform = lower(as_text(*value));
  row.names_key = member(fields, "key") != nullptr;
  return row;
}

Json ItemMap::value(Row const& row) { return parsed_row(row.text); }

ItemMap::Row const* ItemMap::find(std::string const& key) const {
  auto const it = index_.find(key);
  return it == index_.end() ? nullptr : &*it->second;
}

void ItemMap::log(Undo undo) {
  undo.change = ++changes_;
  log_.push_back(std::move(undo));
}

void ItemMap::replace(List::iterator at, Row row) {
  Undo undo{.kind = Undo::Kind::replaced, .at = at};
  undo.removed.emplace_back();
  take_content(undo.removed.front(), std::move(*at));
  take_content(*at, std::move(row));
  log(std::move(undo));
}

bool ItemMap::insert(std::string key, Json const& row, bool replace) {
  if (auto const it = index_.find(key); it != index_.end()) {
    if (replace) this->replace(it->second, make_row(std::move(key), row_text(row, line_break_), row));
    return false;
  }
  rows_.push_back(make_row(std::move(key), row_text(row, line_break_), row));
  index_.emplace(rows_.back().key, std::prev(rows_.end()));
  log({.kind = Undo::Kind::inserted, .at = std::prev(rows_.end())});
  return true;
}

bool ItemMap::change(std::string const& key, std::function<void(Json&)> const& change) {
  auto const it = index_.find(key);
  if (it == index_.end()) return false;
  Json row = value(*it->second);
  change(row);
  replace(it->second, make_row(key, row_text(row, line_break_), row));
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
      case Undo::Kind::replaced: take_content(*undo.at, std::move(undo.removed.front())); break;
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

std::string format_items(ItemMap const& items) {
  if (items.size() == 0) return "[]";
  std::string_view const line_break = items.line_break();
  size_t length = 2;
  for (ItemMap::Row const& row : items) length += row.text.size() + line_break.size() + 3;
  std::string out;
  out.reserve(length);
  out += '[';
  for (ItemMap::Row const& row : items) {
    if (out.size() > 1) out += ',';
    out += line_break;
    out += "  ";
    out += row.text;
  }
  out += line_break;
  out += ']';
  return out;
}

namespace {

// Threads for reading a data file of `bytes`: a megabyte or more each.
size_t workers_for(size_t bytes) { return std::clamp<size_t>(bytes >> 20, 1, 8); }

// Runs `work` on `count` items cut into one contiguous share per worker, the
// first share on the calling thread.
void in_shares(size_t count, size_t workers, std::function<void(size_t from, size_t to, size_t share)> const& work) {
  size_t const size = std::max<size_t>(1, (count + workers - 1) / workers);
  std::vector<std::jthread> threads;
  for (size_t from = size; from < count; from += size) {
    threads.emplace_back(work, from, std::min(from + size, count), from / size);
  }
  work(0, std::min(size, count), 0);
}

// The element texts of a file as format_items writes it, found without
// following texts and nesting, so on several threads: a row's text ends in a
// line of the first level's indent and "}" that nothing inside it has, and no
// line break is inside a JSON text. Holds only when every element then reads
// as a row's text exactly; nothing when the file does not look written so.
std::optional<std::vector<std::string_view>> written_elements(std::string_view text, std::string_view line_break,
                                                              size_t workers) {
  std::string const open = "[" + std::string(line_break) + "  ";
  std::string const close = std::string(line_break) + "]";
  std::string const between = std::string(line_break) + "  }," + std::string(line_break) + "  ";
  if (text.size() < open.size() + close.size() || !text.starts_with(open) || !text.ends_with(close)) {
    return std::nullopt;
  }
  std::string_view const body = text.substr(open.size(), text.size() - open.size() - close.size());
  std::vector<std::vector<size_t>> found(workers);
  // Each worker finds the separators whose "}" is in its share of the body;
  // a "}" is rarer than a line break to look for.
  auto const bound = [&](size_t share) { return body.size() * share / workers; };
  size_t const brace = line_break.size() + 2;  // its place in the separator
  in_shares(workers, workers, [&](size_t, size_t, size_t share) {
    for (size_t at = body.find('}', bound(share)); at < bound(share + 1); at = body.find('}', at + 1)) {
      if (at >= brace && body.compare(at - brace, between.size(), between) == 0) found[share].push_back(at - brace);
    }
  });
  std::vector<std::string_view> elements;
  size_t start = 0;
  for (auto const& separators : found) {
    for (size_t const at : separators) {
      if (at < start) return std::nullopt;  // overlaps the one before
      size_t const end = at + line_break.size() + 3;
      elements.push_back(body.substr(start, end - start));
      start = at + between.size();
    }
  }
  elements.push_back(body.substr(start));
  return elements;
}

// The rows of `elements`, in order; nothing when one is no JSON, or when
// `written_only` and one is not a row's text exactly.
std::optional<ItemMap::List> rows_of(std::vector<std::string_view> const& elements, std::string_view line_break,
                                     size_t workers, bool written_only) {
  std::vector<ItemMap::List> shares(workers);
  std::atomic<bool> failed{false};
  in_shares(elements.size(), workers, [&](size_t from, size_t to, size_t share) {
    ItemMap::List& rows = shares[share];
    for (size_t i = from; i < to && !failed; ++i) {
      std::string_view const element = elements[i];
      if (auto const fields = row_text_fields(element, line_break, MAX_JSON_DEPTH - 1)) {
        rows.push_back(ItemMap::make_row(item_key(*fields), std::string(element), *fields));
      } else if (written_only || !is_valid_utf8(element)) {
        failed = true;
      } else if (auto const value = parse_json(element, MAX_JSON_DEPTH - 1)) {
        if (value->is_object()) rows.push_back(ItemMap::make_row(item_key(*value), row_text(*value, line_break), *value));
      } else {
        failed = true;
      }
    }
  });
  if (failed) return std::nullopt;
  ItemMap::List rows;
  for (ItemMap::List& share : shares) rows.splice(rows.end(), share);
  return rows;
}

// The rows of the data file's text, or nothing when it is no readable JSON
// array. An element exactly as row_text writes it is kept as it is, without
// parsing; any other is parsed and written anew. A large file is read on
// several threads.
std::optional<ItemMap::List> read_rows(std::string_view text, std::string_view line_break) {
  size_t const workers = workers_for(text.size());
  if (auto const elements = written_elements(text, line_break, workers)) {
    if (auto rows = rows_of(*elements, line_break, workers, /*written_only=*/true)) return rows;
  }
  auto const elements = json_array_elements(text);
  if (!elements) return std::nullopt;
  return rows_of(*elements, line_break, workers, /*written_only=*/false);
}

}  // namespace

void Store::load_items() {
  std::error_code ec;
  // A temporary left by a save that was cut short holds nothing the data file lacks.
  fs::remove(fs::path(data_file_).concat(".tmp"), ec);
  if (!fs::exists(data_file_, ec)) return;

  // Read in large pieces, into bytes not set beforehand: a stream copy costs
  // as much as a third of the reading, setting 100 MB to zero a tenth.
  size_t const size = fs::is_regular_file(data_file_, ec) ? static_cast<size_t>(fs::file_size(data_file_, ec)) : 0;
  auto const bytes = std::make_unique_for_overwrite<char[]>(ec ? 0 : size);
  std::string_view const text(bytes.get(), ec ? 0 : size);
  std::atomic<bool> whole{true};
  in_shares(text.size(), workers_for(text.size()), [&](size_t from, size_t to, size_t) {
    std::ifstream in(data_file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    in.read(bytes.get() + from, static_cast<std::streamsize>(to - from));
    if (static_cast<size_t>(in.gcount()) != to - from || in.bad()) whole = false;
  });
  bool const has_bom = text.starts_with("\xEF\xBB\xBF");
  std::string const line_break = platform::text_line_break();
  std::optional<ItemMap::List> rows;
  if (whole && !has_bom) rows = read_rows(text, line_break);

  std::lock_guard lock(lock_);
  if (rows) {
    items_ = ItemMap(line_break, std::move(*rows));
  } else {
    // JSON that holds no array leaves the collection as it was.
    if (!whole || has_bom || !is_valid_utf8(text) || !parse_json(text)) items_ = ItemMap();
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
    std::string const text = format_items(items_);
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
    if (items_.insert(key, *row)) inserted.push_back(std::move(key));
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

namespace {

std::vector<Store::Entry> parsed(std::vector<std::pair<std::string, std::string>> const& texts,
                                 std::function<bool(Json const& row)> const& keep) {
  std::vector<Store::Entry> copies;
  copies.reserve(texts.size());
  for (auto const& [key, text] : texts) {
    Json value = parsed_row(text);
    if (keep(value)) copies.emplace_back(key, std::move(value));
  }
  return copies;
}

}  // namespace

std::vector<Store::Entry> Store::copy_rows(std::vector<std::string> const& keys) const {
  std::vector<std::pair<std::string, std::string>> texts;
  {
    std::lock_guard lock(lock_);
    for (std::string const& key : keys) {
      if (ItemMap::Row const* row = items_.find(key)) texts.emplace_back(key, row->text);
    }
  }
  return parsed(texts, [](Json const&) { return true; });
}

std::vector<Store::Entry> Store::copy_rows_if(std::string_view platform,
                                              std::function<bool(Json const& row)> const& keep) const {
  std::vector<std::pair<std::string, std::string>> texts;
  {
    std::lock_guard lock(lock_);
    for (ItemMap::Row const& row : items_) {
      if (row.platform == platform) texts.emplace_back(row.key, row.text);
    }
  }
  return parsed(texts, keep);
}

void Store::read(std::function<void(ItemMap const& items, Counters counters)> const& read) const {
  std::lock_guard lock(lock_);
  read(items_, {revision_.load(), removed_at_});
}

}  // namespace plumora::collection
