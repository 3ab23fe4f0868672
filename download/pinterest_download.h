#pragma once
// Captured Pinterest media through the media extractor, from the Pin's page.
#include "common/json.h"

#include <filesystem>

namespace plumora::platform {
class Extractor;
}  // namespace plumora::platform

namespace plumora::download {

// Downloads the Pin of `item` (a copy of a captured item) below
// `<output_root>/pinterest/` and returns the file's resolved path. Raises a
// Failure with the user message, the extractor's text or the system's text.
[[nodiscard]] std::filesystem::path download_pinterest_media(Json const& item, std::filesystem::path const& output_root,
                                                             platform::Extractor& extractor);

}  // namespace plumora::download
