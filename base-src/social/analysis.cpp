#include "social/analysis.h"

#include "common/failure.h"
#include "common/formats.h"
#include "common/values.h"
#include "platform/extractor.h"
#include "social/settings.h"
#include "tasks/progress.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace plumora::social {

namespace {

Json analysis_options() {
  return {
      {"quiet", true},
      {"no_warnings", true},
      {"skip_download", true},
      {"noplaylist", true},
      {"socket_timeout", ANALYSIS_SOCKET_TIMEOUT},
      {"retries", ANALYSIS_RETRIES},
      {"extract_flat", false},
  };
}

// Absent counts as 0 before conversion.
std::int64_t whole_member(Json const& object, std::string_view key) { return whole_or(object, key, 0); }

// The member, else the other, as JSON; nullptr when both are absent.
Json const* first_present(Json const& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view const key : keys) {
    if (Json const* value = member(object, key); !is_absent(value)) return value;
  }
  return nullptr;
}

bool is_codec(Json const* codec) { return codec != nullptr && !codec->is_null() && *codec != "none"; }

bool is_unset(Json const* value) { return value == nullptr || value->is_null(); }

// A direct file (yt-dlp's generic extractor) names no codec; its container says.
bool is_video_container(Json const& format) {
  if (!is_unset(member(format, "vcodec")) || !is_unset(member(format, "acodec"))) return false;
  Json const* ext = member(format, "ext");
  if (ext == nullptr || !ext->is_string()) return false;
  auto const& name = ext->get_ref<std::string const&>();
  return std::find(std::begin(VIDEO_CONTAINERS), std::end(VIDEO_CONTAINERS), name) != std::end(VIDEO_CONTAINERS);
}

bool is_video(Json const& format) {
  return !is_absent(member(format, "url")) && (is_codec(member(format, "vcodec")) || is_video_container(format));
}

bool is_audio_only(Json const& format) {
  return !is_absent(member(format, "url")) && is_codec(member(format, "acodec")) && !is_codec(member(format, "vcodec"));
}

Json listed_heights(std::vector<Json const*> const& videos) {
  std::vector<std::int64_t> heights;
  for (Json const* format : videos) {
    if (std::int64_t const height = whole_member(*format, "height"); height > 0) heights.push_back(height);
  }
  std::sort(heights.begin(), heights.end(), std::greater<>());
  heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
  if (heights.size() > MAX_LISTED_HEIGHTS) heights.resize(MAX_LISTED_HEIGHTS);
  return heights;
}

// The best format's member, else the top-level one, else 0.
std::int64_t dimension(Json const* best, Json const& info, std::string_view key) {
  if (best != nullptr) {
    if (Json const* value = member(*best, key); !is_absent(value)) return as_whole(*value);
  }
  return whole_member(info, key);
}

}  // namespace

Json probe_social_media(platform::Extractor& extractor, std::string const& url, tasks::Progress& progress) {
  Json info;
  try {
    info = extractor.extract_info(url, analysis_options(), [&progress] { return progress.cancelled(); });
  } catch (std::exception const&) {
    progress.check_cancelled();  // the failure of a stopped call is the cancel
    throw;
  }
  progress.check_cancelled();
  if (!info.is_object()) throw Failure(std::string(MSG_NO_METADATA));
  if (Json const* entries = member(info, "entries"); !is_absent(entries) && entries->is_array()) {
    Json const* only = nullptr;
    size_t records = 0;
    for (Json const& entry : *entries) {
      if (entry.is_object()) {
        only = &entry;
        ++records;
      }
    }
    if (records == 1) return Json(*only);
  }
  return info;
}

Json summarize_formats(Json const& info) {
  std::vector<Json const*> videos;
  bool separate_audio = false;
  if (Json const* formats = member(info, "formats"); formats != nullptr && formats->is_array()) {
    for (Json const& format : *formats) {
      if (!format.is_object()) continue;
      if (is_video(format)) videos.push_back(&format);
      separate_audio = separate_audio || is_audio_only(format);
    }
  }

  Json const heights = listed_heights(videos);
  Json const* best = best_format(videos);
  Json const* duration = member(info, "duration");

  std::int64_t filesize = 0;
  std::string quality(BEST_AVAILABLE);
  if (best != nullptr) {
    if (Json const* size = first_present(*best, {"filesize", "filesize_approx"})) filesize = as_whole(*size);
    if (Json const* height = member(*best, "height"); !is_absent(height)) {
      quality = std::to_string(as_whole(*height)) + "p";
    }
  }
  Json const* thumbnail = member(info, "thumbnail");
  Json const* title = first_present(info, {"title", "fulltitle"});
  Json const* author = first_present(info, {"uploader", "channel", "creator"});

  return {
      {"media_type", !videos.empty() || !is_absent(duration) ? "video" : "image"},
      {"thumbnail", is_absent(thumbnail) ? Json("") : *thumbnail},
      {"width", dimension(best, info, "width")},
      {"height", dimension(best, info, "height")},
      {"duration", duration == nullptr ? Json(nullptr) : *duration},
      {"filesize", filesize},
      {"quality", quality},
      {"available_heights", heights},
      {"has_separate_audio", separate_audio},
      {"title", title == nullptr ? Json(DEFAULT_TITLE) : *title},
      {"author", author == nullptr ? "" : as_text(*author)},
      {"post_id", text_or(info, "id", DEFAULT_POST_ID)},
      {"webpage_url", text_or(info, "webpage_url", "")},
  };
}

}  // namespace plumora::social
