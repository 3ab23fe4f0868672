// The two endpoints end to end with the real yt-dlp and FFmpeg: a local HTTP
// proxy (through http_proxy) answers for platform hosts with a DASH set, so
// links pass the platform check while no request leaves this machine.
#include "platform/extractor.h"
#include "server/service.h"
#include "social/handlers.h"
#include "tests/support/fixture_server.h"
#include "tests/support/media_fixture.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace plumora::social {

namespace fs = std::filesystem;

namespace {

class ProxiedPlatform : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    media = new TempDir;
    make_dash_set(media->path());
    proxy = new FixtureServer;
    // A proxy sees the whole link as the request target.
    proxy->server.Get(".*", [](httplib::Request const& req, httplib::Response& res) {
      std::string_view target = req.path;
      for (std::string_view const host : {"http://www.facebook.com/media/", "http://www.tiktok.com/media/"}) {
        if (!target.starts_with(host)) continue;
        fs::path const file = media->path() / target.substr(host.size());
        if (fs::is_regular_file(file)) {
          res.set_content(read_file(file), file.extension() == ".mpd" ? "application/dash+xml" : "video/mp4");
          return;
        }
      }
      res.status = 404;
    });
    proxy->start();
    // Read when the embedded interpreter starts, on this process's first extractor call.
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy->port())).c_str(), 1);
    unsetenv("no_proxy");
  }
  static void TearDownTestSuite() {
    delete proxy;
    delete media;
  }

  static inline TempDir* media = nullptr;
  static inline FixtureServer* proxy = nullptr;

  TempDir output;
  server::Service service{api::Settings{.download_root = output.path() / "Plumora"},
                          collection::Store(output.path() / "items.json"), platform::ytdlp_extractor()};

  api::Reply post(api::Handler handler, Json body) {
    return handler(api::ApiRequest{"POST", "/api/social", std::move(body)}, service.state);
  }
};

TEST_F(ProxiedPlatform, AnalyzeAnswersTheRenditionSet) {
  api::Reply const reply = post(social_analyze, {{"url", " http://www.facebook.com/media/manifest.mpd#comentarios "}});
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  Json const& item = reply.body["item"];
  EXPECT_EQ(item["available_heights"], Json::array({360, 240, 180}));
  EXPECT_EQ(item["quality"], "360p");
  EXPECT_EQ(item["has_separate_audio"], true);
  EXPECT_EQ(item["platform"], "facebook");
  EXPECT_EQ(item["url"], "http://www.facebook.com/media/manifest.mpd");
  EXPECT_EQ(item["webpage_url"], "http://www.facebook.com/media/manifest.mpd");
}

TEST_F(ProxiedPlatform, AnalyzeOfAMissingPageIsA422) {
  api::Reply const reply = post(social_analyze, {{"url", "http://www.facebook.com/media/nothing.mpd"}});
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body["error"], "Não consegui analisar este link.");
  EXPECT_NE(reply.body["technical"].get<std::string>().find("404"), std::string::npos) << reply.body.dump();
}

TEST_F(ProxiedPlatform, DownloadCapsTheHeightAndMergesAudio) {
  api::Reply const reply =
      post(social_download, {{"url", "http://www.tiktok.com/media/manifest.mpd"}, {"quality", "240p"}});
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  fs::path const file = output.path() / "Plumora/tiktok/videos/manifest [manifest].mp4";
  EXPECT_EQ(reply.body["path"], fs::canonical(file).string());
  EXPECT_EQ(reply.body["filename"], "manifest [manifest].mp4");
  EXPECT_EQ(reply.body["size"], fs::file_size(file));
  MediaProbe const probe = ffprobe(file);
  EXPECT_EQ(probe.video_height(), 240);
  EXPECT_TRUE(probe.has_audio("aac"));
}

TEST_F(ProxiedPlatform, AudioDownloadIsAnMp3) {
  api::Reply const reply = post(social_download, {{"url", "http://www.facebook.com/media/manifest.mpd"},
                                                  {"audio_only", true},
                                                  {"output_dir", " " + (output.path() / "saida").string() + " "}});
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  fs::path const file = output.path() / "saida/facebook/audios/manifest [manifest].mp3";
  EXPECT_EQ(reply.body["path"], fs::canonical(file).string());
  MediaProbe const probe = ffprobe(file);
  EXPECT_EQ(probe.video_height(), 0);
  EXPECT_TRUE(probe.has_audio("mp3"));
}

}  // namespace

}  // namespace plumora::social
