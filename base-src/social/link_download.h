#pragma once
// Download of a pasted link as an MP4 video capped at a height, or as MP3.
#include "common/json.h"
#include "social/settings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plumora::platform {
class Extractor;
}  // namespace plumora::platform

namespace plumora::tasks {
class Progress;
}  // namespace plumora::tasks

namespace plumora::social {

struct LinkDownloadOptions {
  std::string quality{DEFAULT_QUALITY};
  bool audio_only = false;
  bool speed_mode = true;
};

// The height limit of a quality text: its decimal digits read as one number,
// as digits without leading zeros; "0" when there are none. Kept as text so
// that no digit run is too long to read.
[[nodiscard]] std::string height_limit(std::string_view quality);

// The extractor's format selection for a video download on `platform`.
[[nodiscard]] std::string video_format_selection(std::string_view platform, std::string_view limit, bool speed_mode);

// The extractor options of one link download into `target_folder`;
// `ffmpeg` is the FFmpeg location, when one was found. Raises a Failure for
// an audio download without FFmpeg.
[[nodiscard]] Json download_options(std::filesystem::path const& target_folder, std::string_view platform,
                                    LinkDownloadOptions const& options, std::optional<std::string> const& ffmpeg);

// Downloads `url` (a normalised link of `platform`) below `output_root`, in
// the platform's "videos" or "audios" folder, and returns the final file's
// path, links resolved. Reports to `progress`. Raises a Failure with the
// extractor's or the operating system's text, or with a message of its own;
// Cancelled once cancelled.
[[nodiscard]] std::filesystem::path download_social_media(platform::Extractor& extractor, std::string const& url,
                                                          std::string const& platform,
                                                          std::filesystem::path const& output_root,
                                                          LinkDownloadOptions const& options,
                                                          tasks::Progress& progress);

}  // namespace plumora::social
