// The Lanczos-3 resampler: sizes, flat areas, alpha weighting, edges.
#include "launcher/lanczos.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace plumora::launcher {

namespace {

platform::RgbaImage filled(int width, int height, std::array<std::uint8_t, 4> rgba) {
  platform::RgbaImage image{width, height, {}};
  for (int i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), rgba.begin(), rgba.end());
  return image;
}

std::array<std::uint8_t, 4> pixel(platform::RgbaImage const& image, int x, int y) {
  auto const* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(Lanczos, GivesTheAskedSizeAndKeepsAFlatColourExact) {
  struct Case {
    int from_width, from_height, to_width, to_height;
  } const cases[] = {{935, 199, 390, 83}, {1170, 315, 390, 105}, {7, 3, 2, 1}, {10, 10, 1, 1}, {3, 3, 9, 9}};
  for (Case const& c : cases) {
    platform::RgbaImage const out =
        resize_lanczos(filled(c.from_width, c.from_height, {200, 30, 90, 255}), c.to_width, c.to_height);
    ASSERT_EQ(out.width, c.to_width);
    ASSERT_EQ(out.height, c.to_height);
    ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(c.to_width) * c.to_height * 4);
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        ASSERT_EQ(pixel(out, x, y), (std::array<std::uint8_t, 4>{200, 30, 90, 255})) << x << "," << y;
      }
    }
  }
}

TEST(Lanczos, HalvingFineStripesGivesTheirMean) {
  // Columns alternating 0 and 200: too fine to survive halving, so every
  // output pixel is close to their mean, not one of the two.
  platform::RgbaImage stripes{64, 4, {}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 64; ++x) {
      std::uint8_t const v = x % 2 == 0 ? 0 : 200;
      stripes.pixels.insert(stripes.pixels.end(), {v, v, v, 255});
    }
  }
  platform::RgbaImage const out = resize_lanczos(stripes, 32, 2);
  for (int x = 2; x < 30; ++x) EXPECT_NEAR(pixel(out, x, 1)[0], 100, 3) << x;
}

TEST(Lanczos, TransparentPixelsLendNoColour) {
  // Opaque blue on the left, fully transparent red on the right: the red
  // must not tint the blue where they meet.
  platform::RgbaImage image{40, 4, {}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 40; ++x) {
      if (x < 20) {
        image.pixels.insert(image.pixels.end(), {0, 0, 255, 255});
      } else {
        image.pixels.insert(image.pixels.end(), {255, 0, 0, 0});
      }
    }
  }
  platform::RgbaImage const out = resize_lanczos(image, 10, 1);
  for (int x = 0; x < 10; ++x) {
    auto const p = pixel(out, x, 0);
    if (p[3] == 0) continue;
    EXPECT_EQ(p[0], 0) << x;
    EXPECT_EQ(p[2], 255) << x;
  }
  EXPECT_EQ(pixel(out, 0, 0)[3], 255);
  EXPECT_EQ(pixel(out, 9, 0)[3], 0);
}

TEST(Lanczos, StepKeepsItsPlaceAndItsRingingIsClampedNotWrapped) {
  // A black-to-white step shrunk by four. Lanczos undershoots beside the
  // step; a conversion that wrapped instead of clamping would show bright
  // pixels on the black side (and dark ones on the white side).
  platform::RgbaImage step{80, 1, {}};
  for (int x = 0; x < 80; ++x) {
    std::uint8_t const v = x < 40 ? 0 : 255;
    step.pixels.insert(step.pixels.end(), {v, v, v, 255});
  }
  platform::RgbaImage const out = resize_lanczos(step, 20, 1);
  for (int x = 0; x < 10; ++x) EXPECT_LT(pixel(out, x, 0)[0], 128) << x;
  for (int x = 10; x < 20; ++x) EXPECT_GT(pixel(out, x, 0)[0], 127) << x;
  for (int x = 0; x < 8; ++x) EXPECT_LT(pixel(out, x, 0)[0], 16) << x;
  for (int x = 12; x < 20; ++x) EXPECT_GT(pixel(out, x, 0)[0], 239) << x;
  // The step sits midway: the two pixels beside it mirror each other.
  EXPECT_NEAR(pixel(out, 9, 0)[0] + pixel(out, 10, 0)[0], 255, 2);
}

}  // namespace

}  // namespace plumora::launcher
