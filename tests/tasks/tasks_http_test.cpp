// Tasks of the real plumora-service: progress while a batch download runs,
// cancel, and what is left on disk when a download is cancelled, cut short
// or killed. The bodies come from a fixture server that trickles them.
#include "collection/item.h"
#include "common/json.h"
#include "tests/support/fixture_server.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

namespace plumora::tasks {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Size of one write. At a piece every 25 ms the pace is about 2.6 MB/s, slow enough for a test to
// look at a download several times while it runs.
constexpr size_t PIECE = 64 * 1024;
constexpr size_t TRICKLE_BYTES = 48 * PIECE;    // 3 MiB in about 1.2 s
constexpr size_t ENDLESS_BYTES = 1024 * PIECE;  // a minute at the same pace

// Serves `size` bytes of 'x', a piece every 25 ms; with `cut_at`, the
// connection closes after that many bytes although `size` was announced.
void trickle(httplib::Response& res, size_t size, size_t cut_at = SIZE_MAX, std::chrono::milliseconds pace = 25ms) {
  // The library calls this provider again with the next offset until `size` bytes are out. That
  // happens after trickle() has returned, hence the capture by value.
  res.set_content_provider(size, "image/jpeg", [=](size_t offset, size_t, httplib::DataSink& sink) {
    // Returning false ends the transfer early. With 8 pieces announced and a cut at 3, offsets of
    // 0, 1 and 2 pieces are served and the call at 3 stops. The test also keeps `cut_at - offset`
    // below from wrapping around.
    if (offset >= cut_at) return false;
    std::this_thread::sleep_for(pace);
    std::string const piece(std::min({PIECE, size - offset, cut_at - offset}), 'x');
    return sink.write(piece.data(), piece.size());
  });
}

class TasksTest : public testing::Test {
 protected:
  void SetUp() override {
    auto& s = fixture.server;
    s.Get("/small.jpg", [](auto const&, httplib::Response& res) { res.set_content("SMALL", "image/jpeg"); });
    s.Get("/trickle.jpg", [](auto const&, httplib::Response& res) { trickle(res, TRICKLE_BYTES); });
    s.Get("/endless.jpg", [](auto const&, httplib::Response& res) { trickle(res, ENDLESS_BYTES); });
    s.Get("/cut.jpg", [](auto const&, httplib::Response& res) { trickle(res, 8 * PIECE, 3 * PIECE, 0ms); });
    // Endless until `slow` is cleared, then quick.
    s.Get("/once-slow.jpg", [this](auto const&, httplib::Response& res) {
      // Read anew for each request on a server thread while the test thread clears it, which is
      // why `slow` is atomic.
      if (slow) {
        trickle(res, ENDLESS_BYTES);
      } else {
        res.set_content(std::string(3 * PIECE, 'y'), "image/jpeg");
      }
    });
    // The routes are registered before the server starts, so no request can meet a half-filled
    // table.
    fixture.start();
  }

  // One row of the collection. The id and title matter to the tests: "a" becomes the task label
  // "Post a" and the file name "Post a [a]_slide_01.jpg".
  Json item(std::string const& post_id, std::string const& path) const {
    std::string const url = fixture.url(path);
    return {{"platform", "instagram"},
            {"post_id", post_id},
            {"post_url", ""},
            {"source_page_url", ""},
            {"media_url", url},
            {"download_url", url},
            {"thumbnail", url},
            {"media_type", "image"},
            {"width", 0},
            {"height", 0},
            {"quality", ""},
            {"slide_index", 1},
            {"title", "Post " + post_id},
            {"author", ""},
            {"captured_at", 1700000000}};
  }

  void start(std::vector<Json> const& rows, std::map<std::string, std::string> env = {}) {
    fs::path const data = home.path() / ".velkaro" / "plumora" / "captured_items.json";
    fs::create_directories(data.parent_path());
    // The temporary stream closes at the end of this statement, so the rows are completely on disk
    // before the service starts on the next line.
    std::ofstream(data) << Json(rows).dump();
    service.emplace(home.path(), std::move(env));
  }

  // Returns null when no HTTP answer arrives, as when the service is killed during the request;
  // `status` then keeps its earlier value. The long read timeout is needed because a download
  // request is answered only once the batch has finished.
  static Json post(std::string const& path, Json const& body, int* status = nullptr) {
    httplib::Client client("127.0.0.1", 8765);
    client.set_read_timeout(120s);
    auto const res = post_json(client, path, body.dump());
    if (!res) return nullptr;
    if (status != nullptr) *status = res->status;
    return Json::parse(res->body);
  }

  // The batch download of `rows` as task `id`, answered on another thread.
  std::future<Json> download_async(std::vector<Json> const& rows, std::string const& id) {
    Json body = {{"keys", Json::array()}, {"output_dir", service_path_text(out.path())}, {"task_id", id}};
    for (Json const& row : rows) body["keys"].push_back(collection::item_key(row));
    return std::async(std::launch::async, [body] { return post("/api/download", body); });
  }

  // The task `id` as /api/tasks lists it; null when it is not listed.
  static Json task(std::string const& id) {
    httplib::Client client("127.0.0.1", 8765);
    auto const res = client.Get("/api/tasks");
    if (!res) return nullptr;
    Json const listed = Json::parse(res->body);
    for (Json const& entry : listed["tasks"]) {
      if (entry["id"] == id) return entry;
    }
    return nullptr;
  }

  // Polls the task until `ready` holds for it.
  template <typename Ready>
  static Json wait_for_task(std::string const& id, Ready ready, std::chrono::seconds limit = 10s) {
    auto const deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      Json const entry = task(id);
      // A null entry is normal at first: the download request may not have reached the service
      // when the polling begins.
      if (!entry.is_null() && ready(entry)) return entry;
      std::this_thread::sleep_for(20ms);
    }
    // This marks the test failed without stopping it; the caller gets null and goes on.
    ADD_FAILURE() << "task " << id << " never got there; last seen " << task(id).dump();
    return nullptr;
  }

  // Every regular file below the output folder, by name.
  std::vector<std::string> files_left() const {
    std::vector<std::string> names;
    for (auto const& entry : fs::recursive_directory_iterator(out.path())) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order; sorting makes the result comparable with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  FixtureServer fixture;
  std::atomic<bool> slow{true};
  TempDir home;
  TempDir out;
  // Declared last, so destroyed first, before the folders and the fixture server that the service
  // uses. It is optional because the collection must be written before the service starts, and
  // because a test may replace it with a second one.
  std::optional<ServiceProcess> service;
};

TEST_F(TasksTest, ProgressGrowsAndTheRemainingTimeFallsWhileTheDownloadRuns) {
  Json const row = item("a", "/trickle.jpg");
  start({row});
  auto reply = download_async({row}, "progresso-1");
  std::vector<Json> seen;
  // The wait for the answer doubles as the polling interval: about 1.2 s of trickling at 50 ms a
  // turn gives some twenty samples, well above the five required below.
  while (reply.wait_for(50ms) != std::future_status::ready) {
    // Ended entries are left out, since the task can end shortly before its answer is seen here.
    if (Json entry = task("progresso-1"); !entry.is_null() && !entry["ended"].get<bool>()) seen.push_back(entry);
  }
  EXPECT_EQ(reply.get()["success"], 1);

  ASSERT_GE(seen.size(), 5u);
  Json const& first = seen.front();
  EXPECT_EQ(first["kind"], "/api/download");
  EXPECT_EQ(first["label"], "Post a");
  EXPECT_EQ(first["item"], 1);
  EXPECT_EQ(first["items"], 1);
  std::vector<std::int64_t> bytes;
  std::vector<double> etas;
  for (Json const& entry : seen) {
    bytes.push_back(entry["bytes_done"]);
    if (entry["bytes_done"] > 0) {
      // Once the whole body is in, the file may already be saved under its name.
      if (entry["bytes_done"] < TRICKLE_BYTES) {
        EXPECT_EQ(entry["stage"], "baixando");
      } else {
        EXPECT_TRUE(entry["stage"] == "baixando" || entry["stage"] == "salvando") << entry["stage"];
      }
      EXPECT_EQ(entry["bytes_total"], TRICKLE_BYTES);
    }
    if (!entry["eta"].is_null()) etas.push_back(entry["eta"]);
  }
  // Two polls may see the same count, which is_sorted accepts; the next check then demands real
  // growth between the first and last sample.
  EXPECT_TRUE(std::is_sorted(bytes.begin(), bytes.end()));
  EXPECT_LT(bytes.front(), bytes.back());
  ASSERT_GE(etas.size(), 2u);
  // Only the ends are compared, because the estimate follows the measured speed and may waver in
  // between.
  EXPECT_LT(etas.back(), etas.front());
  EXPECT_GT(seen.back()["speed"].get<double>(), 0);

  Json const ended = task("progresso-1");
  EXPECT_EQ(ended["ended"], true);
  EXPECT_EQ(ended["outcome"], "ok");
}

// A task is listed with a label and a stage from its first listing on,
// before its work reports anything: the batch by how many media it was
// given, the Pin download by the Pin's title.
TEST_F(TasksTest, TasksAreListedFromTheStartWithALabelAndAStage) {
  Json const batch_row = item("a", "/endless.jpg");
  Json pin = item("p", "/endless.jpg");
  pin["platform"] = "pinterest";
  pin["post_url"] = fixture.url("/endless.jpg");
  pin["media_type"] = "video";
  pin["title"] = "Pin lento";
  start({batch_row, pin});
  struct Case {
    char const* id;
    char const* path;
    Json body;
    std::vector<std::string> labels;  // what the first listing may show
    std::vector<std::string> stages;
  };
  Case const cases[] = {
      {"lote",
       "/api/download",
       {{"keys", {collection::item_key(batch_row), collection::item_key(batch_row), "nenhuma"}},
        {"output_dir", out.path().string()}},
       {"1 mídia", "Post a"},
       {"baixando"}},
      {"pin",
       "/api/download-pinterest-video",
       {{"key", collection::item_key(pin)}, {"output_dir", out.path().string()}},
       {"Pin lento"},
       {"analisando"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.id);
    Json body = c.body;
    body["task_id"] = c.id;
    auto reply = std::async(std::launch::async, [&] { return post(c.path, body); });
    Json first;
    for (auto const deadline = Clock::now() + 10s; first.is_null() && Clock::now() < deadline;) first = task(c.id);
    ASSERT_FALSE(first.is_null());
    EXPECT_NE(std::find(c.labels.begin(), c.labels.end(), first["label"]), c.labels.end()) << first["label"];
    EXPECT_NE(std::find(c.stages.begin(), c.stages.end(), first["stage"]), c.stages.end()) << first["stage"];
    (void)post("/api/cancel", {{"task_id", c.id}});
    EXPECT_EQ(reply.wait_for(30s), std::future_status::ready);
  }
}

TEST_F(TasksTest, CancelEndsTheDownloadWithinASecondAndLeavesNoFile) {
  Json const row = item("a", "/endless.jpg");
  start({row});
  auto reply = download_async({row}, "cancelar-1");
  (void)wait_for_task("cancelar-1", [](Json const& t) { return t["bytes_done"] > 0; });

  int status = 0;
  auto const asked = Clock::now();
  EXPECT_EQ(post("/api/cancel", {{"task_id", "cancelar-1"}}, &status), Json({{"ok", true}}));
  EXPECT_EQ(status, 200);
  ASSERT_EQ(reply.wait_for(1s), std::future_status::ready) << "the request did not end within a second";
  EXPECT_LT(Clock::now() - asked, 1s);
  Json const body = reply.get();
  EXPECT_EQ(body["success"], 0);
  ASSERT_EQ(body["errors"].size(), 1u);
  EXPECT_EQ(body["errors"][0]["error"], "Operação cancelada.");
  EXPECT_EQ(body["errors"][0]["code"], "cancelled");
  EXPECT_EQ(files_left(), std::vector<std::string>{});
  EXPECT_EQ(task("cancelar-1")["outcome"], "cancelled");

  // An ended task, an unknown one and a request without an id cannot be cancelled.
  for (Json const& body : {Json{{"task_id", "cancelar-1"}}, Json{{"task_id", "nunca"}}, Json::object()}) {
    Json const refused = post("/api/cancel", body, &status);
    EXPECT_EQ(status, 404) << body.dump();
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["code"], "not_found");
  }
}

TEST_F(TasksTest, ABatchCancelledAfterItsFirstItemKeepsThatItemsFile) {
  std::vector<Json> const rows = {item("a", "/small.jpg"), item("b", "/endless.jpg"), item("c", "/small.jpg")};
  start(rows);
  auto reply = download_async(rows, "lote-1");
  (void)wait_for_task("lote-1", [](Json const& t) { return t["item"] == 2 && t["bytes_done"] > 0; });
  EXPECT_EQ(post("/api/cancel", {{"task_id", "lote-1"}})["ok"], true);
  ASSERT_EQ(reply.wait_for(1s), std::future_status::ready);

  Json const body = reply.get();
  EXPECT_EQ(body["success"], 1);
  ASSERT_EQ(body["files"].size(), 1u);
  EXPECT_EQ(read_file(body["files"][0]["path"].get<std::string>()), "SMALL");
  ASSERT_EQ(body["errors"].size(), 2u);
  for (Json const& error : body["errors"]) {
    EXPECT_EQ(error["error"], "Operação cancelada.") << error.dump();
    EXPECT_EQ(error["code"], "cancelled") << error.dump();
  }
  EXPECT_EQ(body["errors"][0]["post_id"], "b");
  EXPECT_EQ(body["errors"][1]["post_id"], "c");
  EXPECT_EQ(files_left(), std::vector<std::string>{"Post a [a]_slide_01.jpg"});
}

TEST_F(TasksTest, ABodyCutShortOfItsAnnouncedLengthIsAnErrorNotAFile) {
  Json const row = item("a", "/cut.jpg");
  start({row});
  // The server announces 8 pieces, 524288 bytes, and closes after 3, 196608 bytes. The shortfall
  // must surface as an error, with the partial file removed.
  Json const body = download_async({row}, "corte-1").get();
  EXPECT_EQ(body["success"], 0);
  ASSERT_EQ(body["errors"].size(), 1u);
  EXPECT_EQ(files_left(), std::vector<std::string>{});
}

TEST_F(TasksTest, AServiceKilledMidDownloadLeavesNoFinalFileAndTheNextRunDownloadsAgain) {
  Json const row = item("a", "/once-slow.jpg");
  start({row});
  auto reply = download_async({row}, "morto-1");
  (void)wait_for_task("morto-1", [](Json const& t) { return t["bytes_done"] > 0; });
  // The kill gives the service no chance to tidy up, unlike a cancel. The pending request then
  // ends without a usable answer, and its result is dropped.
  service->kill_hard();
  (void)reply.get();
  std::vector<std::string> const left = files_left();
  ASSERT_EQ(left.size(), 1u);
  // What remains bears a name that cannot be taken for a finished download.
  EXPECT_TRUE(left[0].starts_with(".plumora-") && left[0].ends_with(".part")) << left[0];

  // Cleared before the second run asks, so the same address now answers at once with a short,
  // complete body.
  slow = false;
  // Replaces the dead process over the same home folder, so the collection written by start() is
  // used again.
  service.emplace(home.path());
  Json const body = download_async({row}, "morto-2").get();
  EXPECT_EQ(body["success"], 1) << body.dump();
  // The leftover does not count as an earlier download, so the item is fetched and not skipped.
  EXPECT_EQ(body["skipped"], 0);
  EXPECT_EQ(files_left(), std::vector<std::string>{"Post a [a]_slide_01.jpg"}) << "the old partial file is gone";
}

TEST_F(TasksTest, TaskIdsOutsideTheRuleRunTheRequestUnlisted) {
  Json const row = item("a", "/small.jpg");
  start({row});
  for (std::string const& id : std::vector<std::string>{"", std::string(65, 'a'), "com espaço", "barra/", "ção"}) {
    EXPECT_EQ(download_async({row}, id).get()["ok"], true) << id;
    httplib::Client client("127.0.0.1", 8765);
    // Ended tasks stay listed, so an empty list after the answer means the id was never entered,
    // not that it has already gone.
    EXPECT_EQ(Json::parse(client.Get("/api/tasks")->body)["tasks"], Json::array()) << id;
  }
  // The longest valid id, 64 characters, is listed; the 65 in the loop above are one too many.
  EXPECT_EQ(download_async({row}, std::string(64, 'Z')).get()["ok"], true);
  EXPECT_EQ(task(std::string(64, 'Z'))["outcome"], "ok");
}

TEST_F(TasksTest, OpenPathOpensOnlyWhatThisRunWrote) {
  Json const row = item("a", "/small.jpg");
  // No session bus, so no file manager that selects files.
  start({row}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}});
  int status = 0;
  Json const refused = post("/api/open-path", {{"path", out.path().string()}}, &status);
  EXPECT_EQ(status, 403);
  EXPECT_EQ(refused["error"], "Este caminho não foi gravado pelo Plumora.");
  EXPECT_EQ(refused["code"], "bad_input");

  std::string const file = download_async({row}, "abrir-1").get()["files"][0]["path"];
  std::string const folder = fs::path(file).parent_path().string();
  // Only folders are opened: a file is shown in its folder whatever `select`
  // says (here, where no file manager can select a file, its folder opens),
  // never handed to the opener, which would run its handler.
  struct Case {
    std::string path;
    Json select;  // null: not sent
  } const cases[] = {{file, true}, {file, false}, {file, nullptr}, {folder, true}, {folder, false}, {folder, nullptr}};
  for (auto const& c : cases) {
    std::string const what = c.path + " select " + c.select.dump();
    fs::remove(service->opener().calls());
    Json body = {{"path", c.path}};
    if (!c.select.is_null()) body["select"] = c.select;
    EXPECT_EQ(post("/api/open-path", body, &status)["ok"], true) << what;
    EXPECT_EQ(status, 200) << what;
    EXPECT_TRUE(service->opener().wait_for(folder)) << what;
    EXPECT_FALSE(service->opener().wait_for(file, 200ms)) << what << ": " << service->opener().recorded();
  }
  // Above the folders written into is not written.
  (void)post("/api/open-path", {{"path", out.path().string()}}, &status);
  EXPECT_EQ(status, 403);
  fs::remove(file);
  (void)post("/api/open-path", {{"path", file}}, &status);
  EXPECT_EQ(status, 404);
}

}  // namespace

}  // namespace plumora::tasks
