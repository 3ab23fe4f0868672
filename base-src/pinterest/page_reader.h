#pragma once
// Reading a Pin page: its meta tags, its embedded JSON documents, and the
// choice of its video or its best image. Everything after the page request.
#include "common/json.h"

#include <simdjson.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace plumora::pinterest {

// The working record of the image search; `area` is width × height.
struct ImageCandidate {
  std::string url;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t area = 0;
};

// The content of the page's first meta tag for `name` (property or name,
// matched literally in any letter case), references decoded; empty when none.
[[nodiscard]] std::string pinterest_meta_value(std::string_view page, std::string_view name);

// The best Pinterest CDN image in one embedded document, read whole; the
// empty candidate when none qualifies.
[[nodiscard]] ImageCandidate pinterest_find_best_image_in_json(simdjson::dom::element document);

// The preferred direct video URL in one embedded document, read whole;
// empty when none.
[[nodiscard]] std::string pinterest_find_direct_video_in_json(simdjson::dom::element document);

// The resolved media record of the Pin page `body` found at `page_url` (the
// address the redirects ended at, which gives the Pin id). Only the Pin's
// own data counts: where embedded documents name it, what hangs under it;
// elsewhere only documents that hold no other Pin. Raises a Failure when the
// address is not a Pin's, or the page holds neither a video nor an image.
[[nodiscard]] Json read_pinterest_page(std::string_view body, std::string_view page_url);

}  // namespace plumora::pinterest
