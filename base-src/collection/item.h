#pragma once
// The captured item: one media file found by the capture extension.
#include "common/json.h"

#include <cstdint>
#include <string>

namespace plumora::collection {

// The captured item formed from an incoming row of /api/add, with the fifteen
// members in order. Raises when a whole-number member does not convert.
[[nodiscard]] Json form_item(Json const& incoming, std::int64_t captured_at);

// `platform:post_id:slide:digest` of a stored or formed row.
[[nodiscard]] std::string item_key(Json const& row);

}  // namespace plumora::collection
