#pragma once
// Downloading selected captured items into <output root>/<platform>/<kind>/.
#include "common/json.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace plumora::platform {
class Extractor;
}  // namespace plumora::platform

namespace plumora::download {

struct BatchOutcome {
  std::int64_t success = 0;
  std::int64_t skipped = 0;
  Json files = Json::array();   // {post_id, path, size} per saved item
  Json errors = Json::array();  // {post_id, slide, error} per failed item
};

// Handles `items` (copies of captured items) one after the other through one
// HTTP session; a failed item becomes an error entry and the batch goes on.
[[nodiscard]] BatchOutcome download_batch(std::vector<Json> const& items, std::filesystem::path const& output_root,
                                          bool overwrite, platform::Extractor& extractor);

}  // namespace plumora::download
