#pragma once
// Downloading selected captured items into <output root>/<platform>/<kind>/.
#include "common/json.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace plumora::platform {
class Extractor;
}  // namespace plumora::platform

namespace plumora::tasks {
class Progress;
}  // namespace plumora::tasks

namespace plumora::download {

struct BatchOutcome {
  std::int64_t success = 0;
  std::int64_t skipped = 0;
  Json files = Json::array();   // {post_id, path, size} per saved item
  Json errors = Json::array();  // {post_id, slide, error} per failed item
};

// Handles `items` (copies of captured items) one after the other through one
// HTTP session; a failed item becomes an error entry and the batch goes on.
// Once `progress` is cancelled the batch stops: the item in hand and every
// later one become "Operação cancelada." errors. A file appears under its
// final name only once its whole body arrived.
[[nodiscard]] BatchOutcome download_batch(std::vector<Json> const& items, std::filesystem::path const& output_root,
                                          bool overwrite, platform::Extractor& extractor, tasks::Progress& progress);

}  // namespace plumora::download
