#pragma once
// Plain Portuguese reasons for the common ways one media item fails (a site
// that refuses, a lost connection, a full disk), read from the English text
// that libcurl, yt-dlp or the system gave.
#include "common/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace plumora {

// The reason for `technical`, or nothing when the failure is not a common one.
[[nodiscard]] std::optional<std::string> failure_reason(std::string_view technical);

// Sets `error` of a per-item failure entry to the reason, keeping the text it
// came from as `technical`; an uncommon failure keeps its own text as `error`.
void put_failure(Json& entry, std::string const& technical);

}  // namespace plumora
