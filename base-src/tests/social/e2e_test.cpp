// Analysis and download through the real yt-dlp and FFmpeg, on a DASH
// rendition set (three heights and a separate audio track) served locally.
// The endpoints refuse hosts of other sites, so the operations are driven
// directly with a platform key of their own choosing.
#include "common/json.h"
#include "platform/extractor.h"
#include "social/analysis.h"
#include "social/link_download.h"
#include "tasks/progress.h"
#include "tests/support/download_watch.h"
#include "tests/support/fixture_server.h"
#include "tests/support/media_fixture.h"
#include "tests/support/refresh_chain.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

namespace plumora::social {

namespace fs = std::filesystem;

namespace {

class RealExtractor : public testing::Test {
 public:
  // What the fixture server serves under /media.
  static fs::path media_folder() { return media->path() / "dash"; }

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
    // The same files, each request answered only after a pause, so that a
    // download can be caught while it runs.
    slow_server = new FixtureServer;
    slow_server->server.Get("/(.+)", [](httplib::Request const& req, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      std::string const name = req.matches[1];
      fs::path const file = media->path() / "dash" / name;
      if (name.find("..") != std::string::npos || !fs::is_regular_file(file)) {
        res.status = 404;
        return;
      }
      res.set_content(read_file(file), name.ends_with(".mpd") ? "application/dash+xml" : "video/mp4");
    });
    slow_server->start();
  }
  static void TearDownTestSuite() {
    delete slow_server;
    delete server;
    delete media;
  }

  static std::string manifest() { return server->url("/media/manifest.mpd"); }

  // Every regular file below the output folder.
  std::vector<fs::path> files_left() const {
    std::vector<fs::path> files;
    for (auto const& entry : fs::recursive_directory_iterator(output.path())) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
  }

  static inline TempDir* media = nullptr;
  static inline FixtureServer* server = nullptr;
  static inline FixtureServer* slow_server = nullptr;
  TempDir output;
  tasks::Progress progress;
};

TEST_F(RealExtractor, AnalysisListsTheHeightsAndTheBest) {
  Json const summary = summarize_formats(probe_social_media(platform::ytdlp_extractor(), manifest(), progress));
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
    (void)probe_social_media(platform::ytdlp_extractor(), server->url("/media/none.mpd"), progress);
    FAIL() << "no failure";
  } catch (std::exception const& failure) {
    EXPECT_NE(std::string(failure.what()).find("404"), std::string::npos) << failure.what();
  }
}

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
                                              {.quality = c.quality, .speed_mode = c.speed_mode}, progress);
  EXPECT_EQ(file, fs::canonical(output.path() / c.platform / "videos" / "manifest [manifest].mp4"));
  MediaProbe const probe = ffprobe(file);
  EXPECT_NE(probe.format_name.find("mp4"), std::string::npos) << probe.format_name;
  EXPECT_EQ(probe.streams.size(), 2u);
  EXPECT_EQ(probe.video_height(), c.height);
  EXPECT_TRUE(probe.has_audio("aac"));
}

INSTANTIATE_TEST_SUITE_P(
    Renditions, RealVideoDownload,
    testing::Values(VideoCase{"other_platform_limit_between_heights", "facebook", "300", true, 240},
                    VideoCase{"other_platform_without_limit_takes_the_best", "tiktok", "auto", true, 360},
                    VideoCase{"youtube_speed_mode", "youtube", "240p", true, 240},
                    VideoCase{"youtube_quality_mode", "youtube", "200", false, 180}),
    [](testing::TestParamInfo<VideoCase> const& info) { return std::string(info.param.name); });

TEST_F(RealExtractor, AudioDownloadProducesAnMp3) {
  fs::path const file = download_social_media(platform::ytdlp_extractor(), manifest(), "youtube", output.path(),
                                              {.audio_only = true}, progress);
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
  fs::path const file =
      download_social_media(platform::ytdlp_extractor(), server->url("/media/" + percent_encoded(emoji) + ".mpd"),
                            "youtube", output.path(), {.quality = "240"}, progress);
  std::string const name = emoji.substr(0, 22 * 4) + " [" + emoji.substr(0, 26 * 4) + "].mp4";
  EXPECT_EQ(file, fs::canonical(output.path() / "youtube" / "videos" / name));
  EXPECT_EQ(ffprobe(file).video_height(), 240);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(RealExtractor, FolderWithPercentSignAndRepeatedDownload) {
  fs::path const root = output.path() / "100% real %(id)s";
  fs::path const first =
      download_social_media(platform::ytdlp_extractor(), manifest(), "pinterest", root, {.quality = "180"}, progress);
  fs::path const second =
      download_social_media(platform::ytdlp_extractor(), manifest(), "pinterest", root, {.quality = "180"}, progress);
  EXPECT_EQ(first, fs::canonical(root / "pinterest" / "videos" / "manifest [manifest].mp4"));
  EXPECT_EQ(second, first);
  EXPECT_EQ(std::distance(fs::directory_iterator(first.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(RealExtractor, ADashDownloadReportsFragmentBytesAndTheMergeStep) {
  RecordingWatch watch;
  Json const options = download_options(output.path(), "tiktok", {.quality = "180"}, "/usr/bin/ffmpeg");
  platform::ytdlp_extractor().download(manifest(), options, watch);

  std::vector<platform::DownloadReport> const reports = watch.reports();
  std::int64_t most_fragments = 0;
  std::int64_t largest = 0;
  bool bytes_grew_within_a_file = false;
  std::map<std::string, std::int64_t> last_bytes;
  for (platform::DownloadReport const& report : reports) {
    most_fragments = std::max(most_fragments, report.fragment_count.value_or(0));
    largest = std::max(largest, report.downloaded_bytes);
    auto const [at, added] = last_bytes.try_emplace(report.filename, report.downloaded_bytes);
    if (!added && report.downloaded_bytes > at->second) bytes_grew_within_a_file = true;
    at->second = report.downloaded_bytes;
    EXPECT_EQ(report.title, "manifest");
  }
  EXPECT_GE(most_fragments, 2) << "the renditions come in fragments";
  EXPECT_TRUE(bytes_grew_within_a_file);
  EXPECT_GT(largest, 100000);
  EXPECT_EQ(last_bytes.size(), 2u) << "video and audio, each its own file";

  std::vector<std::string> merger;
  for (RecordingWatch::Step const& step : watch.steps()) {
    if (step.postprocessor == "Merger") merger.push_back(step.status);
  }
  EXPECT_EQ(merger, (std::vector<std::string>{"started", "finished"}));
  EXPECT_EQ(watch.stoppers_given(), 2) << "one stopper given, then taken back";
  EXPECT_FALSE(watch.holds_stopper());
}

// Once cancelled, the extractor makes no further request: the analysis of a
// slow site answers as soon as the request under way has come back.
TEST_F(RealExtractor, ACancelledAnalysisStopsBeforeTheExtractorsNextRequest) {
  RefreshChain const site;
  auto cancelled_at = site.cancel_at_request(2, progress);
  EXPECT_THROW((void)probe_social_media(platform::ytdlp_extractor(), site.first_page(), progress), tasks::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at.get(), std::chrono::seconds(1));
  EXPECT_EQ(site.served(), 2) << "the request under way was the last";
}

// A download is cancelled as promptly while its metadata steps still run,
// before any progress report.
TEST_F(RealExtractor, ADownloadCancelledBeforeItsFirstReportStopsBeforeTheNextRequest) {
  RefreshChain const site;
  auto cancelled_at = site.cancel_at_request(2, progress);
  EXPECT_THROW((void)download_social_media(platform::ytdlp_extractor(), site.first_page(), "tiktok", output.path(),
                                           {.quality = "360"}, progress),
               tasks::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at.get(), std::chrono::seconds(1));
  EXPECT_EQ(site.served(), 2) << "the request under way was the last";
  EXPECT_EQ(files_left(), std::vector<fs::path>{});
}

TEST_F(RealExtractor, ACancelledDownloadEndsWithinASecondAndLeavesNoPartialFiles) {
  auto cancelled_at = std::async(std::launch::async, [this] {
    auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (progress.snapshot().bytes_done == 0 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    progress.cancel();
    return std::chrono::steady_clock::now();
  });
  EXPECT_THROW((void)download_social_media(platform::ytdlp_extractor(), slow_server->url("/manifest.mpd"), "tiktok",
                                           output.path(), {.quality = "360"}, progress),
               tasks::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at.get(), std::chrono::seconds(1));
  EXPECT_EQ(files_left(), std::vector<fs::path>{});
}

// The FFmpeg children of this process.
std::vector<pid_t> ffmpeg_children() {
  std::vector<pid_t> children;
  for (auto const& entry : fs::directory_iterator("/proc")) {
    std::string const name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    bool is_ffmpeg = false;
    while (std::getline(status, line)) {
      if (line == "Name:\tffmpeg") is_ffmpeg = true;
      if (is_ffmpeg && line == "PPid:\t" + std::to_string(getpid())) children.push_back(std::stoi(name));
    }
  }
  return children;
}

// Five minutes of sound, which take FFmpeg a few seconds to convert; made once.
std::string long_track() {
  static bool const made = [] {
    std::string const command = "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=300 -c:a aac '" +
                                (RealExtractor::media_folder() / "long.m4a").string() + "'";
    return std::system(command.c_str()) == 0;
  }();
  return made ? "/media/long.m4a" : "";
}

void wait_for_ffmpeg() {
  auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ffmpeg_children().empty() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST_F(RealExtractor, CancellingTheMp3ConversionEndsFfmpeg) {
  std::string const track = long_track();
  ASSERT_FALSE(track.empty());
  auto cancelled_at = std::async(std::launch::async, [this] {
    wait_for_ffmpeg();
    progress.cancel();
    return std::chrono::steady_clock::now();
  });
  EXPECT_THROW((void)download_social_media(platform::ytdlp_extractor(), server->url(track), "youtube", output.path(),
                                           {.audio_only = true}, progress),
               tasks::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at.get(), std::chrono::seconds(1));
  EXPECT_EQ(ffmpeg_children(), std::vector<pid_t>{});
  EXPECT_EQ(files_left(), std::vector<fs::path>{});
}

// A switch to another copy of yt-dlp waits until the calls in flight have
// ended and holds new ones back meanwhile; the cancel of a call in flight
// must not wait behind it.
TEST_F(RealExtractor, ACancelWhileASwitchWaitsEndsFfmpegAtOnce) {
  std::string const track = long_track();
  ASSERT_FALSE(track.empty());
  std::future<void> switched;
  auto cancel_took = std::async(std::launch::async, [&] {
    wait_for_ffmpeg();
    switched = std::async(std::launch::async, [] { platform::ytdlp_extractor().reload([] {}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the switch is waiting by now
    auto const start = std::chrono::steady_clock::now();
    progress.cancel();
    return std::make_pair(start, std::chrono::steady_clock::now() - start);
  });
  EXPECT_THROW((void)download_social_media(platform::ytdlp_extractor(), server->url(track), "youtube", output.path(),
                                           {.audio_only = true}, progress),
               tasks::Cancelled);
  // Once the call has left, the switch loads the other copy and holds the
  // interpreter meanwhile, so the call's own end may wait for that load.
  auto const [cancelled_at, cancel_took_for] = cancel_took.get();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(5));
  EXPECT_LT(cancel_took_for, std::chrono::milliseconds(200)) << "the cancel itself waited";
  EXPECT_EQ(ffmpeg_children(), std::vector<pid_t>{});
  EXPECT_EQ(files_left(), std::vector<fs::path>{});
  switched.get();
  EXPECT_FALSE(platform::ytdlp_extractor().version().empty()) << "calls run again after the switch";
}

}  // namespace

}  // namespace plumora::social
