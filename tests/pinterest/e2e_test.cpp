// The hybrid probe through the real yt-dlp, on Pin pages and media served
// from 127.0.0.1: what yt-dlp cannot resolve goes on to the page probe, and
// what it resolves never reaches the page.
#include "pinterest/hybrid_probe.h"

#include "collection/item.h"
#include "collection/store.h"
#include "pinterest/reanalysis.h"

#include "platform/extractor.h"
#include "tasks/progress.h"
#include "tests/pinterest/pin_pages.h"
#include "tests/support/fixture_server.h"
#include "tests/support/media_fixture.h"
#include "tests/support/refresh_chain.h"
#include "tests/support/service_process.h"
#include "tests/support/stalled_site.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

namespace plumora::pinterest {

namespace {

constexpr char const* IMAGE = "https://i.pinimg.com/736x/e2/e2/pin.jpg";

class RealHybridProbe : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Outside proxies must not see fixture traffic.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    media = new TempDir;
    make_test_mp4(media->path() / "clip.mp4", 1);
    make_dash_set(media->path() / "dash");
    server = new FixtureServer;
    server->server.set_file_extension_and_mimetype_mapping("mpd", "application/dash+xml");
    server->server.set_mount_point("/media", media->path().string());
    server->start();
  }
  static void TearDownTestSuite() {
    delete server;
    delete media;
  }

  static inline TempDir* media = nullptr;
  tasks::Progress progress;
  static inline FixtureServer* server = nullptr;
  PinPages pages;
};

TEST_F(RealHybridProbe, PinPageYtDlpCannotResolveGoesToThePageProbe) {
  pages.serve("/pin/77/", image_pin_page(IMAGE, 736, 1104, "Pin local"));
  HybridResult const result = pinterest_hybrid_probe(platform::ytdlp_extractor(), pages.url("/pin/77/"), progress);
  EXPECT_EQ(result.record["analysis_source"], "pinterest-html");
  EXPECT_EQ(result.record["media_type"], "image");
  EXPECT_EQ(result.record["download_url"], IMAGE);
  EXPECT_EQ(result.record["quality"], "736×1104");
  EXPECT_EQ(result.record["title"], "Pin local");
  EXPECT_EQ(result.record["post_id"], "77");
  EXPECT_EQ(result.diagnostic["source"], "pinterest-html");
  EXPECT_NE(result.diagnostic["yt_dlp_error"].get<std::string>().find("Unsupported URL"), std::string::npos)
      << result.diagnostic.dump();
  EXPECT_EQ(result.diagnostic["html_error"], "");
  // yt-dlp read the page once, the page probe once more.
  EXPECT_EQ(pages.requests().size(), 2u);
}

TEST_F(RealHybridProbe, DirectMediaLinkIsResolvedByYtDlp) {
  std::string const link = server->url("/media/clip.mp4");
  HybridResult const result = pinterest_hybrid_probe(platform::ytdlp_extractor(), link, progress);
  EXPECT_EQ(result.record["analysis_source"], "yt-dlp");
  EXPECT_EQ(result.diagnostic.dump(), R"({"yt_dlp_error":"","html_error":"","source":"yt-dlp"})");
  // A direct file's only format names no video codec, so it reads as an
  // image record whose URL is the file itself.
  EXPECT_EQ(result.record["media_type"], "image");
  EXPECT_EQ(result.record["download_url"], link);
  EXPECT_EQ(result.record["thumbnail"], link);
  EXPECT_EQ(result.record["title"], "clip");
  EXPECT_EQ(result.record["post_id"], "clip");
  EXPECT_EQ(result.record["quality"], "Melhor disponível");
}

TEST_F(RealHybridProbe, ManifestGivesItsTallestVideoFormat) {
  std::string const link = server->url("/media/dash/manifest.mpd");
  HybridResult const result = pinterest_hybrid_probe(platform::ytdlp_extractor(), link, progress);
  EXPECT_EQ(result.record["analysis_source"], "yt-dlp");
  EXPECT_EQ(result.record["media_type"], "video");
  EXPECT_EQ(result.record["height"], 360);
  EXPECT_EQ(result.record["width"], 640);
  EXPECT_EQ(result.record["quality"], "360p");
  EXPECT_EQ(result.record["download_url"], link);    // DASH formats are fetched through their manifest
  EXPECT_TRUE(result.record["duration"].is_null());  // the manifest states none
}

TEST_F(RealHybridProbe, BothFailingJoinsYtDlpsAndThePagesTexts) {
  try {
    (void)pinterest_hybrid_probe(platform::ytdlp_extractor(), pages.url("/pin/404/"), progress);
    FAIL() << "no failure";
  } catch (std::exception const& failure) {
    std::string const message = failure.what();
    EXPECT_EQ(message.rfind("yt-dlp: ", 0), 0u) << message;
    EXPECT_NE(message.find(" | HTML Pinterest: 404 Client Error"), std::string::npos) << message;
  }
}

// A cancel during the extractor's call of a slow site ends the probe before
// the extractor's next request, and the page is not probed after it.
TEST_F(RealHybridProbe, ACancelDuringTheExtractorsCallEndsTheProbeAtOnce) {
  RefreshChain const site;
  auto cancelled_at = site.cancel_at_request(2, progress);
  EXPECT_THROW((void)pinterest_hybrid_probe(platform::ytdlp_extractor(), site.first_page(), progress),
               tasks::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at.get(), std::chrono::seconds(1));
  EXPECT_EQ(site.served(), 2) << "no request after the one under way, nor a page probe";
}

// A cancel reaches the extractor's request already under way, for a Pin's
// probe and for a list of captured Pins: a site that stops answering (sends
// nothing, or a byte a second) holds neither up to the socket time-out.
TEST_F(RealHybridProbe, ACancelEndsARequestAStalledSiteHoldsWithinASecond) {
  for (StalledSite::Mode const mode : {StalledSite::Mode::silent, StalledSite::Mode::trickling}) {
    for (bool const list : {false, true}) {
      SCOPED_TRACE(std::string(mode == StalledSite::Mode::silent ? "silent" : "trickling") + (list ? " list" : " Pin"));
      StalledSite site(mode);
      tasks::Progress stalled;
      auto cancelled_at = std::async(std::launch::async, [&] {
        while (site.connections() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        stalled.cancel();
        return std::chrono::steady_clock::now();
      });
      std::string const pin = site.url("/pin/123/");
      if (list) {
        TempDir data;
        collection::Store store(data.path() / "captured_items.json");
        Json const row = {{"platform", "pinterest"}, {"post_id", "123"}, {"post_url", pin}, {"media_url", IMAGE}};
        (void)store.add_rows(Json::array({row}), false, [](Json const& element) { return std::optional(element); });
        DeepAnalysis const analysis =
            deep_analysis(store, platform::ytdlp_extractor(), {collection::item_key(row)}, stalled);
        ASSERT_EQ(analysis.errors.size(), 1u);
        EXPECT_EQ(analysis.errors[0].first, collection::item_key(row));
        EXPECT_EQ(analysis.errors[0].second, tasks::cancelled_item()) << analysis.errors[0].second.error;
      } else {
        EXPECT_THROW((void)pinterest_hybrid_probe(platform::ytdlp_extractor(), pin, stalled), tasks::Cancelled);
      }
      EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at.get(), std::chrono::seconds(1));
    }
  }
}

}  // namespace

}  // namespace plumora::pinterest
