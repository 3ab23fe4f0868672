// The history of the real plumora-service: what a batch leaves in it, that it
// outlives a kill -9 in the middle of an append, its pages, its clearing, and
// the files of an earlier run that open-path opens through it.
#include "collection/item.h"
#include "common/json.h"
#include "tests/support/fixture_server.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

namespace plumora {

namespace fs = std::filesystem;

namespace {

Json captured(std::string const& post_id, std::string const& url) {
  return {{"platform", "instagram"},
          {"post_id", post_id},
          {"post_url", "https://www.instagram.com/p/" + post_id + "/"},
          {"media_url", url},
          {"download_url", url},
          {"media_type", "image"},
          {"slide_index", 1},
          {"title", "Post " + post_id},
          {"captured_at", 1700000000}};
}

class HistoryService : public testing::Test {
 protected:
  void SetUp() override {
    fixture.server.Get("/ok.png", [](auto const&, httplib::Response& res) { res.set_content("PNG", "image/png"); });
    fixture.server.Get("/later.png", [this](auto const&, httplib::Response& res) {
      if (later_served) {
        res.set_content("LATER", "image/png");
      } else {
        res.status = 404;
      }
    });
    // Answers only once the test lets it, or gives up after 20 s.
    fixture.server.Get("/held.png", [this](auto const&, httplib::Response& res) {
      for (int waited = 0; !released && waited < 400; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      res.set_content("HELD", "image/png");
    });
    fixture.start();
    Json rows = {captured("1", fixture.url("/ok.png")), captured("2", fixture.url("/later.png")),
                 captured("3", fixture.url("/held.png"))};
    fs::create_directories(history_file().parent_path());
    write_file(history_file().parent_path() / "captured_items.json", rows.dump());
    keys = {collection::item_key(rows[0]), collection::item_key(rows[1])};
    held_key = collection::item_key(rows[2]);
    service.emplace(home.path());
  }

  fs::path history_file() const { return home.path() / ".velkaro" / "plumora" / "history.jsonl"; }

  Json call(std::string const& path, std::optional<Json> const& body = std::nullopt, int status = 200) {
    auto client = service->client();
    auto const result = body ? post_json(client, path, body->dump()) : client.Get(path);
    if (!result) throw std::runtime_error("no reply from " + path);
    EXPECT_EQ(result->status, status) << path << " " << result->body;
    return Json::parse(result->body);
  }

  TempDir home;
  TempDir out;
  FixtureServer fixture;
  bool later_served = false;
  std::atomic<bool> released = false;
  std::vector<std::string> keys;
  std::string held_key;
  std::optional<ServiceProcess> service;
};

TEST_F(HistoryService, ABatchIsRecordedAndOutlivesAKillInTheMiddleOfAnAppend) {
  Json const reply = call("/api/download", Json{{"keys", keys}, {"output_dir", out.path().string()}});
  ASSERT_EQ(reply["success"], 1) << reply.dump();
  ASSERT_EQ(reply["errors"].size(), 1u);

  Json history = call("/api/history");
  ASSERT_EQ(history["total"], 2);
  Json const failed = history["entries"][0];
  Json const saved = history["entries"][1];
  EXPECT_EQ(failed["outcome"], "failed");
  EXPECT_EQ(failed["kind"], "capture");
  EXPECT_EQ(failed["reason"], "A mídia não foi encontrada no site; pode ter sido removida (HTTP 404).");
  EXPECT_EQ(saved["outcome"], "done");
  EXPECT_EQ(saved["title"], "Post 1");
  EXPECT_EQ(saved["site"], "instagram");
  EXPECT_EQ(saved["source"], "https://www.instagram.com/p/1/");
  EXPECT_EQ(saved["size"], 3);
  fs::path const file = saved["path"].get<std::string>();
  EXPECT_EQ(file, fs::canonical(out.path() / "instagram/imagens/Post 1 [1]_slide_01.png"));

  // Killed while a line was half written.
  service->kill_hard();
  std::ofstream(history_file(), std::ios::app) << R"({"time":"2027-01-03T21:00:00Z","kind":"capt)";
  service.emplace(home.path());
  history = call("/api/history");
  EXPECT_EQ(history["total"], 2);
  EXPECT_EQ(history["entries"][0], failed);

  // The retry a failed entry carries, now that the media is there.
  later_served = true;
  Json const retry = failed["retry"];
  EXPECT_EQ(retry["path"], "/api/download");
  Json const again = call(retry["path"], retry["body"]);
  EXPECT_EQ(again["success"], 1) << again.dump();
  history = call("/api/history?offset=0&limit=1");
  ASSERT_EQ(history["entries"].size(), 1u);
  EXPECT_EQ(history["total"], 3);
  EXPECT_EQ(history["entries"][0]["outcome"], "done");
  EXPECT_EQ(history["entries"][0]["title"], "Post 2");
  EXPECT_EQ(call("/api/history?offset=2&limit=5")["entries"], Json::array({saved}));
  EXPECT_EQ(call("/api/history?q=post%202")["total"], 2);
  EXPECT_EQ(call("/api/history?offset=x&limit=-1")["entries"].size(), 3u) << "unreadable numbers take the defaults";
  std::string const text = read_file(history_file());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
}

// Each item is in the history from its end: a crash while a later item of
// the same batch downloads loses none of those that ended.
TEST_F(HistoryService, ItemsThatEndedOutliveAKillWhileTheBatchGoesOn) {
  std::thread batch([&] {
    auto client = service->client();
    (void)post_json(client, "/api/download",
                    Json{{"keys", {keys[0], held_key}}, {"output_dir", out.path().string()}}.dump());
  });
  int total = 0;
  for (int waited = 0; total == 0 && waited < 200; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    total = call("/api/history")["total"];
  }
  EXPECT_EQ(total, 1) << "the first item's end, while the second is held";
  service->kill_hard();
  released = true;
  batch.join();

  service.emplace(home.path());
  Json const history = call("/api/history");
  ASSERT_EQ(history["total"], 1);
  EXPECT_EQ(history["entries"][0]["title"], "Post 1");
  EXPECT_EQ(history["entries"][0]["outcome"], "done");
}

// This run wrote nothing: the files of the last one open while the history
// names them and they exist.
TEST_F(HistoryService, OpenPathTakesWhatTheHistoryNamesWhileTheFileExists) {
  Json const reply = call("/api/download", Json{{"keys", {keys[0]}}, {"output_dir", out.path().string()}});
  std::string const file = reply["files"][0]["path"];
  std::string const folder = fs::path(file).parent_path().string();
  service->kill_hard();
  service.emplace(home.path());

  EXPECT_EQ(call("/api/open-path", Json{{"path", folder}})["ok"], true);
  EXPECT_TRUE(service->opener().wait_for(folder));
  EXPECT_EQ(call("/api/open-path", Json{{"path", file}, {"select", true}})["ok"], true);
  EXPECT_EQ(call("/api/open-path", Json{{"path", out.path().string()}}, 403)["error"],
            "Este caminho não foi gravado pelo Plumora.");
  fs::remove(file);
  EXPECT_EQ(call("/api/open-path", Json{{"path", folder}}, 403)["ok"], false);

  EXPECT_EQ(call("/api/history/clear", Json::object())["ok"], true);
  EXPECT_EQ(call("/api/history")["total"], 0);
  EXPECT_EQ(read_file(history_file()), "");
}

}  // namespace
}  // namespace plumora
