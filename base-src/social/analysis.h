#pragma once
// Analysis of a pasted link: the extractor's metadata and its summary.
#include "common/json.h"

#include <string>

namespace plumora::platform {
class Extractor;
}  // namespace plumora::platform

namespace plumora::tasks {
class Progress;
}  // namespace plumora::tasks

namespace plumora::social {

// The extractor's metadata of `url` (a normalised link), nothing downloaded.
// A list whose entries hold exactly one record gives that record. Raises a
// Failure with the extractor's text, or when the result is no record; once
// `progress` is cancelled the extractor stops at its next request, and
// Cancelled is raised.
[[nodiscard]] Json probe_social_media(platform::Extractor& extractor, std::string const& url,
                                      tasks::Progress& progress);

// The format summary of extractor metadata: kind, title, author, best video
// dimensions and size, and the heights on offer. Raises a Failure when a
// number that is read does not convert.
[[nodiscard]] Json summarize_formats(Json const& info);

}  // namespace plumora::social
