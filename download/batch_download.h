#pragma once
// Downloading selected captured items into <output root>/<platform>/<kind>/.
#include "common/item_failure.h"
#include "common/json.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumora::platform {
class Extractor;
}  // namespace plumora::platform

namespace plumora::tasks {
class Progress;
}  // namespace plumora::tasks

namespace plumora::download {

// How one item of a batch ended, in the order the items were given.
struct ItemResult {
  std::string_view outcome;                   // "done", "exists", "failed" or "cancelled"
  std::optional<std::filesystem::path> file;  // saved, or found there already
  std::uintmax_t size = 0;                    // of the saved file
  std::optional<ItemFailure> failure;         // why it failed or was cancelled
};

// Told of each item's result as the item ends: its index and result.
using ItemEnded = std::function<void(std::size_t, ItemResult const&)>;

// Handles `items` (copies of captured items) one after the other through one
// HTTP session, one result per item; a failed item does not stop the batch.
// Once `progress` is cancelled the batch stops: the item in hand and every
// later one end cancelled. A file appears under its
// final name only once its whole body arrived.
[[nodiscard]] std::vector<ItemResult> download_batch(std::vector<Json> const& items,
                                                     std::filesystem::path const& output_root, bool overwrite,
                                                     platform::Extractor& extractor, tasks::Progress& progress,
                                                     ItemEnded const& item_ended = {});

}  // namespace plumora::download
