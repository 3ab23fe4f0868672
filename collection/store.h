#pragma once
// The captured-items collection, its lock, its revision counter and its file.
#include "common/json.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace plumora::collection {

// Rows by item key, in insertion order. Each row is kept as its text in the
// data file (so that a save writes text it already has, and a large
// collection costs about the size of its file), with the few members the
// listing reads; the text is parsed only when an operation needs the row.
// Every change is logged until `keep_through` so that `undo_all` can take
// back what a failed save did not write.
class ItemMap {
 public:
  // Marks a row inserted by an add whose save has not ended yet.
  static constexpr std::int64_t UNCONFIRMED = std::numeric_limits<std::int64_t>::max();

  struct Row {
    std::string key;
    // The row's text in the data file, as row_text writes it. Never changed
    // in place (a change gives the row a new text), so that a listing or a
    // save can hold on to it after the lock is released.
    std::shared_ptr<std::string const> text;
    // The revision of the add that inserted the row (0 for rows loaded at start).
    std::int64_t added_in = 0;
    // Where the row came in: rows listed by revision keep collection order by it.
    std::uint64_t place = 0;
    // Members read without parsing: the listing's order (missing or not a
    // number counts as 0) and grouping of a post's slides, the platform
    // (lower-cased text) that copies pick rows by, and whether the row
    // names a member `key` itself.
    double captured_at = 0;
    double slide_index = 0;
    std::string post;
    std::string platform;
    bool names_key = false;
  };
  using List = std::list<Row>;

  // Rows written with the platform's line break, or with `line_break`.
  ItemMap();
  explicit ItemMap(std::string_view line_break);
  // Rows read from the data file: a key met again keeps its first place and
  // takes the later content. Nothing is logged.
  ItemMap(std::string_view line_break, List rows);
  ItemMap(ItemMap&&) = default;
  ItemMap& operator=(ItemMap&&) = default;

  // The row of `key`, with its text kept as it is; `fields` holds the members
  // ROW_FIELDS names (or the whole row).
  [[nodiscard]] static Row make_row(std::string key, std::string text, Json const& fields);
  [[nodiscard]] static Json value(Row const& row);

  [[nodiscard]] Row const* find(std::string const& key) const;
  [[nodiscard]] bool contains(std::string_view key) const { return index_.contains(key); }
  // Appends a new key; an existing key keeps its place and gets `row`'s content
  // only when `replace` is set.
  bool insert(std::string key, Json const& row, bool replace = false);
  // Runs `change` on the row of `key` and writes its text anew; false when
  // there is no such row.
  bool change(std::string const& key, std::function<void(Json&)> const& change);
  bool erase(std::string const& key);
  void clear();
  // Sets the revision a row was added in; not a change of its content.
  void confirm_added(std::string const& key, std::int64_t revision);
  // The rows that confirm_added gave a revision after `since`, in collection
  // order, found without going through the other rows.
  [[nodiscard]] std::vector<Row const*> added_after(std::int64_t since) const;
  // Forgets which rows came in up to `revision`, which added_after is no
  // longer asked for (a removal since makes them unfollowable).
  void forget_added_through(std::int64_t revision);
  [[nodiscard]] size_t size() const { return rows_.size(); }
  [[nodiscard]] List::const_iterator begin() const { return rows_.begin(); }
  [[nodiscard]] List::const_iterator end() const { return rows_.end(); }
  [[nodiscard]] std::string const& line_break() const { return line_break_; }

  // Changes made so far, a number that only grows.
  [[nodiscard]] std::uint64_t changes() const { return changes_; }
  // Forgets the log of the first `count` changes: they can no longer be undone.
  void keep_through(std::uint64_t count);
  // Takes back every change still logged, newest first.
  void undo_all();

 private:
  struct Undo {
    enum class Kind { inserted, replaced, erased, cleared } kind;
    std::uint64_t change;
    // inserted, replaced: the row; erased: the row after it, or the end.
    List::iterator at;
    // erased: the one row; cleared: every row; replaced: the row as it was.
    List removed;
  };
  void log(Undo undo);
  void replace(List::iterator at, Row row);

  std::string line_break_;
  List rows_;
  // Keys are views of the rows' own keys, which never change in place.
  std::unordered_map<std::string_view, List::iterator> index_;
  std::deque<Undo> log_;
  std::uint64_t changes_ = 0;
  std::uint64_t places_ = 0;
  // The keys each confirmed add inserted, by its revision.
  std::map<std::int64_t, std::vector<std::string>> added_by_revision_;
};

class Store {
 public:
  using Entry = std::pair<std::string, Json>;
  // Forms the stored row of an incoming add element, or nothing to skip it.
  using RowMaker = std::function<std::optional<Json>(Json const& incoming)>;

  explicit Store(std::filesystem::path data_file) : data_file_(std::move(data_file)) {}

  // Replaces the collection from the data file; reports nothing, never fails.
  void load_items();

  // Each change below takes the collection lock itself and answers once a save
  // holding the change is durable; saves running at the same time are shared.
  // When a save fails, every change not yet on disk is taken back and each
  // request waiting for it raises.

  struct Added {
    std::int64_t added;
    size_t total;
    std::int64_t revision;
  };
  // Inserts the formed rows of `incoming` whose keys are new (after removing
  // every row when `replace_all`), saves, and counts a revision. When `make`
  // raises, the rows inserted before stay, unsaved, and it raises on.
  Added add_rows(Json const& incoming, bool replace_all, RowMaker const& make);
  // Removes the rows of `keys`, saves, and answers how many went.
  std::int64_t erase(std::unordered_set<std::string> const& keys);
  void clear();

  // Saves the collection as it stands (sharing a save that starts meanwhile).
  void save_items();

  // Write-backs of one long request: changes rows as it goes, then saves them
  // together. Its save raises when a failed save took any of them back.
  class WriteBack {
   public:
    explicit WriteBack(Store& store);
    // Runs `change` on the row of `key` under the lock; false when it has gone.
    bool update_row(std::string const& key, std::function<void(Json&)> const& change);
    void save();

   private:
    Store& store_;
    std::uint64_t undone_at_start_;
  };

  // How many distinct keys of `keys` name a row.
  [[nodiscard]] size_t count_present(std::vector<std::string> const& keys) const;
  // Copies of the rows of `keys` that exist, in the order of `keys`.
  [[nodiscard]] std::vector<Entry> copy_rows(std::vector<std::string> const& keys) const;
  // Copies of the rows, in collection order, whose platform member as
  // lower-cased text is `platform` and for which `keep` holds. Only the texts
  // are copied under the lock; `keep` runs on the parsed copies after.
  [[nodiscard]] std::vector<Entry> copy_rows_if(std::string_view platform,
                                                std::function<bool(Json const& row)> const& keep) const;
  // What a reader sees beside the rows, taken at the same moment.
  struct Counters {
    std::int64_t revision;
    // The revision counter when rows were last removed (-1: never since start).
    std::int64_t removed_at;
  };
  // Runs `read` on the collection under the lock; reading marks no row as changed.
  void read(std::function<void(ItemMap const& items, Counters counters)> const& read) const;

  // The number of rows and the revision counter, readable without the lock.
  [[nodiscard]] size_t item_count() const { return item_count_.load(std::memory_order_relaxed); }
  [[nodiscard]] std::int64_t revision() const { return revision_.load(); }

  [[nodiscard]] std::filesystem::path const& data_file() const { return data_file_; }

 private:
  struct Ticket;
  // Waits, with `lock` held, for a save that starts after this call.
  void save_locked(std::unique_lock<std::mutex>& lock);
  void run_save(std::unique_lock<std::mutex>& lock);
  void note_size() { item_count_.store(items_.size(), std::memory_order_relaxed); }
  // Rows were removed: adds before now can no longer be followed one by one.
  void note_removal() {
    removed_at_ = revision_;
    items_.forget_added_through(removed_at_);
  }

  std::filesystem::path data_file_;
  // Guards everything below; not re-entrant.
  mutable std::mutex lock_;
  ItemMap items_;
  std::atomic<size_t> item_count_{0};
  // Successful add requests since start; never stored.
  std::atomic<std::int64_t> revision_{0};
  std::int64_t removed_at_ = -1;
  // Saves asked for, and the requests waiting for theirs.
  std::uint64_t saves_asked_ = 0;
  std::vector<Ticket*> waiting_;
  bool saving_ = false;
  std::condition_variable save_ended_;
  // Saves that failed and took changes back.
  std::uint64_t undone_ = 0;
  std::string last_failure_;
  // Set when the file at start could not be read; its bytes are moved aside
  // before the first save replaces it.
  bool keep_unreadable_ = false;
};

// The data file's text for `items`: a JSON array, two-space indent, members
// in order, non-ASCII unescaped, no final line break.
[[nodiscard]] std::string format_items(ItemMap const& items);

}  // namespace plumora::collection
