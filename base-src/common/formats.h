#pragma once
// Choosing among the media extractor's formats of one piece of media.
#include "common/json.h"

#include <vector>

namespace plumora {

// The earliest of `formats` with the greatest height, then width, then bit
// rate (tbr), then size (filesize, else filesize_approx); an absent member
// counts as 0 and NaN never wins. nullptr when there are none. Raises when a
// member does not convert.
[[nodiscard]] Json const* best_format(std::vector<Json const*> const& formats);

}  // namespace plumora
