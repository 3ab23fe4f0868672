#pragma once
// Captured Pinterest media through the media extractor, from the Pin's page.
#include "common/json.h"

#include <filesystem>

namespace plumora::platform {
class Extractor;
}  // namespace plumora::platform

namespace plumora::tasks {
class Progress;
}  // namespace plumora::tasks

namespace plumora::download {

// Downloads the Pin of `item` (a copy of a captured item) below
// `<output_root>/pinterest/`, reporting to `progress`, and returns the
// file's resolved path. Raises a Failure with the user message, the
// extractor's text or the system's text; Cancelled once cancelled.
[[nodiscard]] std::filesystem::path download_pinterest_media(Json const& item, std::filesystem::path const& output_root,
                                                             platform::Extractor& extractor, tasks::Progress& progress);

}  // namespace plumora::download
