#include "social/link_download.h"

#include "common/failure.h"
#include "common/path_text.h"
#include "common/text.h"
#include "download/extractor_run.h"
#include "download/ffmpeg.h"
#include "download/files.h"
#include "platform/extractor.h"
#include "social/settings.h"

#include <algorithm>
#include <set>
#include <vector>

namespace plumora::social {

namespace fs = std::filesystem;

namespace {

std::string with_limit(std::string pattern, std::string_view limit) {
  return replace_all(std::move(pattern), "{q}", limit);
}

bool has_media_extension(fs::path const& file) {
  std::string const extension = ascii_lower(utf8_of(file.extension()));
  return std::find(MEDIA_EXTENSIONS.begin(), MEDIA_EXTENSIONS.end(), extension) != MEDIA_EXTENSIONS.end();
}

// Regular files directly in `folder`, links resolved, in listing order.
std::vector<fs::path> files_in(fs::path const& folder) {
  std::vector<fs::path> files;
  for (fs::directory_entry const& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(fs::canonical(entry.path()));
  }
  return files;
}

// The newest media file that was not there before the run, else the newest
// media file of all; the earliest listed among equal times.
fs::path find_result(fs::path const& folder, std::set<fs::path> const& before) {
  std::vector<fs::path> media;
  for (fs::path& file : files_in(folder)) {
    if (has_media_extension(file)) media.push_back(std::move(file));
  }
  std::optional<fs::path> result =
      download::newest_file(media, [&](fs::path const& file) { return !before.contains(file); });
  if (!result) result = download::newest_file(media, [](fs::path const&) { return true; });
  if (!result) throw Failure(std::string(MSG_NO_RESULT));
  return *result;
}

}  // namespace

std::string height_limit(std::string_view quality) {
  std::string digits;
  for (char const c : quality) {
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
  }
  return digits.empty() ? "0" : digits;
}

std::string video_format_selection(std::string_view platform, std::string_view limit, bool speed_mode) {
  if (platform == "youtube") {
    if (limit == "0") limit = speed_mode ? YOUTUBE_SPEED_HEIGHT : YOUTUBE_QUALITY_HEIGHT;
    return with_limit(speed_mode ? "b[ext=mp4][height<={q}]/bv*[ext=mp4][height<={q}]+ba[ext=m4a]/"
                                   "b[height<={q}]/bv*[height<={q}]+ba/b"
                                 : "bv*[height<={q}]+ba/b[height<={q}]/bv*+ba/b",
                      limit);
  }
  if (limit == "0") return "b[ext=mp4]/bv*+ba/best";
  return with_limit("b[ext=mp4][height<={q}]/bv*[height<={q}]+ba/b[height<={q}]/best", limit);
}

Json download_options(fs::path const& target_folder, std::string_view platform, LinkDownloadOptions const& options,
                      std::optional<std::string> const& ffmpeg) {
  Json settings = {
      {"outtmpl", platform::escape_output_template(utf8_of(target_folder / "")) + std::string(OUTPUT_NAME_TEMPLATE)},
      {"quiet", true},
      {"no_warnings", true},
      {"retries", DOWNLOAD_RETRIES},
      {"fragment_retries", DOWNLOAD_FRAGMENT_RETRIES},
      {"concurrent_fragment_downloads", DOWNLOAD_CONCURRENT_FRAGMENTS},
      {"continuedl", true},
      {"nopart", false},
      {"socket_timeout", DOWNLOAD_SOCKET_TIMEOUT},
      {"noplaylist", true},
      {"windowsfilenames", true},
      {"overwrites", true},
  };
  if (ffmpeg) settings["ffmpeg_location"] = *ffmpeg;
  if (options.audio_only) {
    if (!ffmpeg) throw Failure(std::string(MSG_NO_FFMPEG));
    settings["format"] = "bestaudio/best";
    settings["postprocessors"] =
        Json::array({{{"key", "FFmpegExtractAudio"}, {"preferredcodec", "mp3"}, {"preferredquality", "0"}}});
  } else {
    settings["format"] = video_format_selection(platform, height_limit(options.quality), options.speed_mode);
    settings["merge_output_format"] = MERGE_CONTAINER;
  }
  return settings;
}

fs::path download_social_media(platform::Extractor& extractor, std::string const& url, std::string const& platform,
                               fs::path const& output_root, LinkDownloadOptions const& options,
                               tasks::Progress& progress) {
  std::optional<std::string> const ffmpeg = download::find_ffmpeg();
  fs::path const target = output_root / path_from_utf8(platform) / (options.audio_only ? AUDIO_FOLDER : VIDEO_FOLDER);
  fs::create_directories(target);
  std::vector<fs::path> const listed = files_in(target);
  std::set<fs::path> const before(listed.begin(), listed.end());

  download::run_extractor_download(extractor, url, download_options(target, platform, options, ffmpeg), target,
                                   progress);

  fs::path const result = find_result(target, before);
  if (!options.audio_only && fs::file_size(result) < MIN_VIDEO_BYTES) throw Failure(std::string(MSG_TOO_SMALL));
  return result;
}

}  // namespace plumora::social
