#pragma once
// Re-analysis of captured Pins: counting by page context, per-Pin
// re-analysis of a context, deep analysis by key and classification. Each
// copies rows under the lock, probes without it, and writes results back
// under it row by row, skipping rows that have gone meanwhile.
#include "common/item_failure.h"
#include "common/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace plumora::platform {
class Extractor;
}  // namespace plumora::platform

namespace plumora::tasks {
class Progress;
}  // namespace plumora::tasks

namespace plumora::collection {
class Store;
}  // namespace plumora::collection

namespace plumora::pinterest {

using ScopedEntry = std::pair<std::string, Json>;  // item key, copy of the row

// Trimmed, the Brazilian host moved to the main one, fragment cut.
[[nodiscard]] std::string normalize_pinterest_context_url(std::string_view link);

// The captured Pinterest rows that belong to `context`, in collection order.
// Raises when a stored capture time is no whole number.
[[nodiscard]] std::vector<ScopedEntry> captured_pinterest_rows_for_context(collection::Store& store,
                                                                           std::string_view context = {});

// The keys a request's `keys` names, as a filter: none when it is absent;
// else the texts of its list (anything that is no list names no key).
using KeyFilter = std::optional<std::unordered_set<std::string>>;
[[nodiscard]] KeyFilter key_filter(Json const* keys);

// The keys a request's `keys` lists, in order and with repeats.
[[nodiscard]] std::vector<std::string> key_list(Json const* keys);

struct ContextProfile {
  std::string url;
  std::size_t captured = 0;
  std::size_t unique_pins = 0;
  std::int64_t images = 0;
  std::int64_t videos = 0;
  std::int64_t pending = 0;
};

// A Pin or row that could not be analysed: its link or key, and why.
using PinFailure = std::pair<std::string, ItemFailure>;

struct PinCounts {
  std::int64_t analyzed = 0;
  std::int64_t videos = 0;
  std::int64_t images = 0;
  std::vector<PinFailure> errors;
};

struct PageAnalysis {
  std::string context_url;
  std::size_t pins_found = 0;
  PinCounts counts;  // its errors name each Pin by link
};

struct DeepAnalysis {
  std::int64_t updated = 0;
  std::vector<PinFailure> errors;  // by key
};

// What each endpoint finds. The Pin lists report which Pin of how many is
// probed; once `progress` is cancelled they stop before the next Pin and
// list each Pin not probed as cancelled. Classification errors name rows by key.
[[nodiscard]] ContextProfile profile_context(collection::Store& store, std::string_view url);
[[nodiscard]] PageAnalysis analyze_captured_page(collection::Store& store, platform::Extractor& extractor,
                                                 std::string_view url, KeyFilter const& keys,
                                                 tasks::Progress& progress);
[[nodiscard]] DeepAnalysis deep_analysis(collection::Store& store, platform::Extractor& extractor,
                                         std::vector<std::string> const& keys, tasks::Progress& progress);
[[nodiscard]] PinCounts classify_captured_pins(collection::Store& store, platform::Extractor& extractor,
                                               std::string_view mode, KeyFilter const& keys, tasks::Progress& progress);

struct ProbeResult {
  std::string key;
  std::optional<Json> record;
  std::optional<ItemFailure> failure;  // set when there is no record
};

// The classification worker's probe of one row copy; never raises. A cancel
// of `progress` during it is its error.
[[nodiscard]] ProbeResult probe_pinterest_row(platform::Extractor& extractor, ScopedEntry const& entry,
                                              tasks::Progress& progress);

}  // namespace plumora::pinterest
