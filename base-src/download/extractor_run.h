#pragma once
// An extractor download followed and stoppable through a Progress, leaving
// nothing half-written behind when it fails or is cancelled.
#include "common/json.h"

#include <filesystem>
#include <string>

namespace plumora::platform {
class Extractor;
}  // namespace plumora::platform

namespace plumora::tasks {
class Progress;
}  // namespace plumora::tasks

namespace plumora::download {

// Downloads `url` with `options` into `folder` (where the options' output
// template points). Bytes, title and stages go to `progress`; its cancel
// stops the transfer and any FFmpeg child. When the download fails, the
// files it left in `folder` (partial files, fragments, unmerged formats) are
// removed; files that were there before are kept. Raises Cancelled once
// cancelled, else the extractor's failure.
void run_extractor_download(platform::Extractor& extractor, std::string const& url, Json const& options,
                            std::filesystem::path const& folder, tasks::Progress& progress);

}  // namespace plumora::download
