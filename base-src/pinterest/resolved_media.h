#pragma once
// The resolved media record, the one result of every Pinterest probe.
#include "common/json.h"

#include <cstdint>
#include <string>

namespace plumora::pinterest {

struct ResolvedMedia {
  std::string media_type;  // "video" or "image"
  std::string url;         // both download_url and media_url
  std::string thumbnail;
  std::int64_t width = 0;
  std::int64_t height = 0;
  Json duration;  // seconds, or null
  std::string quality;
  std::string title;
  std::string post_id;
};

// The record's keys in their order, up to `post_id`; the probe that resolved
// it appends `analysis_source`.
[[nodiscard]] Json media_record(ResolvedMedia const& media);

// "1080p", or "Melhor disponível" for a height of 0.
[[nodiscard]] std::string height_quality(std::int64_t height);

}  // namespace plumora::pinterest
