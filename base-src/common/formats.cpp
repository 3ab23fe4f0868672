#include "common/formats.h"

#include "common/values.h"

#include <cstdint>
#include <tuple>

namespace plumora {

namespace {

using RankKey = std::tuple<std::int64_t, std::int64_t, double, double>;

double real_or_zero(Json const* value) { return is_absent(value) ? 0.0 : as_real(*value); }

RankKey rank_key(Json const& format) {
  Json const* size = member(format, "filesize");
  if (is_absent(size)) size = member(format, "filesize_approx");
  return {whole_or(format, "height", 0), whole_or(format, "width", 0), real_or_zero(member(format, "tbr")),
          real_or_zero(size)};
}

// Part by part, the first differing part deciding; NaN never wins.
bool ranks_above(RankKey const& a, RankKey const& b) {
  if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
  if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) > std::get<1>(b);
  if (std::get<2>(a) != std::get<2>(b)) return std::get<2>(a) > std::get<2>(b);
  if (std::get<3>(a) != std::get<3>(b)) return std::get<3>(a) > std::get<3>(b);
  return false;
}

}  // namespace

Json const* best_format(std::vector<Json const*> const& formats) {
  Json const* best = nullptr;
  RankKey best_key;
  for (Json const* format : formats) {
    RankKey const key = rank_key(*format);
    if (best == nullptr || ranks_above(key, best_key)) {
      best = format;
      best_key = key;
    }
  }
  return best;
}

}  // namespace plumora
