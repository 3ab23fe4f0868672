#pragma once
// Real media for the end-to-end tests: a DASH rendition set made with ffmpeg
// and what ffprobe reads back from a file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plumora {

// manifest.mpd in `folder`: 640x360, 426x240 and 320x180 video-only
// renditions and a separate AAC track, 4 s each. Throws when ffmpeg fails.
void make_dash_set(std::filesystem::path const& folder);

struct MediaStream {
  std::string type;  // "video" or "audio"
  std::string codec;
  std::int64_t height = 0;
};

struct MediaProbe {
  std::string format_name;
  std::vector<MediaStream> streams;

  [[nodiscard]] std::int64_t video_height() const;
  [[nodiscard]] bool has_audio(std::string_view codec) const;
};

[[nodiscard]] MediaProbe ffprobe(std::filesystem::path const& file);

}  // namespace plumora
