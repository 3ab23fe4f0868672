#pragma once
// The hybrid Pinterest probe: the media extractor first, the Pin page second.
#include "common/json.h"

#include <string>
#include <string_view>

namespace plumora::platform {
class Extractor;
}  // namespace plumora::platform

namespace plumora::tasks {
class Progress;
}  // namespace plumora::tasks

namespace plumora::pinterest {

// Trimmed, query and fragment cut, the Brazilian host moved to the main one,
// exactly one trailing slash; empty stays empty.
[[nodiscard]] std::string normalize_pinterest_url(std::string_view link);

// The extractor's metadata of `url`, nothing downloaded. Raises a Failure
// with the extractor's own message; once `progress` is cancelled the
// extractor stops at its next request, and Cancelled is raised.
[[nodiscard]] Json extractor_probe(platform::Extractor& extractor, std::string const& url, tasks::Progress& progress);

// The resolved media record of the metadata's best video format, or of its
// image, without `analysis_source`. Raises when a size or rate is no number.
[[nodiscard]] Json best_from_extractor(Json const& info);

struct HybridResult {
  Json record;      // the resolved media record
  Json diagnostic;  // yt_dlp_error, html_error, source
};

// Resolves `url` as given. When both strategies fail, raises a TracedFailure
// "yt-dlp: <extractor's message> | HTML Pinterest: <page probe's message>".
// A cancel of `progress` during the extractor's call raises Cancelled, and
// the page is not probed.
[[nodiscard]] HybridResult pinterest_hybrid_probe(platform::Extractor& extractor, std::string const& url,
                                                  tasks::Progress& progress);

}  // namespace plumora::pinterest
