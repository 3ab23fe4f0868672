// The options of the in-process extractor as yt-dlp's command-line flags.
#include "platform/extractor-process.h"

#include <gtest/gtest.h>

namespace plumora::platform {

namespace {

TEST(ExtractorFlags, EachOptionBecomesItsFlag) {
  Json const options = {
      {"quiet", true},
      {"noplaylist", true},
      {"continuedl", false},
      {"extract_flat", false},
      {"outtmpl", "/pasta/%(title)s.%(ext)s"},
      {"retries", 10},
      {"postprocessors", Json::array({{{"key", "FFmpegExtractAudio"}, {"preferredcodec", "mp3"}, {"preferredquality", "0"}}})},
  };
  std::vector<std::string> const expected = {"--quiet", "--no-playlist", "--no-continue", "--output",
                                             "/pasta/%(title)s.%(ext)s", "--retries", "10", "--extract-audio",
                                             "--audio-format", "mp3", "--audio-quality", "0"};
  EXPECT_EQ(extractor_flags(options), expected);
}

TEST(ExtractorFlags, AnOptionWithoutAFlagIsRefusedNotDropped) {
  for (Json const& options : {Json{{"progress_hooks", "x"}}, Json{{"quiet", "yes"}}, Json{{"retries", Json::array()}},
                              Json{{"postprocessors", Json::array({{{"key", "FFmpegMetadata"}}})}}}) {
    EXPECT_THROW((void)extractor_flags(options), ExtractorFailure) << options.dump();
  }
}

}  // namespace

}  // namespace plumora::platform
