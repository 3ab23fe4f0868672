#include "pinterest/reanalysis.h"

#include "collection/store.h"
#include "common/text.h"
#include "common/values.h"
#include "pinterest/constants.h"
#include "pinterest/hybrid_probe.h"
#include "pinterest/pin_link.h"
#include "tasks/progress.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace plumora::pinterest {

using tasks::Progress;
using tasks::STAGE_ANALYSING;

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool is_pinterest_row(Json const& row) {
  Json const* platform = member(row, "platform");
  return platform != nullptr && *platform == "pinterest";
}

bool seconds_within(std::int64_t newest, std::int64_t captured, std::int64_t window) {
  std::int64_t age = 0;
  return !__builtin_sub_overflow(newest, captured, &age) && age <= window;
}

// The record's value, else the snapshot's (null when it has none).
Json record_or_snapshot(Json const& record, Json const& snapshot, std::string_view key) {
  // Only the record's value has to pass is_absent; the snapshot's is copied as it stands. An
  // absent address in the probe's record therefore keeps what the row copy held.
  if (Json const* value = member(record, key); !is_absent(value)) return *value;
  if (Json const* value = member(snapshot, key)) return *value;
  return nullptr;
}

Json const* first_present(std::initializer_list<Json const*> values) {
  for (Json const* value : values) {
    if (!is_absent(value)) return value;
  }
  return nullptr;
}

// The fields a captured page re-analysis writes into one row. All are
// computed before any is written, so a row is either written whole or, when
// a size does not convert, left as it was.
Json page_write_back(Json const& record, Json const& snapshot, Json const& diagnostic) {
  Json fields = Json::object();
  for (auto const* key : {"media_type", "media_url", "download_url", "thumbnail"}) {
    fields[key] = record_or_snapshot(record, snapshot, key);
  }
  for (auto const* key : {"width", "height"}) {
    Json const* value = first_present({member(record, key), member(snapshot, key)});
    fields[key] = value == nullptr ? 0 : as_whole(*value);
  }
  Json const* quality = first_present({member(record, "quality"), member(snapshot, "quality")});
  fields["quality"] = quality == nullptr ? std::string(BEST_AVAILABLE) : as_text(*quality);
  Json const* title = first_present({member(record, "title"), member(snapshot, "title")});
  fields["title"] = title == nullptr ? std::string(DEFAULT_TITLE) : as_text(*title);
  Json const* source = first_present({member(record, "analysis_source"), member(diagnostic, "source")});
  fields["analysis_source"] = source == nullptr ? Json("") : *source;
  return fields;
}

void merge_into(Json& row, Json const& fields) {
  for (auto const& [key, value] : fields.items()) row[key] = value;
}

// A probe's whole record into a row, except that an empty media address
// never erases a stored one: the extractor may answer for a Pin without any
// address, and the row would then have nothing left to download.
void merge_resolved(Json& row, Json const& record) {
  for (auto const& [key, value] : record.items()) {
    bool const address = key == "media_url" || key == "download_url" || key == "thumbnail";
    if (address && value == "" && row.contains(key)) continue;
    row[key] = value;
  }
}

// The entries point into the vector given to pin_groups, which must neither change nor go away
// while the groups are in use.
struct PinGroup {
  std::string link;
  std::vector<ScopedEntry const*> entries;
};

// Groups keep the order in which their links first appear, so several rows of one Pin cost one
// probe. Rows without a "/pin/" address join no group and so are missing from the reply's counts.
std::vector<PinGroup> pin_groups(std::vector<ScopedEntry> const& rows) {
  std::vector<PinGroup> groups;
  std::unordered_map<std::string, size_t> by_link;
  for (ScopedEntry const& entry : rows) {
    std::string const post_url = strip_spaces(text_or(entry.second, "post_url", ""));
    if (post_url.empty() || !contains(post_url, "/pin/")) continue;
    std::string link = normalize_pinterest_url(post_url);
    // emplace leaves an existing entry alone, so `it` gives the group's index either way: links A,
    // B, A give indexes 0, 1, 0. An index stays valid when `groups` grows; a pointer would not.
    auto const [it, added] = by_link.emplace(link, groups.size());
    if (added) groups.push_back({std::move(link), {}});
    groups[it->second].entries.push_back(&entry);
  }
  return groups;
}

// Before the Pin `at` (from 0) of `count`: false once cancelled.
bool next_pin(Progress& progress, size_t at, size_t count, std::string label) {
  if (progress.cancelled()) return false;
  progress.set_item(static_cast<std::int64_t>(at + 1), static_cast<std::int64_t>(count));
  progress.set_label(std::move(label));
  return true;
}

void count_kind(PinCounts& counts, Json const& record) {
  ++(record.value("media_type", "") == "video" ? counts.videos : counts.images);
}

}  // namespace

std::string normalize_pinterest_context_url(std::string_view link) {
  std::string const url = replace_all(strip_spaces(link), PINTEREST_REGIONAL_PREFIX, PINTEREST_MAIN_PREFIX);
  return url.substr(0, url.find('#'));
}

// A Pin link selects rows by post_id, or all rows when none match. Any other link selects rows by
// source page, or, when none match, the rows captured close to the newest one. An empty link
// selects all rows.
std::vector<ScopedEntry> captured_pinterest_rows_for_context(collection::Store& store, std::string_view link) {
  std::string const context = normalize_pinterest_context_url(link);
  std::vector<ScopedEntry> rows = store.copy_rows_if("pinterest", [](Json const&) { return true; });
  if (context.empty()) return rows;
  auto const select = [&](auto&& keep) {
    std::vector<ScopedEntry> kept;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(kept), keep);
    return kept;
  };
  if (contains(context, "/pin/")) {
    std::string const pin_id = pin_id_in_link(context);
    // Without the test for an empty id, a link that names no Pin would match the rows that have no
    // post_id.
    auto same_pin =
        select([&](ScopedEntry const& e) { return !pin_id.empty() && text_or(e.second, "post_id", "") == pin_id; });
    return same_pin.empty() ? rows : same_pin;
  }
  auto same_page = select([&](ScopedEntry const& e) {
    return normalize_pinterest_context_url(text_or(e.second, "source_page_url", "")) == context;
  });
  if (!same_page.empty() || rows.empty()) return same_page;
  std::int64_t newest = whole_or(rows.front().second, "captured_at", 0);
  for (ScopedEntry const& e : rows) newest = std::max(newest, whole_or(e.second, "captured_at", 0));
  // With a newest time of 5000 and a window of w seconds, a row of 5000 - w stays and one of 4999
  // - w goes.
  return select([&](ScopedEntry const& e) {
    return seconds_within(newest, whole_or(e.second, "captured_at", 0), RECENT_CAPTURE_SECONDS);
  });
}

KeyFilter key_filter(Json const* keys) {
  if (is_absent(keys)) return std::nullopt;
  // From here on the filter is set even if it stays empty. An empty set makes the callers drop
  // every row, whereas nullopt makes them keep all.
  std::unordered_set<std::string> set;
  if (keys->is_array()) {
    for (Json const& key : *keys) {
      if (key.is_string()) set.insert(key.get<std::string>());
    }
  }
  return set;
}

std::vector<std::string> key_list(Json const* keys) {
  std::vector<std::string> list;
  if (keys == nullptr || !keys->is_array()) return list;
  for (Json const& key : *keys) {
    if (key.is_string()) list.push_back(key.get<std::string>());
  }
  return list;
}

ContextProfile profile_context(collection::Store& store, std::string_view url) {
  std::string const context = normalize_pinterest_context_url(url);
  std::vector<ScopedEntry> const rows = captured_pinterest_rows_for_context(store, context);
  std::unordered_set<std::string> pins;
  std::int64_t images = 0;
  std::int64_t videos = 0;
  std::int64_t pending = 0;
  for (auto const& [key, row] : rows) {
    std::string identity = text_or(row, "post_url", "");
    if (identity.empty()) identity = text_or(row, "post_id", "");
    pins.insert(identity.empty() ? key : identity);
    Json const* kind = member(row, "media_type");
    if (kind == nullptr) continue;
    images += *kind == "image";
    videos += *kind == "video";
    pending += *kind == "pending";
  }
  return {context, rows.size(), pins.size(), images, videos, pending};
}

PageAnalysis analyze_captured_page(collection::Store& store, platform::Extractor& extractor, std::string_view url,
                                   KeyFilter const& keys, Progress& progress) {
  std::string const context = normalize_pinterest_context_url(url);
  std::vector<ScopedEntry> rows = captured_pinterest_rows_for_context(store, context);
  if (keys) std::erase_if(rows, [&](ScopedEntry const& e) { return !keys->contains(e.first); });
  std::vector<PinGroup> const groups = pin_groups(rows);
  PageAnalysis analysis{context, groups.size(), {}};
  auto const fail = [&](std::string const& link, ItemFailure failure) {
    analysis.counts.errors.emplace_back(link, std::move(failure));
  };
  collection::Store::WriteBack writes(store);
  progress.set_stage(STAGE_ANALYSING);
  for (size_t at = 0; at < groups.size(); ++at) {
    PinGroup const& group = groups[at];
    if (!next_pin(progress, at, groups.size(), group.link)) {
      fail(group.link, tasks::cancelled_item());
      continue;
    }
    HybridResult probed;
    try {
      probed = pinterest_hybrid_probe(extractor, group.link, progress);
    } catch (std::exception const& error) {
      fail(group.link, tasks::item_failure_of(error));
      continue;
    }
    ++analysis.counts.analyzed;
    count_kind(analysis.counts, probed.record);
    try {
      for (ScopedEntry const* entry : group.entries) {
        Json const fields = page_write_back(probed.record, entry->second, probed.diagnostic);
        (void)writes.update_row(entry->first, [&](Json& row) { merge_into(row, fields); });
      }
    } catch (std::exception const& error) {
      fail(group.link, tasks::item_failure_of(error));
    }
  }
  writes.save();
  return analysis;
}

DeepAnalysis deep_analysis(collection::Store& store, platform::Extractor& extractor,
                           std::vector<std::string> const& keys, Progress& progress) {
  std::vector<ScopedEntry> copies = store.copy_rows(keys);
  collection::Store::WriteBack writes(store);
  DeepAnalysis analysis;
  std::erase_if(copies, [](ScopedEntry const& entry) { return !is_pinterest_row(entry.second); });
  progress.set_stage(STAGE_ANALYSING);
  for (size_t at = 0; at < copies.size(); ++at) {
    auto const& [key, row] = copies[at];
    if (!next_pin(progress, at, copies.size(), text_or(row, "post_url", ""))) {
      analysis.errors.emplace_back(key, tasks::cancelled_item());
      continue;
    }
    try {
      HybridResult const probed = pinterest_hybrid_probe(extractor, text_or(row, "post_url", ""), progress);
      (void)writes.update_row(key, [&](Json& current) { merge_resolved(current, probed.record); });
      ++analysis.updated;
    } catch (std::exception const& error) {
      analysis.errors.emplace_back(key, tasks::item_failure_of(error));
    }
  }
  writes.save();
  return analysis;
}

ProbeResult probe_pinterest_row(platform::Extractor& extractor, ScopedEntry const& entry, Progress& progress) {
  try {
    HybridResult probed = pinterest_hybrid_probe(extractor, text_or(entry.second, "post_url", ""), progress);
    return {entry.first, std::move(probed.record), {}};
  } catch (std::exception const& error) {
    return {entry.first, std::nullopt, tasks::item_failure_of(error)};
  }
}

namespace {

// Runs probe_pinterest_row over `entries` on at most CLASSIFICATION_WORKERS
// threads and hands each result to `take` on the calling thread, in the
// order the probes end. Returns once every probe has ended; once `progress`
// is cancelled, the rows not yet started are not probed.
template <typename Take>
void probe_in_pool(platform::Extractor& extractor, std::vector<ScopedEntry> const& entries, Progress& progress,
                   Take&& take) {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<ProbeResult> done;
  std::atomic<size_t> next{0};
  std::vector<std::jthread> workers;
  for (size_t i = 0; i < std::min(CLASSIFICATION_WORKERS, entries.size()); ++i) {
    workers.emplace_back([&] {
      for (size_t at = next++; at < entries.size(); at = next++) {
        ProbeResult result = progress.cancelled()
                                 ? ProbeResult{entries[at].first, std::nullopt, tasks::cancelled_item()}
                                 : probe_pinterest_row(extractor, entries[at], progress);
        std::lock_guard lock(mutex);
        done.push_back(std::move(result));
        ready.notify_one();
      }
    });
  }
  for (size_t taken = 0; taken < entries.size(); ++taken) {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return !done.empty(); });
    ProbeResult result = std::move(done.front());
    done.pop_front();
    lock.unlock();
    progress.set_item(static_cast<std::int64_t>(taken + 1), static_cast<std::int64_t>(entries.size()));
    take(result);
  }
}

}  // namespace

PinCounts classify_captured_pins(collection::Store& store, platform::Extractor& extractor, std::string_view mode,
                                 KeyFilter const& keys, Progress& progress) {
  bool const only_pending = mode == "pending";
  std::vector<ScopedEntry> selected = store.copy_rows_if("pinterest", [&](Json const& row) {
    if (!is_pinterest_row(row)) return false;
    Json const* kind = member(row, "media_type");
    return !only_pending || (kind != nullptr && *kind == "pending");
  });
  if (keys) std::erase_if(selected, [&](ScopedEntry const& e) { return !keys->contains(e.first); });
  PinCounts counts;
  if (selected.empty()) return counts;
  collection::Store::WriteBack writes(store);
  progress.set_stage(STAGE_ANALYSING);
  probe_in_pool(extractor, selected, progress, [&](ProbeResult const& result) {
    if (!result.record) {
      counts.errors.emplace_back(result.key, result.failure.value_or(ItemFailure{}));
      return;
    }
    Json const& record = *result.record;
    (void)writes.update_row(result.key, [&](Json& row) {
      merge_resolved(row, record);
      Json const* quality = member(record, "quality");
      row["quality"] = is_absent(quality) ? Json(std::string(BEST_AVAILABLE)) : *quality;
    });
    ++counts.analyzed;
    count_kind(counts, record);
  });
  writes.save();
  return counts;
}

}  // namespace plumora::pinterest
