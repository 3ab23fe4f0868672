// Re-analysis of captured Pins over a collection loaded from a data file,
// with the extractor stand-in failing so that every probe reads a local Pin
// page, unless a test makes the extractor answer.
#include "pinterest/reanalysis.h"

#include "collection/handlers.h"
#include "collection/item.h"
#include "pinterest/handlers.h"
#include "server/service.h"
#include "tests/pinterest/pin_pages.h"
#include "tests/support/fake_extractor.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

namespace plumora::pinterest {

namespace fs = std::filesystem;

namespace {

constexpr char const* IMAGE = "https://i.pinimg.com/736x/a/b/new.jpg";
constexpr char const* VIDEO = "https://v1.pinimg.com/videos/720p/new.mp4";
constexpr std::int64_t NOW = 1700000000;

// A stored row as the extension's capture leaves it.
Json row(std::string const& post_id, std::string const& post_url, std::string const& media_url,
         std::string const& kind = "image", std::int64_t captured_at = NOW, std::string const& page = "") {
  return {{"platform", "pinterest"}, {"post_id", post_id},     {"post_url", post_url},
          {"source_page_url", page}, {"media_url", media_url}, {"download_url", media_url},
          {"thumbnail", media_url},  {"media_type", kind},     {"width", 236},
          {"height", 354},           {"quality", "236×354"},   {"slide_index", 1},
          {"title", "Capturado"},    {"author", "ana"},        {"captured_at", captured_at}};
}

class Reanalysis : public testing::Test {
 protected:
  TempDir temp;
  FakeExtractor extractor;
  server::Service service{api::Settings{}, collection::Store(temp.path() / "captured_items.json"), extractor};
  PinPages pages;

  void SetUp() override {
    extractor.failure = platform::ExtractorFailure("ERROR: Unsupported URL", "DownloadError", "");
  }

  // Writes `rows` as the data file and loads it; returns their keys.
  std::vector<std::string> load(std::vector<Json> const& rows) {
    std::ofstream(service.store.data_file(), std::ios::binary) << Json(rows).dump(2);
    service.store.load_items();
    std::vector<std::string> keys;
    for (Json const& r : rows) keys.push_back(collection::item_key(r));
    return keys;
  }

  Json stored(std::string const& key) {
    auto found = service.store.copy_rows({key});
    return found.empty() ? Json() : std::move(found[0].second);
  }

  // The rows of the data file as last saved.
  Json saved() {
    std::ifstream in(service.store.data_file(), std::ios::binary);
    return Json::parse(in);
  }

  api::Reply post(api::Handler handler, Json body) {
    return handler(api::ApiRequest{"POST", "/api", std::move(body)}, service.state);
  }
};

// ---- context scoping ----

struct ScopeCase {
  char const* name;
  char const* context;
  std::vector<std::string> expected;  // post ids, in order
};

class ContextScope : public Reanalysis, public testing::WithParamInterface<ScopeCase> {};

TEST_P(ContextScope, SelectsTheRows) {
  std::string const board = "https://www.pinterest.com/ana/receitas/";
  Json other = row("x", "", "https://i/x.jpg");
  other["platform"] = "instagram";
  Json capital = row("cap", "", "https://i/cap.jpg", "image", NOW - 100, "https://br.pinterest.com/ana/receitas/#top");
  capital["platform"] = "Pinterest";
  (void)load({row("old", "", "https://i/old.jpg", "image", NOW - 181, board),
              row("7180", "", "https://i/7180.jpg", "image", NOW - 180),
              row("new", "", "https://i/new.jpg", "image", NOW), other, capital});
  std::vector<std::string> ids;
  for (auto const& [key, r] : captured_pinterest_rows_for_context(service.store, GetParam().context)) {
    ids.push_back(r["post_id"]);
  }
  EXPECT_EQ(ids, GetParam().expected);
}

ScopeCase const SCOPE_CASES[] = {
    {"no_context_all_pinterest_rows", "  ", {"old", "7180", "new", "cap"}},
    {"pin_context_by_post_id", "https://www.pinterest.com/pin/7180/?x=1", {"7180"}},
    {"slug_pin_context_by_trailing_digits", "https://www.pinterest.com/pin/bolo-de-cenoura--7180/", {"7180"}},
    {"unknown_pin_gives_all_not_recent", "https://www.pinterest.com/pin/999/", {"old", "7180", "new", "cap"}},
    {"page_context_exact", "https://www.pinterest.com/ana/receitas/", {"old", "cap"}},
    {"regional_host_and_fragment_match", "https://br.pinterest.com/ana/receitas/#pins", {"old", "cap"}},
    {"trailing_slash_differs_gives_recent_window", "https://www.pinterest.com/ana/receitas", {"7180", "new", "cap"}},
    {"query_differs_gives_recent_window", "https://www.pinterest.com/ana/receitas/?q=1", {"7180", "new", "cap"}},
};

INSTANTIATE_TEST_SUITE_P(Table, ContextScope, testing::ValuesIn(SCOPE_CASES),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(Reanalysis, NoPinterestRowsScopeNothing) {
  Json other = row("x", "", "https://i/x.jpg");
  other["platform"] = "instagram";
  (void)load({other});
  EXPECT_TRUE(captured_pinterest_rows_for_context(service.store, "https://www.pinterest.com/ana/").empty());
}

TEST_F(Reanalysis, UnreadableCaptureTimeInRecentWindowIsInternalError) {
  Json bad = row("a", "", "https://i/a.jpg");
  bad["captured_at"] = "ontem";
  (void)load({bad});
  EXPECT_THROW((void)post(pinterest_profile_context, {{"url", "https://www.pinterest.com/ana/"}}), std::exception);
}

TEST_F(Reanalysis, ContextNormalisationKeepsQueryAndSlashes) {
  EXPECT_EQ(normalize_pinterest_context_url(" https://br.pinterest.com/a/b//?q=1#f "),
            "https://www.pinterest.com/a/b//?q=1");
  EXPECT_EQ(normalize_pinterest_context_url("http://br.pinterest.com/a#"), "http://br.pinterest.com/a");
}

// ---- profile context ----

TEST_F(Reanalysis, ProfileContextCounts) {
  Json no_ids = row("", "", "https://i/1.jpg", "video");
  Json no_ids_too = row("", "", "https://i/2.jpg", "gif");
  (void)load({row("1", "https://www.pinterest.com/pin/1/", "https://i/a.jpg", "image"),
              row("1", "https://www.pinterest.com/pin/1/", "https://i/b.jpg", "pending"),
              row("2", "", "https://i/c.jpg", "image"), no_ids, no_ids_too});
  fs::remove(service.store.data_file());
  api::Reply const reply = post(pinterest_profile_context, {{"url", ""}});
  EXPECT_EQ(reply.body.dump(),
            R"({"ok":true,"url":"","captured":5,"unique_pins":4,"images":2,"videos":1,"pending":1})");
  EXPECT_FALSE(fs::exists(service.store.data_file()));
}

// ---- captured page re-analysis ----

TEST_F(Reanalysis, OneProbePerPinWrittenIntoEveryRowOfIt) {
  std::string const pin = pages.url("/pin/1/");
  pages.serve("/pin/1/", image_pin_page(IMAGE, 736, 1104, "Novo título"));
  Json short_link = row("s", "https://pin.it/AbC", "https://i/s.jpg");
  auto const keys = load({row("1", pin + "?utm=x", "https://i/a.jpg", "pending"),
                          row("1", pages.url("/pin/1///"), "https://i/b.jpg", "image"), short_link});
  std::int64_t const revision = service.store.revision();
  api::Reply const reply = post(pinterest_analyze_captured_page, {{"url", ""}});
  EXPECT_EQ(reply.body.dump(), Json({{"ok", true},
                                     {"context_url", ""},
                                     {"pins_found", 1},
                                     {"analyzed", 1},
                                     {"videos", 0},
                                     {"images", 1},
                                     {"failed", 0},
                                     {"errors", Json::array()}})
                                   .dump());
  EXPECT_EQ(pages.requests().size(), 1u);
  EXPECT_EQ(pages.requests().front().path, "/pin/1/");
  for (size_t i : {0u, 1u}) {
    Json const r = stored(keys[i]);
    EXPECT_EQ(r["media_type"], "image");
    EXPECT_EQ(r["media_url"], IMAGE);
    EXPECT_EQ(r["download_url"], IMAGE);
    EXPECT_EQ(r["thumbnail"], IMAGE);
    EXPECT_EQ(r["width"], 736);
    EXPECT_EQ(r["height"], 1104);
    EXPECT_EQ(r["quality"], "736×1104");
    EXPECT_EQ(r["title"], "Novo título");
    EXPECT_EQ(r["analysis_source"], "pinterest-html");
    EXPECT_EQ(r["post_id"], "1");
    EXPECT_EQ(r["author"], "ana");
    EXPECT_EQ(r["captured_at"], NOW);
    EXPECT_FALSE(r.contains("duration"));
  }
  EXPECT_EQ(stored(keys[2]), short_link);
  EXPECT_EQ(saved()[0], stored(keys[0]));
  EXPECT_EQ(service.store.revision(), revision);
}

TEST_F(Reanalysis, WriteBackFallsBackToTheSnapshot) {
  // The extractor gives an image without URL or size: the stored ones stay.
  extractor.failure.reset();
  extractor.info = Json::parse(R"({"title": ""})");
  auto const keys = load({row("1", pages.url("/pin/1/"), "https://i/a.jpg")});
  api::Reply const reply = post(pinterest_analyze_captured_page, Json::object());
  EXPECT_EQ(reply.body["analyzed"], 1);
  Json const r = stored(keys[0]);
  EXPECT_EQ(r["media_url"], "https://i/a.jpg");
  EXPECT_EQ(r["download_url"], "https://i/a.jpg");
  EXPECT_EQ(r["thumbnail"], "https://i/a.jpg");
  EXPECT_EQ(r["width"], 236);
  EXPECT_EQ(r["height"], 354);
  EXPECT_EQ(r["quality"], "Melhor disponível");
  EXPECT_EQ(r["title"], "Pinterest");
  EXPECT_EQ(r["analysis_source"], "yt-dlp");
}

TEST_F(Reanalysis, KeysNarrowTheScopeAndNeverWidenIt) {
  pages.serve("/pin/1/", image_pin_page(IMAGE));
  pages.serve("/pin/2/", image_pin_page(IMAGE));
  auto const keys = load({row("1", pages.url("/pin/1/"), "https://i/a.jpg", "image", NOW),
                          row("2", pages.url("/pin/2/"), "https://i/b.jpg", "image", NOW - 1000)});
  // The recent window holds only the first row; the key of the second cannot bring it in.
  api::Reply const reply =
      post(pinterest_analyze_captured_page, {{"url", "https://www.pinterest.com/outra/"}, {"keys", {keys[1]}}});
  EXPECT_EQ(reply.body["pins_found"], 0);
  EXPECT_TRUE(pages.requests().empty());
}

TEST_F(Reanalysis, KeysThatAreNoListLeaveTheScopeWhole) {
  pages.serve("/pin/1/", image_pin_page(IMAGE));
  auto const keys = load({row("1", pages.url("/pin/1/"), "https://i/a.jpg")});
  for (Json const& not_a_list : {Json(keys[0]), Json(7), Json{{"key", keys[0]}}}) {
    api::Reply const reply = post(pinterest_analyze_captured_page, {{"keys", not_a_list}});
    EXPECT_EQ(reply.body["pins_found"], 1) << not_a_list.dump();
    EXPECT_EQ(reply.body["analyzed"], 1) << not_a_list.dump();
  }
}

TEST_F(Reanalysis, FailedProbesAreCountedAndListed) {
  auto const keys =
      load({row("1", pages.url("/pin/1/"), "https://i/a.jpg"), row("2", pages.url("/pin/2/"), "https://i/b.jpg")});
  Json const before = saved();
  fs::remove(service.store.data_file());
  api::Reply const reply = post(pinterest_analyze_captured_page, Json::object());
  EXPECT_EQ(reply.body["pins_found"], 2);
  EXPECT_EQ(reply.body["failed"], 2);
  EXPECT_EQ(reply.body["analyzed"], 0);
  ASSERT_EQ(reply.body["errors"].size(), 2u);
  EXPECT_EQ(reply.body["errors"][0]["post_url"], pages.url("/pin/1/"));
  // The page's 404 gives the reason; both probes' texts stay as technical.
  EXPECT_EQ(reply.body["errors"][0]["error"], "A mídia não foi encontrada no site; pode ter sido removida (HTTP 404).");
  EXPECT_EQ(reply.body["errors"][0]["code"], "failed");
  std::string const technical = reply.body["errors"][0]["technical"];
  EXPECT_EQ(technical.rfind("yt-dlp: ERROR: Unsupported URL | HTML Pinterest: 404", 0), 0u) << technical;
  EXPECT_EQ(saved(), before);
}

TEST_F(Reanalysis, UnreadableStoredSizeFailsTheGroupAfterCountingIt) {
  pages.serve("/pin/1/", "<meta property=\"og:image\" content=\"" + std::string(IMAGE) + "\">");
  Json bad = row("1", pages.url("/pin/1/?b"), "https://i/b.jpg");
  bad["width"] = "largo";
  auto const keys = load({row("1", pages.url("/pin/1/?a"), "https://i/a.jpg"), bad});
  api::Reply const reply = post(pinterest_analyze_captured_page, Json::object());
  EXPECT_EQ(reply.body["analyzed"], 1);
  EXPECT_EQ(reply.body["images"], 1);
  EXPECT_EQ(reply.body["failed"], 1);
  EXPECT_EQ(reply.body["errors"].size(), 1u);
  EXPECT_EQ(stored(keys[0])["media_url"], IMAGE);              // written before the failing row
  EXPECT_EQ(stored(keys[1])["media_url"], "https://i/b.jpg");  // the failing row untouched
}

// ---- deep analysis ----

TEST_F(Reanalysis, DeepAnalysisMergesTheWholeRecord) {
  pages.serve("/pin/31/", image_pin_page(IMAGE));
  Json other = row("x", "", "https://i/x.jpg");
  other["platform"] = "instagram";
  auto const keys = load({row("s", pages.url("/pin/31/"), "https://i/s.jpg", "pending"), other});
  api::Reply const reply = post(deep_analyze, {{"keys", {keys[0], "nao-existe", keys[1], keys[0]}}});
  EXPECT_EQ(reply.body.dump(), R"({"ok":true,"updated":2,"errors":[]})");
  EXPECT_EQ(pages.requests().size(), 2u);
  Json const r = stored(keys[0]);
  EXPECT_EQ(r["post_id"], "31");
  EXPECT_TRUE(r["duration"].is_null());
  EXPECT_EQ(r["quality"], "600×900");
  EXPECT_EQ(r["analysis_source"], "pinterest-html");
  EXPECT_EQ(r["source_page_url"], "");
  EXPECT_EQ(stored(keys[1]), other);
}

TEST_F(Reanalysis, DeepAnalysisListsFailuresByKey) {
  auto const keys = load({row("1", "", "https://i/a.jpg")});
  api::Reply const reply = post(deep_analyze, {{"keys", {keys[0]}}});
  EXPECT_EQ(reply.body["updated"], 0);
  ASSERT_EQ(reply.body["errors"].size(), 1u);
  EXPECT_EQ(reply.body["errors"][0]["key"], keys[0]);
  EXPECT_EQ(extractor.only_call().url, "");
}

TEST_F(Reanalysis, AnAnswerWithoutAddressesKeepsTheCapturedOnes) {
  // The extractor answers, but with neither formats, url nor thumbnail.
  extractor.failure.reset();
  extractor.info = {{"id", "77"}, {"title", "Sem endereço"}};
  auto const keys = load({row("77", "https://www.pinterest.com/pin/77/", "https://i/77.jpg", "pending")});
  for (api::Handler const handler : std::initializer_list<api::Handler>{deep_analyze, classify_pinterest}) {
    post(handler, {{"keys", {keys[0]}}});
    Json const r = stored(keys[0]);
    EXPECT_EQ(r["title"], "Sem endereço");
    EXPECT_EQ(r["media_type"], "image");
    for (auto const* key : {"media_url", "download_url", "thumbnail"}) EXPECT_EQ(r[key], "https://i/77.jpg") << key;
  }
}

// ---- classification ----

TEST_F(Reanalysis, ClassificationTouchesOnlyPendingByDefault) {
  pages.serve("/pin/1/", video_pin_page(VIDEO, IMAGE));
  pages.serve("/pin/2/", video_pin_page(VIDEO, IMAGE));
  auto const keys = load({row("1", pages.url("/pin/1/"), "https://i/a.jpg", "pending"),
                          row("2", pages.url("/pin/2/"), "https://i/b.jpg", "image")});
  api::Reply const reply = post(classify_pinterest, Json::object());
  EXPECT_EQ(reply.body.dump(), R"({"ok":true,"analyzed":1,"videos":1,"images":0,"errors":[]})");
  EXPECT_EQ(stored(keys[0])["media_type"], "video");
  EXPECT_EQ(stored(keys[0])["quality"], "1280p");
  EXPECT_EQ(stored(keys[1])["media_type"], "image");
  api::Reply const every = post(classify_pinterest, {{"mode", "all"}});
  EXPECT_EQ(every.body["analyzed"], 2);
  EXPECT_EQ(stored(keys[1])["media_type"], "video");
}

TEST_F(Reanalysis, ClassificationWithNothingSelectedDoesNotSave) {
  auto const keys = load({row("1", pages.url("/pin/1/"), "https://i/a.jpg", "image")});
  fs::remove(service.store.data_file());
  api::Reply const reply = post(classify_pinterest, {{"mode", ""}});
  EXPECT_EQ(reply.body.dump(), R"({"ok":true,"analyzed":0,"videos":0,"images":0,"errors":[]})");
  EXPECT_FALSE(fs::exists(service.store.data_file()));
  EXPECT_TRUE(extractor.calls().empty());
}

TEST_F(Reanalysis, ClassificationRunsAtMostThreeProbesAtOnce) {
  std::vector<Json> rows;
  for (int i = 0; i < 7; ++i) {
    std::string const path = "/pin/" + std::to_string(i) + "/";
    pages.serve(path, image_pin_page(IMAGE));
    pages.hold(path);
    rows.push_back(row(std::to_string(i), pages.url(path), "https://i/" + std::to_string(i) + ".jpg", "pending"));
  }
  auto const keys = load(rows);
  Json reply;
  std::thread request([&] { reply = post(classify_pinterest, Json::object()).body; });
  pages.wait_for_requests(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(pages.requests().size(), 3u);
  pages.release();
  request.join();
  EXPECT_EQ(reply["analyzed"], 7);
  EXPECT_EQ(reply["images"], 7);
  for (auto const& key : keys) EXPECT_EQ(stored(key)["media_type"], "image");
}

// ---- rows deleted while a re-analysis runs ----

struct DeleteCase {
  char const* name;
  api::Handler handler;
  bool by_keys;
};

class DeletedMeanwhile : public Reanalysis, public testing::WithParamInterface<DeleteCase> {};

TEST_P(DeletedMeanwhile, AreNotRecreated) {
  std::vector<Json> rows;
  for (int i = 0; i < 8; ++i) {
    std::string const path = "/pin/" + std::to_string(i) + "/";
    pages.serve(path, image_pin_page(IMAGE));
    pages.hold(path);
    rows.push_back(row(std::to_string(i), pages.url(path), "https://i/" + std::to_string(i) + ".jpg", "pending"));
  }
  auto const keys = load(rows);
  std::int64_t const revision = service.store.revision();
  Json body = Json::object();
  if (GetParam().by_keys) body["keys"] = keys;
  auto const remove = [&](std::string const& key) {
    (void)collection::delete_items(api::ApiRequest{"POST", "/api/delete", {{"keys", {key}}}}, service.state);
    (void)collection::list_items(api::ApiRequest{"GET", "/api/items"}, service.state);
  };
  Json reply;
  std::thread request([&] { reply = post(GetParam().handler, body).body; });
  // Two rows go while the probes wait, two more while the results are written back.
  pages.wait_for_requests(1);
  std::thread([&] {
    remove(keys[0]);
    remove(keys[2]);
  }).join();
  std::thread late_deleter([&] {
    remove(keys[7]);
    remove(keys[5]);
  });
  pages.release();
  late_deleter.join();
  request.join();
  std::set<std::string> const deleted = {keys[0], keys[2], keys[5], keys[7]};
  EXPECT_EQ(reply["ok"], true);
  for (auto const& key : keys) {
    EXPECT_EQ(stored(key).is_null(), deleted.contains(key)) << key;
  }
  Json const file = saved();
  EXPECT_EQ(file.size(), 4u);
  for (Json const& r : file) EXPECT_EQ(r["analysis_source"], "pinterest-html");
  EXPECT_EQ(service.store.revision(), revision);
}

DeleteCase const DELETE_CASES[] = {
    {"captured_page", pinterest_analyze_captured_page, false},
    {"deep_analysis", deep_analyze, true},
    {"classification", classify_pinterest, false},
};

INSTANTIATE_TEST_SUITE_P(Table, DeletedMeanwhile, testing::ValuesIn(DELETE_CASES),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace plumora::pinterest
