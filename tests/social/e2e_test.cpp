// Analysis and download through the real yt-dlp and FFmpeg, on a DASH
// rendition set (three heights and a separate audio track) served locally.
// The endpoints refuse hosts of other sites, so the operations are driven
// directly with a platform key of their own choosing.
#include "common/json.h"
#include "platform/extractor.h"
#include "social/analysis.h"
#include "social/link_download.h"
#include "tests/support/media_fixture.h"
#include "tests/support/fixture_server.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace plumora::social {

namespace fs = std::filesystem;

namespace {

class RealExtractor : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Outside proxies must not see fixture traffic.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    media = new TempDir;
    make_dash_set(media->path() / "dash");
    server = new FixtureServer;
    server->server.set_file_extension_and_mimetype_mapping("mpd", "application/dash+xml");
    server->server.set_mount_point("/media", (media->path() / "dash").string());
    server->start();
  }
  static void TearDownTestSuite() {
    delete server;
    delete media;
  }

  static std::string manifest() { return server->url("/media/manifest.mpd"); }

  static inline TempDir* media = nullptr;
  static inline FixtureServer* server = nullptr;
  TempDir output;
};

TEST_F(RealExtractor, AnalysisListsTheHeightsAndTheBest) {
  Json const summary = summarize_formats(probe_social_media(platform::ytdlp_extractor(), manifest()));
  EXPECT_EQ(summary["media_type"], "video");
  EXPECT_EQ(summary["available_heights"], Json::array({360, 240, 180}));
  EXPECT_EQ(summary["height"], 360);
  EXPECT_EQ(summary["width"], 640);
  EXPECT_EQ(summary["quality"], "360p");
  EXPECT_EQ(summary["has_separate_audio"], true);
  EXPECT_EQ(summary["post_id"], "manifest");
  EXPECT_EQ(summary["webpage_url"], manifest());
}

TEST_F(RealExtractor, AnalysisOfAMissingLinkFailsWithTheExtractorsText) {
  try {
    (void)probe_social_media(platform::ytdlp_extractor(), server->url("/media/none.mpd"));
    FAIL() << "no failure";
  } catch (std::exception const& failure) {
    EXPECT_NE(std::string(failure.what()).find("404"), std::string::npos) << failure.what();
  }
}

// One download: quality is the text a caller passes and height the rendition expected in the
// merged file. The name becomes part of the test's name, where GoogleTest allows letters, digits
// and underscores.
struct VideoCase {
  char const* name;
  char const* platform;
  char const* quality;
  bool speed_mode;
  std::int64_t height;
};

class RealVideoDownload : public RealExtractor, public testing::WithParamInterface<VideoCase> {};

TEST_P(RealVideoDownload, PicksTheRenditionAndMergesAudioIntoMp4) {
  VideoCase const& c = GetParam();
  fs::path const file = download_social_media(platform::ytdlp_extractor(), manifest(), c.platform, output.path(),
                                              {.quality = c.quality, .speed_mode = c.speed_mode});
  EXPECT_EQ(file, fs::canonical(output.path() / c.platform / "videos" / "manifest [manifest].mp4"));
  MediaProbe const probe = ffprobe(file);
  EXPECT_NE(probe.format_name.find("mp4"), std::string::npos) << probe.format_name;
  EXPECT_EQ(probe.streams.size(), 2u);
  EXPECT_EQ(probe.video_height(), c.height);
  EXPECT_TRUE(probe.has_audio("aac"));
}

// A limit takes the tallest rendition that does not exceed it: 300 leaves 240 and 180, so 240
// wins, and 200 leaves 180 alone. The text "auto" has no digits, hence no limit for TikTok, and
// 360 is taken.
INSTANTIATE_TEST_SUITE_P(
    Renditions, RealVideoDownload,
    testing::Values(VideoCase{"other_platform_limit_between_heights", "facebook", "300", true, 240},
                    VideoCase{"other_platform_without_limit_takes_the_best", "tiktok", "auto", true, 360},
                    VideoCase{"youtube_speed_mode", "youtube", "240p", true, 240},
                    VideoCase{"youtube_quality_mode", "youtube", "200", false, 180}),
    [](testing::TestParamInfo<VideoCase> const& info) { return std::string(info.param.name); });

TEST_F(RealExtractor, AudioDownloadProducesAnMp3) {
  fs::path const file =
      download_social_media(platform::ytdlp_extractor(), manifest(), "youtube", output.path(), {.audio_only = true});
  EXPECT_EQ(file, fs::canonical(output.path() / "youtube" / "audios" / "manifest [manifest].mp3"));
  MediaProbe const probe = ffprobe(file);
  ASSERT_EQ(probe.streams.size(), 1u);
  EXPECT_EQ(probe.streams[0].type, "audio");
  EXPECT_EQ(probe.streams[0].codec, "mp3");
}

// The title and the id of this manifest are both its name of 60 emoji (240
// bytes), which would make a name of 335 bytes; the streams, their fragments
// and the merge all need names that fit.
TEST_F(RealExtractor, ATitleInEmojiIsCutToAFittingName) {
  std::string const emoji = repeated("🎬", 60);
  fs::copy_file(media->path() / "dash" / "manifest.mpd", media->path() / "dash" / (emoji + ".mpd"),
                fs::copy_options::overwrite_existing);
  fs::path const file = download_social_media(platform::ytdlp_extractor(),
                                              server->url("/media/" + percent_encoded(emoji) + ".mpd"), "youtube",
                                              output.path(), {.quality = "240"});
  std::string const name = emoji.substr(0, 22 * 4) + " [" + emoji.substr(0, 26 * 4) + "].mp4";
  EXPECT_EQ(file, fs::canonical(output.path() / "youtube" / "videos" / name));
  EXPECT_EQ(ffprobe(file).video_height(), 240);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(RealExtractor, FolderWithPercentSignAndRepeatedDownload) {
  fs::path const root = output.path() / "100% real %(id)s";
  fs::path const first = download_social_media(platform::ytdlp_extractor(), manifest(), "pinterest", root, {.quality = "180"});
  fs::path const second = download_social_media(platform::ytdlp_extractor(), manifest(), "pinterest", root, {.quality = "180"});
  EXPECT_EQ(first, fs::canonical(root / "pinterest" / "videos" / "manifest [manifest].mp4"));
  EXPECT_EQ(second, first);
  EXPECT_EQ(std::distance(fs::directory_iterator(first.parent_path()), fs::directory_iterator()), 1);
}

}  // namespace

}  // namespace plumora::social
