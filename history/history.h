#pragma once
// The history of finished downloads: one JSON object a line in a file that
// only grows by durable appends while the service runs. Lines are kept as
// text and parsed only when a page of them is read, so that a long history
// costs little at start.
#include "common/json.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumora::history {

// Entries beyond this many, the oldest, are dropped at start.
inline constexpr std::size_t MAX_ENTRIES = 20000;

// Outcomes of one download.
inline constexpr std::string_view OUTCOME_DONE = "done";
inline constexpr std::string_view OUTCOME_EXISTS = "exists";
inline constexpr std::string_view OUTCOME_FAILED = "failed";
inline constexpr std::string_view OUTCOME_CANCELLED = "cancelled";

// What was downloaded, for retrying it: a pasted link, one entry of a list,
// a captured item of a batch, a captured Pin.
inline constexpr std::string_view KIND_LINK = "link";
inline constexpr std::string_view KIND_LIST_ENTRY = "list_entry";
inline constexpr std::string_view KIND_CAPTURE = "capture";
inline constexpr std::string_view KIND_PIN = "pin";

struct Record {
  std::string_view kind;
  std::string source;  // the link, or the captured item's post link
  std::string title;
  std::string site;
  std::string_view outcome;
  std::optional<std::filesystem::path> file;  // the saved file, when there is one
  std::string reason;                         // why it failed
  Json retry = Json::object();                // what a new attempt sends
};

struct Page {
  std::vector<Json> entries;  // newest first
  std::size_t total = 0;      // entries that match, in all
};

// The UTC time as "2027-01-03T21:30:00Z".
[[nodiscard]] std::string utc_time_text();

class History {
 public:
  // Reads `file` (missing: empty). A last line without its line end, as a
  // crash in the middle of an append leaves it, is dropped, and so are the
  // oldest lines beyond MAX_ENTRIES; the file is then rewritten without them
  // so that later appends start on a line of their own. Raises a Failure
  // when the file cannot be read or rewritten.
  void load(std::filesystem::path file);

  // Appends the record (with the time and the file's size) and flushes it to
  // the disk; false when it could not be written, which leaves the download
  // itself as it was.
  bool add(Record const& record);

  // `limit` entries from the `offset`-th newest, among those whose title,
  // file, site or link holds `query` (any case); all when `query` is empty.
  // Lines that do not parse are skipped.
  [[nodiscard]] Page page(std::size_t offset, std::size_t limit, std::string_view query = {}) const;

  // Empties the history and its file; the files it names stay.
  void clear();

  // Whether `path` (absolute) is a file the history names as saved, or that
  // file's folder, while the file exists.
  [[nodiscard]] bool names(std::filesystem::path const& path) const;

  [[nodiscard]] std::size_t size() const;

 private:
  mutable std::mutex lock_;
  std::filesystem::path file_;
  std::vector<std::string> lines_;  // oldest first, without line ends
};

}  // namespace plumora::history
