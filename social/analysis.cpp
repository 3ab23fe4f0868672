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
      // A list's entries are read as the list gives them, not each resolved.
      {"extract_flat", "in_playlist"},
      // One more than is listed, to know that the list was cut.
      {"playlistend", MAX_LIST_ENTRIES + 1},
  };
}

// A flat entry names its media by a link still to be read.
bool is_unresolved(Json const& entry) {
  Json const* type = member(entry, "_type");
  return type != nullptr && (*type == "url" || *type == "url_transparent");
}

// The entry's web link: its own `url` when that is one, else its page.
std::string entry_link(Json const& entry) {
  for (char const* key : {"url", "webpage_url", "original_url"}) {
    std::string const link = text_or(entry, key, "");
    if (link.starts_with("http://") || link.starts_with("https://")) return link;
  }
  return "";
}

std::string entry_thumbnail(Json const& entry) {
  if (std::string thumbnail = text_or(entry, "thumbnail", ""); !thumbnail.empty()) return thumbnail;
  Json const* thumbnails = member(entry, "thumbnails");
  if (thumbnails == nullptr || !thumbnails->is_array()) return "";
  for (auto it = thumbnails->rbegin(); it != thumbnails->rend(); ++it) {
    if (it->is_object()) {
      if (std::string url = text_or(*it, "url", ""); !url.empty()) return url;
    }
  }
  return "";
}

// The id of a flat entry; the generic extractor's own (the file name without
// its extension) when the list gives none.
std::string entry_id(Json const& entry, std::string const& link) {
  if (std::string id = text_or(entry, "id", ""); !id.empty()) return id;
  std::string name = link.substr(0, link.find_first_of("?#"));
  name = name.substr(name.rfind('/') + 1);
  return name.substr(0, name.rfind('.'));
}

// Absent counts as 0 before conversion.
std::int64_t whole_member(Json const& object, std::string_view key) { return whole_or(object, key, 0); }

// The member, else the other, as JSON; nullptr when both are absent.
Json const* first_present(Json const& object, std::initializer_list<std::string_view> keys) {
  // The order of the keys is the preference: `filesize` wins over `filesize_approx` when both are
  // present.
  for (std::string_view const key : keys) {
    if (Json const* value = member(object, key); !is_absent(value)) return value;
  }
  return nullptr;
}

// yt-dlp writes "none" for a stream the format lacks, so that text counts as no codec, just like
// null or a missing member.
bool is_codec(Json const* codec) { return codec != nullptr && !codec->is_null() && *codec != "none"; }

bool is_unset(Json const* value) { return value == nullptr || value->is_null(); }

// A direct file (yt-dlp's generic extractor) names no codec; its container says.
bool is_video_container(Json const& format) {
  // Any stated codec, even "none", rules out the guess by container: with `vcodec` "none" and
  // `ext` "mp4" the format is not a video, since yt-dlp has said it has no picture.
  if (!is_unset(member(format, "vcodec")) || !is_unset(member(format, "acodec"))) return false;
  Json const* ext = member(format, "ext");
  if (ext == nullptr || !ext->is_string()) return false;
  auto const& name = ext->get_ref<std::string const&>();
  return std::find(std::begin(VIDEO_CONTAINERS), std::end(VIDEO_CONTAINERS), name) != std::end(VIDEO_CONTAINERS);
}

bool is_video(Json const& format) {
  return !is_absent(member(format, "url")) && (is_codec(member(format, "vcodec")) || is_video_container(format));
}

// A format with both codecs counts as a video and not here, so has_separate_audio reports sound
// offered as a stream of its own.
bool is_audio_only(Json const& format) {
  return !is_absent(member(format, "url")) && is_codec(member(format, "acodec")) && !is_codec(member(format, "vcodec"));
}

Json listed_heights(std::vector<Json const*> const& videos) {
  std::vector<std::int64_t> heights;
  for (Json const* format : videos) {
    // A missing height reads as 0 and is left out, though its format still counts as a video.
    if (std::int64_t const height = whole_member(*format, "height"); height > 0) heights.push_back(height);
  }
  // Sorting puts equal heights side by side, as unique needs, and the highest first, so the cut
  // drops the lowest: 720, 1080, 720 becomes 1080, 720 before the limit applies.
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

Json probe_once(platform::Extractor& extractor, std::string const& url, tasks::Progress& progress);

}  // namespace

Json probe_social_media(platform::Extractor& extractor, std::string const& url, tasks::Progress& progress) {
  Json const info = probe_once(extractor, url, progress);
  if (Json const* entries = member(info, "entries"); !is_absent(entries) && entries->is_array()) {
    Json const* only = nullptr;
    size_t records = 0;
    for (Json const& entry : *entries) {
      if (entry.is_object()) {
        only = &entry;
        ++records;
      }
    }
    if (records == 1) {
      if (!is_unresolved(*only)) return Json(*only);
      if (std::string const link = entry_link(*only); !link.empty()) return probe_once(extractor, link, progress);
    }
  }
  return info;
}

bool is_list(Json const& info) {
  Json const* entries = member(info, "entries");
  return entries != nullptr && entries->is_array();
}

Json list_summary(Json const& info) {
  Json entries = Json::array();
  bool truncated = false;
  for (Json const& entry : info["entries"]) {
    if (!entry.is_object()) continue;
    if (entries.size() == MAX_LIST_ENTRIES) {
      truncated = true;
      break;
    }
    std::string const link = entry_link(entry);
    Json const* title = first_present(entry, {"title", "fulltitle"});
    Json const* duration = member(entry, "duration");
    entries.push_back({{"id", entry_id(entry, link)},
                       {"title", title == nullptr ? "" : as_text(*title)},
                       {"duration", duration != nullptr && duration->is_number() ? *duration : Json(nullptr)},
                       {"link", link},
                       {"thumbnail", entry_thumbnail(entry)}});
  }
  Json const* title = first_present(info, {"title", "id"});
  Json summary = {{"kind", "list"},
                  {"title", title == nullptr ? std::string(DEFAULT_LIST_TITLE) : as_text(*title)},
                  {"entries", std::move(entries)},
                  {"truncated", truncated}};
  if (truncated) summary["note"] = MSG_LIST_CUT;
  return summary;
}

namespace {

Json probe_once(platform::Extractor& extractor, std::string const& url, tasks::Progress& progress) {
  Json info;
  try {
    info = extractor.extract_info(url, analysis_options(), [&progress] { return progress.cancelled(); });
  } catch (std::exception const&) {
    progress.check_cancelled();  // the failure of a stopped call is the cancel
    throw;
  }
  progress.check_cancelled();
  if (!info.is_object()) throw Failure(std::string(MSG_NO_METADATA));
  return info;
}

}  // namespace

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
    // A best format of height 1080 gives "1080p"; with no best format or no height, the quality
    // stays BEST_AVAILABLE.
    if (Json const* height = member(*best, "height"); !is_absent(height)) {
      quality = std::to_string(as_whole(*height)) + "p";
    }
  }
  Json const* thumbnail = member(info, "thumbnail");
  Json const* title = first_present(info, {"title", "fulltitle"});
  Json const* author = first_present(info, {"uploader", "channel", "creator"});

  // A duration is enough to make the post a video even when no format qualified as one; with
  // neither, it is an image.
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
