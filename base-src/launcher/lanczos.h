#pragma once
// Lanczos-3 resampling of RGBA images. GdkPixbuf has no Lanczos filter (its
// HYPER mode is a deprecated hyperbolic filter), so the launcher has its own.
#include "platform/desktop.h"

namespace plumora::launcher {

// `source` resampled to `width` × `height` (both at least 1). Colour is
// weighted by alpha, so fully transparent pixels lend no colour to their
// neighbours.
[[nodiscard]] platform::RgbaImage resize_lanczos(platform::RgbaImage const& source, int width, int height);

}  // namespace plumora::launcher
