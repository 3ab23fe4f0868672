#include "launcher/lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plumora::launcher {

namespace {

constexpr double RADIUS = 3.0;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos(double x) {
  x = std::abs(x);
  return x < RADIUS ? sinc(x) * sinc(x / RADIUS) : 0.0;
}

// The source samples that make one target sample along an axis.
struct Taps {
  int first = 0;
  std::vector<double> weights;  // sum to 1
};

std::vector<Taps> axis_taps(int source, int target) {
  double const scale = static_cast<double>(source) / target;
  // Shrinking widens the kernel so that every source sample is heard.
  double const stretch = std::max(scale, 1.0);
  double const support = RADIUS * stretch;
  std::vector<Taps> all(target);
  for (int i = 0; i < target; ++i) {
    double const centre = (i + 0.5) * scale;
    int const first = std::max(static_cast<int>(std::floor(centre - support + 0.5)), 0);
    int const last = std::min(static_cast<int>(std::floor(centre + support + 0.5)), source);
    Taps& taps = all[i];
    taps.first = first;
    double total = 0.0;
    for (int j = first; j < last; ++j) {
      double const weight = lanczos((j + 0.5 - centre) / stretch);
      taps.weights.push_back(weight);
      total += weight;
    }
    if (total != 0.0) {
      for (double& weight : taps.weights) weight /= total;
    }
  }
  return all;
}

// Premultiplied samples, four per pixel.
using Plane = std::vector<double>;

std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); }

}  // namespace

platform::RgbaImage resize_lanczos(platform::RgbaImage const& source, int width, int height) {
  int const source_width = source.width;
  int const source_height = source.height;
  Plane premultiplied(source.pixels.size());
  for (std::size_t i = 0; i < source.pixels.size(); i += 4) {
    double const alpha = source.pixels[i + 3] / 255.0;
    for (int c = 0; c < 3; ++c) premultiplied[i + c] = source.pixels[i + c] * alpha;
    premultiplied[i + 3] = source.pixels[i + 3];
  }

  std::vector<Taps> const across = axis_taps(source_width, width);
  Plane rows(static_cast<std::size_t>(width) * source_height * 4, 0.0);
  for (int y = 0; y < source_height; ++y) {
    for (int x = 0; x < width; ++x) {
      double* out = &rows[(static_cast<std::size_t>(y) * width + x) * 4];
      Taps const& taps = across[x];
      for (std::size_t k = 0; k < taps.weights.size(); ++k) {
        double const* in = &premultiplied[(static_cast<std::size_t>(y) * source_width + taps.first + k) * 4];
        for (int c = 0; c < 4; ++c) out[c] += in[c] * taps.weights[k];
      }
    }
  }

  std::vector<Taps> const down = axis_taps(source_height, height);
  platform::RgbaImage result{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  for (int y = 0; y < height; ++y) {
    Taps const& taps = down[y];
    for (int x = 0; x < width; ++x) {
      double sum[4] = {0.0, 0.0, 0.0, 0.0};
      for (std::size_t k = 0; k < taps.weights.size(); ++k) {
        double const* in = &rows[((taps.first + k) * width + x) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += in[c] * taps.weights[k];
      }
      std::uint8_t* out = &result.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      out[3] = to_byte(sum[3]);
      if (out[3] == 0) continue;
      double const alpha = std::clamp(sum[3], 1.0, 255.0) / 255.0;
      for (int c = 0; c < 3; ++c) out[c] = to_byte(sum[c] / alpha);
    }
  }
  return result;
}

}  // namespace plumora::launcher
