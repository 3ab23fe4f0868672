#pragma once
// Re-analysis of captured Pins: counting by page context, per-Pin
// re-analysis of a context, deep analysis by key and classification. Each
// copies rows under the lock, probes without it, and writes results back
// under it row by row, skipping rows that have gone meanwhile.
#include "common/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

struct Service;
class Extractor;
class Progress;
class Store;

using ScopedEntry = std::pair<std::string, Json>;  // item key, copy of the row

// Trimmed, the Brazilian host moved to the main one, fragment cut.
[[nodiscard]] std::string normalize_pinterest_context_url(std::string_view link);

// The captured Pinterest rows that belong to `context`, in collection order.
// Raises when a stored capture time is no whole number.
[[nodiscard]] std::vector<ScopedEntry> captured_pinterest_rows_for_context(Store& store,
                                                                           std::string_view context = {});

// The keys a request's `keys` names, as a filter: none when it is absent;
// else the texts of its list (anything that is no list names no key).
using KeyFilter = std::optional<std::unordered_set<std::string>>;
[[nodiscard]] KeyFilter key_filter(Json const* keys);

// The keys a request's `keys` lists, in order and with repeats.
[[nodiscard]] std::vector<std::string> key_list(Json const* keys);

// The reply members of each endpoint, `ok` aside. The Pin lists report
// which Pin of how many is probed; once `progress` is cancelled they stop
// before the next Pin and list each Pin not probed as "Operação cancelada.".
[[nodiscard]] Json pinterest_profile_context(Store& store, std::string_view url);
[[nodiscard]] Json pinterest_analyze_captured_page(Service& service, std::string_view url, KeyFilter const& keys,
                                                   Progress& progress);
[[nodiscard]] Json deep_analyze(Service& service, std::vector<std::string> const& keys, Progress& progress);
[[nodiscard]] Json classify_pinterest(Service& service, std::string_view mode, KeyFilter const& keys,
                                      Progress& progress);

struct ProbeResult {
  std::string key;
  std::optional<Json> record;
  std::string error;  // empty on success
};

// The classification worker's probe of one row copy; never raises.
[[nodiscard]] ProbeResult probe_pinterest_row(Extractor& extractor, ScopedEntry const& entry);
