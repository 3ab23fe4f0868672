#include "tests/support/media_fixture.h"

#include "common/json.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace plumora {

void make_dash_set(std::filesystem::path const& folder) {
  std::filesystem::create_directories(folder);
  std::string const command =
      "cd '" + folder.string() +
      "' && ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=4"
      " -f lavfi -i sine=frequency=440:duration=4"
      " -filter_complex '[0:v]split=3[a][b][c];[b]scale=426:240[mid];[c]scale=320:180[small]'"
      " -map '[a]' -map '[mid]' -map '[small]' -map 1:a -c:v libx264 -preset ultrafast"
      // Constant bit rate keeps every merged rendition above the 100000-byte video minimum.
      " -b:v 600k -minrate 600k -maxrate 600k -bufsize 600k -x264-params nal-hrd=cbr -c:a aac -b:a 64k"
      " -f dash -adaptation_sets 'id=0,streams=v id=1,streams=a' -seg_duration 2 manifest.mpd";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not make the DASH set");
}

std::int64_t MediaProbe::video_height() const {
  for (MediaStream const& stream : streams) {
    if (stream.type == "video") return stream.height;
  }
  return 0;
}

bool MediaProbe::has_audio(std::string_view codec) const {
  for (MediaStream const& stream : streams) {
    if (stream.type == "audio" && stream.codec == codec) return true;
  }
  return false;
}

MediaProbe ffprobe(std::filesystem::path const& file) {
  std::string const command =
      "ffprobe -v error -show_entries format=format_name:stream=codec_type,codec_name,height"
      " -of json '" +
      file.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> const pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buffer[4096];
  while (size_t const n = fread(buffer, 1, sizeof buffer, pipe.get())) text.append(buffer, n);
  Json const report = parse_json(text).value_or(Json::object());
  MediaProbe probe{report.value("format", Json::object()).value("format_name", "")};
  for (Json const& stream : report.value("streams", Json::array())) {
    probe.streams.push_back(
        {stream.value("codec_type", ""), stream.value("codec_name", ""), stream.value("height", 0)});
  }
  return probe;
}

}  // namespace plumora
