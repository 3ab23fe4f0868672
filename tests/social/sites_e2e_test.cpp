// Links of no listed platform and lists, through the real plumora-service,
// yt-dlp and FFmpeg: a direct media file, a DASH manifest and an RSS feed
// with enclosures, all served on 127.0.0.1.
#include "common/json.h"
#include "tests/support/fixture_server.h"
#include "tests/support/media_fixture.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

namespace plumora::social {

namespace fs = std::filesystem;

namespace {

constexpr int FEED_ENTRIES = 300;

class OtherSites : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    media = new TempDir;
    make_dash_set(media->path() / "dash");
    make_test_mp4(media->path() / "clip.mp4", 10, "640x480");
    clip = new std::string(read_file(media->path() / "clip.mp4"));
  }
  static void TearDownTestSuite() {
    delete clip;
    delete media;
  }

  void SetUp() override {
    auto& s = fixture.server;
    s.set_mount_point("/dash", (media->path() / "dash").string());
    s.set_file_extension_and_mimetype_mapping("mpd", "application/dash+xml");
    // Every episode is the same clip, a little slowly so that a list's
    // progress can be seen; "ep-ausente" is missing until it is served.
    s.Get(R"(/ep-([\w-]+)\.mp4)", [this](httplib::Request const& req, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (req.matches[1] == "ausente" && !missing_served) {
        res.status = 404;
        return;
      }
      res.set_content(*clip, "video/mp4");
    });
    s.Get("/feed.xml", [this](auto const&, httplib::Response& res) { res.set_content(feed(), "application/rss+xml"); });
    fixture.start();
    service.emplace(home.path());
  }

  std::string feed() const {
    std::string items;
    for (int i = 0; i < FEED_ENTRIES; ++i) {
      std::string const id = i == 1 ? "ausente" : std::to_string(i);
      items += "<item><title>Episódio " + std::to_string(i) + "</title><link>" + fixture.url("/p/" + id) +
               "</link><enclosure url=\"" + fixture.url("/ep-" + id + ".mp4") +
               "\" type=\"video/mp4\" length=\"1000\"/></item>";
    }
    return R"(<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel><title>Podcast: teste</title><link>)" +
           fixture.url("/") + "</link>" + items + "</channel></rss>";
  }

  Json post(std::string const& path, Json const& body, int status = 200) {
    auto client = service->client();
    auto const result = post_json(client, path, body.dump());
    if (!result) throw std::runtime_error("no reply from " + path);
    EXPECT_EQ(result->status, status) << path << " " << result->body;
    return Json::parse(result->body);
  }

  static inline TempDir* media = nullptr;
  static inline std::string* clip = nullptr;
  TempDir home;
  TempDir out;
  FixtureServer fixture;
  std::atomic<bool> missing_served{false};
  std::optional<ServiceProcess> service;
};

TEST_F(OtherSites, ADirectFileAndADashManifestAreOtherSitesDownloadedUnderGeneric) {
  struct Case {
    std::string link;
    char const* quality;
    char const* file;
  } const cases[] = {{fixture.url("/ep-7.mp4"), "1080", "ep-7 [ep-7].mp4"},
                     {fixture.url("/dash/manifest.mpd"), "240", "manifest [manifest].mp4"}};
  for (Case const& c : cases) {
    Json const analysis = post("/api/social/analyze", {{"url", c.link}});
    ASSERT_EQ(analysis["kind"], "item") << analysis.dump();
    EXPECT_EQ(analysis["item"]["platform"], "generic");
    EXPECT_EQ(analysis["item"]["media_type"], "video");
    Json const download = post("/api/social/download", {{"url", c.link},
                                                        {"site", analysis["item"]["platform"]},
                                                        {"quality", c.quality},
                                                        {"output_dir", out.path().string()}});
    EXPECT_EQ(download["platform"], "generic");
    EXPECT_EQ(download["path"], fs::canonical(out.path() / "generic/videos" / c.file).string()) << download.dump();
  }
  EXPECT_EQ(ffprobe(out.path() / "generic/videos/manifest [manifest].mp4").video_height(), 240);
}

// The feed is listed flat; three chosen entries download as one task with
// "k de n", the missing one fails, and its retry succeeds.
TEST_F(OtherSites, AFeedIsListedAndTheChosenEntriesDownloadedAndRetried) {
  auto const started = std::chrono::steady_clock::now();
  Json const list = post("/api/social/analyze", {{"url", fixture.url("/feed.xml")}});
  double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  RecordProperty("flat_listing_seconds_300", std::to_string(seconds));
  std::printf("flat listing of %d entries: %.3f s\n", FEED_ENTRIES, seconds);
  ASSERT_EQ(list["kind"], "list") << list.dump().substr(0, 500);
  EXPECT_EQ(list["title"], "Podcast: teste");
  EXPECT_EQ(list["platform"], "generic");
  EXPECT_EQ(list["truncated"], false);
  ASSERT_EQ(list["entries"].size(), static_cast<size_t>(FEED_ENTRIES));
  Json const& third = list["entries"][2];
  EXPECT_EQ(third["title"], "Episódio 2");
  EXPECT_EQ(third["link"], fixture.url("/ep-2.mp4"));
  EXPECT_EQ(third["id"], "ep-2");

  Json chosen = {list["entries"][0], list["entries"][1], list["entries"][2]};
  Json const body = {{"url", list["url"]}, {"site", list["platform"]}, {"title", list["title"]},
                     {"entries", chosen},  {"task_id", "lista-1"},     {"output_dir", out.path().string()}};
  std::set<std::string> counts;
  std::atomic<bool> finished{false};
  std::thread watcher([&] {
    auto client = service->client();
    while (!finished) {
      if (auto const res = client.Get("/api/tasks")) {
        Json const listed = Json::parse(res->body);
        for (Json const& task : listed["tasks"]) {
          if (task["id"] == "lista-1" && task.contains("item") && !task["item"].is_null()) {
            counts.insert(std::to_string(task["item"].get<int>()) + " de " + std::to_string(task["items"].get<int>()));
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  Json const reply = post("/api/social/download-list", body);
  finished = true;
  watcher.join();
  EXPECT_EQ(counts, (std::set<std::string>{"1 de 3", "2 de 3", "3 de 3"}));
  fs::path const folder = out.path() / "generic" / "Podcast teste";
  EXPECT_EQ(reply["folder"], folder.string());
  EXPECT_EQ(reply["done"], 2) << reply.dump();
  EXPECT_EQ(reply["failed"], 1);
  Json const& results = reply["results"];
  EXPECT_EQ(results[0]["path"], fs::canonical(folder / "ep-0 [ep-0].mp4").string());
  EXPECT_EQ(results[1]["outcome"], "failed");
  EXPECT_NE(results[1]["technical"].get<std::string>().find("404"), std::string::npos) << results[1].dump();

  // The page asks again for the failed one; what is there already is not fetched again.
  missing_served = true;
  Json again = body;
  again["entries"] = {chosen[1], chosen[2]};
  again["task_id"] = "lista-2";
  Json const retried = post("/api/social/download-list", again);
  EXPECT_EQ(retried["done"], 1) << retried.dump();
  EXPECT_EQ(retried["exists"], 1);
  EXPECT_EQ(retried["results"][0]["path"], fs::canonical(folder / "ep-ausente [ep-ausente].mp4").string());

  Json const history = Json::parse(service->client().Get("/api/history")->body);
  EXPECT_EQ(history["total"], 5);
  EXPECT_EQ(history["entries"][3]["outcome"], "failed");
  EXPECT_EQ(history["entries"][3]["kind"], "list_entry");
}

}  // namespace
}  // namespace plumora::social
