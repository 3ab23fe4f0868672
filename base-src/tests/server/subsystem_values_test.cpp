// Each subsystem's fallbacks and extractor settings, checked in one binary
// that links the whole service: fixed values of the same name in two
// subsystems must each keep their own value, whatever the build type and
// the link order.
#include "common/failure.h"
#include "download/pinterest_download.h"
#include "pinterest/hybrid_probe.h"
#include "pinterest/page_reader.h"
#include "social/analysis.h"
#include "social/link_download.h"
#include "tasks/progress.h"
#include "tests/support/fake_extractor.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

namespace plumora {

namespace {

TEST(SubsystemValues, LinkSummaryFallsBackToMedia) {
  Json const summary = social::summarize_formats(Json::object());
  EXPECT_EQ(summary["title"], "Mídia");
  EXPECT_EQ(summary["post_id"], "media");
  EXPECT_EQ(summary["quality"], "Melhor disponível");
}

TEST(SubsystemValues, PinRecordsFallBackToPinterest) {
  Json const from_extractor = pinterest::best_from_extractor(Json::object());
  EXPECT_EQ(from_extractor["title"], "Pinterest");
  EXPECT_EQ(from_extractor["post_id"], "pin");
  EXPECT_EQ(from_extractor["quality"], "Melhor disponível");

  Json const from_page =
      pinterest::read_pinterest_page(R"(<meta property="og:image" content="https://i.pinimg.com/originals/a/b.jpg">)",
                                     "https://www.pinterest.com/pin/5/");
  EXPECT_EQ(from_page["title"], "Pinterest");
}

TEST(SubsystemValues, ProbesRetryFiveTimesAndDownloadsTen) {
  FakeExtractor extractor;
  extractor.info = {{"id", "1"}};
  tasks::Progress progress;
  (void)social::probe_social_media(extractor, "https://www.youtube.com/watch?v=1", progress);
  (void)pinterest::extractor_probe(extractor, "https://www.pinterest.com/pin/1/", progress);

  TempDir root;
  Json const item = {{"platform", "pinterest"},
                     {"post_id", "1"},
                     {"post_url", "https://www.pinterest.com/pin/1/"},
                     {"media_type", "video"}};
  // Nothing is written by the fake, so the download fails after its call.
  EXPECT_THROW((void)download::download_pinterest_media(item, root.path(), extractor, progress), Failure);

  auto const calls = extractor.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].options["retries"], 5) << "link analysis";
  EXPECT_EQ(calls[1].options["retries"], 5) << "Pin probe";
  EXPECT_EQ(calls[2].options["retries"], 10) << "Pin download";
  EXPECT_EQ(calls[2].options["fragment_retries"], 10) << "Pin download";
  EXPECT_EQ(calls[2].options["concurrent_fragment_downloads"], 4) << "Pin download";

  Json const link_download = social::download_options(root.path(), "youtube", {}, "ffmpeg");
  EXPECT_EQ(link_download["retries"], 10);
  EXPECT_EQ(link_download["fragment_retries"], 10);
  EXPECT_EQ(link_download["concurrent_fragment_downloads"], 8);
}

}  // namespace

}  // namespace plumora
