#pragma once
// Lanczos-3 resampling of RGBA images. GdkPixbuf has no Lanczos filter (its
// HYPER mode is a deprecated hyperbolic filter), so the launcher has its own.
#include "platform/desktop.h"

// `source` resampled to `width` × `height` (both at least 1). Colour is
// weighted by alpha, so fully transparent pixels lend no colour to their
// neighbours.
[[nodiscard]] RgbaImage resize_lanczos(RgbaImage const& source, int width, int height);
