#include "pinterest/hybrid_probe.h"

#include "common/failure.h"
#include "common/formats.h"
#include "common/text.h"
#include "common/values.h"
#include "pinterest/constants.h"
#include "pinterest/failure_trace.h"
#include "pinterest/page_probe.h"
#include "pinterest/resolved_media.h"
#include "platform/extractor.h"
#include "tasks/progress.h"

#include <vector>

namespace plumora::pinterest {

namespace {

Json probe_options() {
  return {
      {"quiet", true},
      {"no_warnings", true},
      {"skip_download", true},
      {"noplaylist", true},
      {"socket_timeout", EXTRACTOR_SOCKET_TIMEOUT},
      {"retries", EXTRACTOR_RETRIES},
  };
}

bool is_video_format(Json const& format) {
  if (!format.is_object() || is_absent(member(format, "url"))) return false;
  Json const* codec = member(format, "vcodec");
  return !is_absent(codec) && *codec != "none";
}

std::int64_t dimension(Json const& format, Json const& info, std::string_view key) {
  Json const* value = member(format, key);
  if (is_absent(value)) value = member(info, key);
  return is_absent(value) ? 0 : as_whole(*value);
}

}  // namespace

std::string normalize_pinterest_url(std::string_view link) {
  std::string url = strip_spaces(link);
  if (url.empty()) return url;
  url = url.substr(0, url.find_first_of("?#"));
  url = replace_all(std::move(url), PINTEREST_REGIONAL_PREFIX, PINTEREST_MAIN_PREFIX);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url + "/";
}

Json extractor_probe(platform::Extractor& extractor, std::string const& url, tasks::Progress& progress) {
  Json info;
  try {
    info = extractor.extract_info(url, probe_options(), [&progress] { return progress.cancelled(); });
  } catch (Failure const&) {
    progress.check_cancelled();  // the failure of a stopped call is the cancel
    throw;
  } catch (std::exception const& error) {
    progress.check_cancelled();
    throw Failure(error.what(), error_type_name(error));
  }
  progress.check_cancelled();
  if (!info.is_object()) throw Failure(std::string(MSG_INVALID_METADATA), "ValueError");
  return info;
}

Json best_from_extractor(Json const& info) {
  std::vector<Json const*> videos;
  if (Json const* formats = member(info, "formats"); !is_absent(formats) && formats->is_array()) {
    for (Json const& format : *formats) {
      if (is_video_format(format)) videos.push_back(&format);
    }
  }
  ResolvedMedia media;
  std::string const preview = text_or(info, "thumbnail", "");
  media.title = text_or(info, "title", DEFAULT_TITLE);
  media.post_id = text_or(info, "id", DEFAULT_POST_ID);
  if (!videos.empty()) {
    Json const& format = *best_format(videos);
    media.media_type = "video";
    media.url = as_text(format.at("url"));
    media.thumbnail = preview;
    media.width = dimension(format, info, "width");
    media.height = dimension(format, info, "height");
    if (Json const* duration = member(info, "duration")) media.duration = *duration;
    Json const* height = member(format, "height");
    media.quality = is_absent(height) ? std::string(BEST_AVAILABLE) : std::to_string(as_whole(*height)) + "p";
    return media_record(media);
  }
  std::string const direct = text_or(info, "url", preview);
  media.media_type = "image";
  media.url = direct;
  media.thumbnail = preview.empty() ? direct : preview;
  media.width = whole_or(info, "width", 0);
  media.height = whole_or(info, "height", 0);
  media.quality = BEST_AVAILABLE;
  return media_record(media);
}

HybridResult pinterest_hybrid_probe(platform::Extractor& extractor, std::string const& url, tasks::Progress& progress) {
  Json diagnostic = {{"yt_dlp_error", ""}, {"html_error", ""}, {"source", ""}};
  std::vector<std::string> call_path = {"pinterest_hybrid_probe: " + url};
  try {
    Json record = best_from_extractor(extractor_probe(extractor, url, progress));
    record["analysis_source"] = SOURCE_EXTRACTOR;
    diagnostic["source"] = SOURCE_EXTRACTOR;
    return {std::move(record), std::move(diagnostic)};
  } catch (tasks::Cancelled const&) {
    throw;
  } catch (std::exception const& error) {
    diagnostic["yt_dlp_error"] = error.what();
    call_path.push_back("extractor_probe: " + error_type_name(error) + ": " + error.what());
  }
  try {
    Json record = pinterest_html_probe(url);
    diagnostic["source"] = SOURCE_PAGE;
    return {std::move(record), std::move(diagnostic)};
  } catch (std::exception const& error) {
    diagnostic["html_error"] = error.what();
    call_path.push_back("pinterest_html_probe: " + error_type_name(error) + ": " + error.what());
  }
  throw TracedFailure("yt-dlp: " + diagnostic["yt_dlp_error"].get<std::string>() +
                          " | HTML Pinterest: " + diagnostic["html_error"].get<std::string>(),
                      "PinterestProbeError", std::move(call_path));
}

}  // namespace plumora::pinterest
