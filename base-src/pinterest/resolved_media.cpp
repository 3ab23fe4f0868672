#include "pinterest/resolved_media.h"

#include "pinterest/constants.h"

namespace plumora::pinterest {

Json media_record(ResolvedMedia const& media) {
  return Json{{"media_type", media.media_type}, {"download_url", media.url}, {"media_url", media.url},
              {"thumbnail", media.thumbnail},   {"width", media.width},      {"height", media.height},
              {"duration", media.duration},     {"quality", media.quality},  {"title", media.title},
              {"post_id", media.post_id}};
}

std::string height_quality(std::int64_t height) {
  return height != 0 ? std::to_string(height) + "p" : std::string(BEST_AVAILABLE);
}

}  // namespace plumora::pinterest
