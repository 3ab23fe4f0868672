#pragma once
// The captured-items collection, its lock, its revision counter and its file.
#include "common/json.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace plumora::collection {

// Rows by item key, in insertion order. Each row's text in the data file is
// kept until the row changes, so that a save of a large collection writes
// mostly text it already has.
class ItemMap {
 public:
  using Entry = std::pair<std::string, Json>;
  using List = std::list<Entry>;

  // The row for changing in place (its file text is made anew at the next save).
  [[nodiscard]] Json* find(std::string const& key);
  [[nodiscard]] bool contains(std::string const& key) const { return index_.contains(key); }
  // Appends a new key; an existing key keeps its place and gets `row`'s content
  // only when `replace` is set.
  bool insert(std::string key, Json row, bool replace = false);
  bool erase(std::string const& key);
  void clear();
  [[nodiscard]] size_t size() const { return rows_.size(); }
  [[nodiscard]] List::const_iterator begin() const { return rows_.begin(); }
  [[nodiscard]] List::const_iterator end() const { return rows_.end(); }

 private:
  friend std::string format_items(ItemMap const& items, std::string_view line_break);
  struct Place {
    List::iterator row;
    // The row's file text, empty until made; only touched under the lock
    // that guards the map.
    mutable std::string text;
  };
  List rows_;
  std::unordered_map<std::string, Place> index_;
  mutable std::string text_line_break_;
};

class Store {
 public:
  explicit Store(std::filesystem::path data_file) : data_file_(std::move(data_file)) {}

  // Guards `items` and every row in it; not re-entrant.
  std::mutex items_lock;
  ItemMap items;

  // Successful add requests since start; never stored.
  std::atomic<std::int64_t> items_revision{0};

  // The number of rows, readable without the lock; call after every change
  // of `items`, with the lock held.
  void note_size() { item_count_.store(items.size(), std::memory_order_relaxed); }
  [[nodiscard]] size_t item_count() const { return item_count_.load(std::memory_order_relaxed); }

  [[nodiscard]] std::filesystem::path const& data_file() const { return data_file_; }

  // Replaces the collection from the data file; reports nothing, never fails.
  void load_items();

  // Writes the whole collection to the data file, durably and atomically.
  // Takes `items_lock` itself: callers must not hold it. Raises on failure.
  void save_items();

 private:
  std::filesystem::path data_file_;
  std::atomic<size_t> item_count_{0};
  // Orders saves: each writes a snapshot no older than the one before it.
  std::mutex file_lock_;
  // Set when the file at start could not be read; its bytes are moved aside
  // before the first save replaces it.
  bool keep_unreadable_ = false;
};

// The data file's text for `items`: a JSON array, two-space indent, members
// in order, non-ASCII unescaped, no final line break.
[[nodiscard]] std::string format_items(ItemMap const& items, std::string_view line_break);

}  // namespace plumora::collection
