// The collection endpoints against the real program and its data file.
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <thread>

namespace plumora::collection {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

// Members are built in the order declared and destroyed in reverse: the directory has to exist
// before the service starts in it, and the service before it can hand out a client. Each test gets
// a fresh set, so revisions start from zero.
class Collection : public ::testing::Test {
 protected:
  TempDir home;
  ServiceProcess service{home.path()};
  httplib::Client client = service.client();

  // Uses EXPECT rather than ASSERT because a function that returns a value cannot use the fatal
  // form. Without a reply it returns a JSON null, so the caller's comparison fails instead of
  // reading a missing response. Objects of ordered_json compare as sequences, so equality checks
  // on replies also pin the order of members.
  Json post(std::string const& path, Json const& body, int expected_status = 200) {
    auto const res = post_json(client, path, body.dump());
    EXPECT_TRUE(res);
    if (!res) return nullptr;
    EXPECT_EQ(res->status, expected_status) << path << " " << body.dump() << " -> " << res->body;
    return json_of(res);
  }
  Json add(Json const& items) { return post("/api/add", Json{{"items", items}}); }
  Json list() { return json_of(client.Get("/api/items")); }
  // One member of every row, in listing order. Texts come without quotes and other values as their
  // JSON, so a number 2 reads "2".
  std::vector<std::string> listed(char const* name) {
    std::vector<std::string> out;
    for (auto const& row : list())
      out.push_back(row[name].is_string() ? row[name].get<std::string>() : row[name].dump());
    return out;
  }
  // Reads the disk and not the service, so a test can tell what was saved from what is only in
  // memory.
  Json stored() { return Json::parse(read_file(service.data_file())); }
  fs::file_time_type written() { return fs::last_write_time(service.data_file()); }
};

TEST_F(Collection, ARowWithOnlyAMediaUrlGetsEveryDefault) {
  auto const before = std::chrono::system_clock::now();
  EXPECT_EQ(add(Json::array({{{"media_url", "https://cdn.example/a.jpg"}}})),
            (Json{{"ok", true}, {"added", 1}, {"total", 1}, {"revision", 1}}));
  Json const row = list()[0];
  // The time is the service's own, in whole seconds, so it is checked with a tolerance of 5 and
  // then copied into the expected row.
  auto const captured_at = row["captured_at"].get<std::int64_t>();
  EXPECT_NEAR(captured_at, std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count(), 5);
  Json expected = {{"platform", "instagram"},
                   {"post_id", "sem_id"},
                   {"post_url", ""},
                   {"source_page_url", ""},
                   {"media_url", "https://cdn.example/a.jpg"},
                   {"download_url", "https://cdn.example/a.jpg"},
                   {"thumbnail", "https://cdn.example/a.jpg"},
                   {"media_type", "image"},
                   {"width", 0},
                   {"height", 0},
                   {"quality", "Melhor disponível"},
                   {"slide_index", 1},
                   {"title", "Publicação"},
                   {"author", ""},
                   {"captured_at", captured_at}};
  // Compared before `key` is added to the expected row: the file holds 15 members and no key,
  // while the listing has the key as its last member.
  EXPECT_EQ(stored(), Json::array({expected}));
  // The prefix "instagram:sem_id:1:" is 19 characters long (10 + 7 + 2), so substr(19) takes the
  // digest from the row itself. This test therefore pins the prefix and leaves the digest to the
  // item tests.
  expected["key"] = "instagram:sem_id:1:" + row["key"].get<std::string>().substr(19);
  EXPECT_EQ(row, expected);
  EXPECT_EQ(read_file(service.data_file()).find("\\u"), std::string::npos) << "accents stored as letters";
}

// The revision counts successful add requests, not rows: the second post adds nothing and still
// moves it from 1 to 2.
TEST_F(Collection, PostingTheSameRowTwiceAddsItOnceButCountsTheRevision) {
  Json const rows = Json::array({{{"media_url", "https://m/1"}, {"post_id", "p"}}});
  EXPECT_EQ(add(rows), (Json{{"ok", true}, {"added", 1}, {"total", 1}, {"revision", 1}}));
  EXPECT_EQ(add(rows), (Json{{"ok", true}, {"added", 0}, {"total", 1}, {"revision", 2}}));
  // A later element of the same request with the same key is skipped too,
  // and an existing row is never updated.
  EXPECT_EQ(add(Json::array({{{"media_url", "https://m/1"}, {"post_id", "p"}, {"title", "new"}},
                             {{"media_url", "https://m/2"}},
                             {{"media_url", "https://m/2"}, {"title", "dup"}}}))["added"],
            1);
  // Neither "new" nor "dup" shows up, so both skipped duplicates left the rows already held
  // untouched.
  EXPECT_EQ(listed("title"), (std::vector<std::string>{"Publicação", "Publicação"}));
}

TEST_F(Collection, MediaUrlsAreTrimmedAndMustStartWithHttp) {
  Json const reply = add(Json::array({
      {{"media_url", "  https://m/spaced \t"}},
      {{"media_url", "HTTPS://m/capital"}},
      {{"media_url", "ftp://m/other"}},
      {{"media_url", "data:image/png;base64,xx"}},
      {{"media_url", ""}},
      {{"title", "no media"}},
      "not an object",
      7,
      nullptr,
      {{"media_url", "http://m/plain"}},
      {{"media_url", "httpfoo"}},
  }));
  EXPECT_EQ(reply["added"], 3);
  auto urls = listed("media_url");
  // Sorted so that the check does not depend on the listing order, which has a test of its own.
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(urls, (std::vector<std::string>{"http://m/plain", "httpfoo", "https://m/spaced"}));
}

TEST_F(Collection, AnArrayBodyAddsRowsAndNeverReplaces) {
  add(Json::array({{{"media_url", "https://m/old"}}}));
  // A bare array is taken as the items themselves. `replace_all` here is a member of a row and not
  // of the request, so the old row stays and the total is 2.
  EXPECT_EQ(post("/api/add", Json::array({{{"media_url", "https://m/new"}, {"replace_all", true}}}))["total"], 2);
}

TEST_F(Collection, ItemsThatAreNoArrayAnswer400WithoutSideEffects) {
  add(Json::array({{{"media_url", "https://m/1"}}}));
  auto const before = read_file(service.data_file());
  for (Json const& items : {Json(nullptr), Json("text"), Json(5), Json::object(), Json(false)}) {
    SCOPED_TRACE(items.dump());
    EXPECT_EQ(post("/api/add", Json{{"items", items}, {"replace_all", true}}, 400),
              (Json{{"ok", false}, {"error", "Formato inválido"}, {"code", "bad_input"}}));
  }
  EXPECT_EQ(json_of(client.Get("/api/bridge/state")), (Json{{"ok", true}, {"count", 1}, {"revision", 1}}));
  EXPECT_EQ(read_file(service.data_file()), before);
}

TEST_F(Collection, AnEmptyAddStillRewritesTheFileAndCountsTheRevision) {
  for (auto const* body : {"", "{}", "[]", "null"}) {
    SCOPED_TRACE(body);
    // With the file gone, the "[]" read below can only come from this request's save. Removing a
    // file that does not exist is no error.
    fs::remove(service.data_file());
    auto const res = post_json(client, "/api/add", body);
    ASSERT_TRUE(res);
    EXPECT_EQ(json_of(res)["added"], 0);
    EXPECT_EQ(read_file(service.data_file()), "[]");
  }
  // One revision for each of the four bodies, although none of them brought a row.
  EXPECT_EQ(json_of(client.Get("/api/bridge/state"))["revision"], 4);
}

// The flag need not be a boolean. Texts and containers count by being non-empty, whatever they
// hold, so "false", "0" and [0] replace, while "", [], 0, 0.0 and null do not.
TEST_F(Collection, ReplaceAllFollowsTruthiness) {
  struct Case {
    Json flag;
    bool replaces;
  };
  Case const cases[] = {{true, true},           {1, true},      {"false", true}, {"0", true}, {Json::array({0}), true},
                        {{{"a", 0}}, true},     {false, false}, {0, false},      {"", false}, {nullptr, false},
                        {Json::array(), false}, {0.0, false}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.flag.dump());
    // All cases share one service, so each starts from an emptied collection. A failed clear ends
    // the test, since the later totals would mean nothing.
    ASSERT_EQ(post("/api/clear", Json::object())["ok"], true);
    add(Json::array({{{"media_url", "https://m/old"}}}));
    Json const reply = post("/api/add", Json{{"items", Json::array()}, {"replace_all", c.flag}});
    // The request brings no rows, so the total tells just whether the old row survived: 0 when
    // replaced, 1 when kept.
    EXPECT_EQ(reply["total"], c.replaces ? 0 : 1);
  }
}

TEST_F(Collection, ClearEmptiesWithoutCountingAndWritesBrackets) {
  add(Json::array({{{"media_url", "https://m/1"}}, {{"media_url", "https://m/2"}}}));
  EXPECT_EQ(post("/api/clear", Json::object()), (Json{{"ok", true}}));
  EXPECT_EQ(read_file(service.data_file()), "[]");
  // The revision stays at the 1 that the add gave it. Clients learn of a clear through the changes
  // endpoint, which then asks them to load the full list.
  EXPECT_EQ(json_of(client.Get("/api/bridge/state")), (Json{{"ok", true}, {"count", 0}, {"revision", 1}}));
  fs::remove(service.data_file());
  EXPECT_EQ(post("/api/clear", Json::object()), (Json{{"ok", true}}));
  EXPECT_EQ(read_file(service.data_file()), "[]") << "clearing an empty collection still saves";
}

TEST_F(Collection, WholeNumberConversionsAndABadValueKeepTheRowsBeforeIt) {
  EXPECT_EQ(add(Json::array({{{"media_url", "https://m/a"}, {"width", 12.7}, {"height", "12"}},
                             {{"media_url", "https://m/b"}, {"width", " -3 "}, {"height", true}}}))["added"],
            2);
  auto const before_bad = read_file(service.data_file());
  auto const res = post_json(client, "/api/add",
                             Json{{"items", Json::array({{{"media_url", "https://m/c"}},
                                                         {{"media_url", "https://m/d"}, {"width", "abc"}},
                                                         {{"media_url", "https://m/e"}}})}}
                                 .dump());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(json_of(res),
            (Json{{"ok", false}, {"error", "Erro interno no Plumora."}, {"code", "internal"}, {"path", "/api/add"}}));
  EXPECT_EQ(read_file(service.data_file()), before_bad) << "the failed request wrote nothing";
  EXPECT_EQ(json_of(client.Get("/api/bridge/state")), (Json{{"ok", true}, {"count", 3}, {"revision", 1}}));
  auto urls = listed("media_url");
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(urls, (std::vector<std::string>{"https://m/a", "https://m/b", "https://m/c"}));
  for (auto const& row : list()) {
    if (row["media_url"] == "https://m/a") EXPECT_EQ(row["width"].dump() + row["height"].dump(), "1212");
    if (row["media_url"] == "https://m/b") EXPECT_EQ(row["width"].dump() + row["height"].dump(), "-31");
  }
  // The next successful save writes the row the failed request left in memory.
  add(Json::array());
  EXPECT_EQ(stored().size(), 3u);
}

// With `replace_all` the old rows go before the new ones are converted, and a conversion error
// does not bring them back. The text "1.5" is such an error, as a text has to hold a whole number.
// A failed save behaves differently: it restores the rows.
TEST_F(Collection, AFailedReplaceHasAlreadyEmptiedTheCollection) {
  add(Json::array({{{"media_url", "https://m/old"}}}));
  EXPECT_EQ(post("/api/add",
                 Json{{"replace_all", true},
                      {"items", Json::array({{{"media_url", "https://m/x"}, {"slide_index", "1.5"}}})}},
                 500)["error"],
            "Erro interno no Plumora.");
  EXPECT_EQ(list(), Json::array());
}

// A carousel reads slide 1, 2, 3; posts of one capture keep their order.
TEST_F(Collection, ListingIsNewestFirstWithEachPostsSlidesTogetherInOrder) {
  add(Json::array({{{"media_url", "https://m/old"}}}));
  // Capture times are whole seconds, so waiting longer than one puts the next rows in a later
  // second than the old one.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // Post p is seen first, so its slides lead. s3 arrives after q's rows and still joins p, and q's
  // slides arrive as 2, 1 and are listed as 1, 2.
  add(Json::array({{{"media_url", "https://m/s1"}, {"post_id", "p"}, {"slide_index", 1}},
                   {{"media_url", "https://m/s2"}, {"post_id", "p"}, {"slide_index", 2}},
                   {{"media_url", "https://m/t2"}, {"post_id", "q"}, {"slide_index", 2}},
                   {{"media_url", "https://m/t1"}, {"post_id", "q"}, {"slide_index", 1}},
                   {{"media_url", "https://m/s3"}, {"post_id", "p"}, {"slide_index", 3}}}));
  EXPECT_EQ(listed("media_url"), (std::vector<std::string>{"https://m/s1", "https://m/s2", "https://m/s3",
                                                           "https://m/t1", "https://m/t2", "https://m/old"}));
}

TEST_F(Collection, ListingCopesWithHandEditedRows) {
  // The first process has to be gone before the file is edited, or a save of its own could
  // overwrite the edit. The second process then reads the edited file when it starts.
  service.kill_hard();
  write_file(service.data_file(),
             R"([{"media_url":"a","captured_at":"late","slide_index":3},{"media_url":"b","captured_at":10},)"
             R"({"media_url":"c"},{"media_url":"d","captured_at":10,"slide_index":[1]}])");
  ServiceProcess again(home.path());
  httplib::Client second = again.client();
  Json const rows = json_of(second.Get("/api/items"));
  std::vector<std::string> order;
  for (auto const& row : rows) order.push_back(row["media_url"]);
  // b and d share the time 10 and keep their file order. A missing time (c) and one that is text
  // (a) rank below any real one here, and between those two c, without a slide, goes before a with
  // slide 3.
  EXPECT_EQ(order, (std::vector<std::string>{"b", "d", "c", "a"}));
}

// The listing is written from the rows' file texts: rows of every shape list
// as their values with `key` set, a stored `key` member overwritten in place.
TEST_F(Collection, ListedRowsAreTheStoredValuesWithTheirKeys) {
  service.kill_hard();
  // The rows cover a stale key in second place, escapes and accents, nested values, an empty
  // object, and an inner `key` that must be left alone.
  Json const stored_rows =
      Json::parse(R"([{"media_url":"a","key":"stale","t":"é \"q\" \\ \n","n":[1,{"x":[]}],"f":1.5},{},)"
                  R"({"media_url":"c","nested":{"key":"inner"}}])");
  write_file(service.data_file(), stored_rows.dump(2));
  ServiceProcess again(home.path());
  httplib::Client second = again.client();
  Json const rows = json_of(second.Get("/api/items"));
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i = 0; i < rows.size(); ++i) {
    Json expected = stored_rows[i];
    ASSERT_TRUE(rows[i]["key"].is_string());
    // Assigning to ordered_json overwrites an existing member where it stands and appends a new
    // one at the end, which is just what the listing should do. Comparing the dumps then checks
    // values and order together.
    expected["key"] = rows[i]["key"];
    EXPECT_EQ(rows[i].dump(), expected.dump()) << "member order kept";
  }
  EXPECT_NE(rows[0]["key"], "stale");
  EXPECT_EQ(rows[0].begin().key(), "media_url");
  EXPECT_EQ(std::next(rows[0].begin()).key(), "key") << "an existing key member keeps its place";
}

// The listing is sent in pieces as it is made, with its length announced; a
// change while one is sent leaves it whole.
TEST_F(Collection, AListingIsSentWholeInPiecesWhileTheCollectionChanges) {
  Json rows = Json::array();
  for (int i = 0; i < 3000; ++i) {
    rows.push_back({{"media_url", "https://m/" + std::to_string(i)}, {"title", std::string(200, 'x')}});
  }
  rows.push_back({{"media_url", "https://m/key"}, {"key", "own"}});
  add(rows);
  auto const whole = client.Get("/api/items");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->get_header_value("Content-Length"), std::to_string(whole->body.size()));
  ASSERT_EQ(Json::parse(whole->body).size(), 3001u);
  std::jthread clearing([&] {
    httplib::Client other = service.client();
    EXPECT_EQ(json_of(post_json(other, "/api/clear", "{}"))["ok"], true);
  });
  auto const during = client.Get("/api/items");
  clearing.join();
  ASSERT_TRUE(during);
  size_t const listed = Json::parse(during->body).size();
  EXPECT_TRUE(listed == 0 || listed == 3001) << listed;
}

// The page follows the collection by the rows added after the revision it saw.
TEST_F(Collection, ChangesAnswerTheRowsAddedSinceARevisionOrAskForTheFullList) {
  auto const changes = [&](Json body) { return post("/api/items/changes", body); };
  // Without `since` there is nothing to follow, so the answer asks for the full list, carries no
  // items and gives the revision to start from.
  EXPECT_EQ(changes(Json::object()), (Json{{"ok", true}, {"full", true}, {"revision", 0}}));
  EXPECT_EQ(changes({{"since", 0}}), (Json{{"ok", true}, {"full", false}, {"revision", 0}, {"items", Json::array()}}));
  add(Json::array({{{"media_url", "https://m/1"}}}));
  // Puts the second add in a later second, so that newest-first order is certain when compared
  // with list().
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  add(Json::array({{{"media_url", "https://m/2"}, {"post_id", "p"}, {"slide_index", 2}},
                   {{"media_url", "https://m/3"}, {"post_id", "p"}, {"slide_index", 1}}}));
  Json const everything = changes({{"since", 0}});
  EXPECT_EQ(everything["full"], false);
  EXPECT_EQ(everything["revision"], 2);
  EXPECT_EQ(everything["items"], list()) << "the same rows, in listing order";
  Json const latest = changes({{"since", 1}});
  ASSERT_EQ(latest["items"].size(), 2u);
  // m/3 was sent after m/2 but is slide 1 of the same post, so it comes first here as in the
  // listing.
  EXPECT_EQ(latest["items"][0]["media_url"], "https://m/3");
  EXPECT_EQ(changes({{"since", 2}})["items"], Json::array());
  // An add that inserts nothing still counts a revision.
  add(Json::array({{{"media_url", "https://m/1"}}}));
  EXPECT_EQ(changes({{"since", 2}}), (Json{{"ok", true}, {"full", false}, {"revision", 3}, {"items", Json::array()}}));

  // Revisions this start has not reached, and texts or fractions, cannot be followed.
  for (Json const& since : {Json(4), Json(-1), Json("3"), Json(2.5), Json(nullptr)}) {
    // The current revision is 3, so 4 lies ahead of it and -1 before the start. "3" is refused for
    // being text even though its number would fit.
    EXPECT_EQ(changes({{"since", since}}), (Json{{"ok", true}, {"full", true}, {"revision", 3}})) << since;
  }
  // A removal sends every client that saw an older or the same revision to the full list.
  EXPECT_EQ(post("/api/delete", {{"keys", {latest["items"][0]["key"]}}})["removed"], 1);
  // A delete does not raise the revision, so a client at 3 looks up to date by number alone. It
  // must still be told to reload, or it would go on showing the removed row.
  EXPECT_EQ(changes({{"since", 3}})["full"], true);
  add(Json::array({{{"media_url", "https://m/4"}}}));
  // The add moved the revision to 4, but 3 remains unusable: answering with m/4 alone would hide
  // the removal. From 4 on, changes can be followed again, until the clear below.
  EXPECT_EQ(changes({{"since", 3}})["full"], true);
  Json const after = changes({{"since", 4}});
  EXPECT_EQ(after["full"], false);
  EXPECT_EQ(after["items"], Json::array());
  post("/api/clear", Json::object());
  EXPECT_EQ(changes({{"since", 4}})["full"], true);
}

TEST_F(Collection, DeleteRemovesSelectedKeysOnceAndAlwaysSaves) {
  add(Json::array({{{"media_url", "https://m/1"}}, {{"media_url", "https://m/2"}}, {{"media_url", "https://m/3"}}}));
  Json const rows = list();
  std::string const first = rows[0]["key"];
  // The repeated key counts once, and the unknown key, the number and the null are passed over
  // without failing the request.
  EXPECT_EQ(post("/api/delete", Json{{"keys", {first, first, "nope:1:1:0", 5, nullptr}}}),
            (Json{{"ok", true}, {"removed", 1}}));
  fs::remove(service.data_file());
  EXPECT_EQ(post("/api/delete", Json{{"keys", {"nope"}}}), (Json{{"ok", true}, {"removed", 0}}));
  EXPECT_EQ(stored().size(), 2u) << "a delete that removed nothing still saves";
  // Unlike `items` in an add, `keys` of the wrong shape is no error: it answers 200 and removes
  // nothing.
  for (Json const& keys : {Json(nullptr), Json("text"), Json(3), Json::object()}) {
    EXPECT_EQ(post("/api/delete", Json{{"keys", keys}})["removed"], 0) << keys.dump();
  }
  EXPECT_EQ(post("/api/delete", Json::object())["removed"], 0);
  // Three rows less one leaves 2, and the revision is still the add's 1 after all these deletes.
  EXPECT_EQ(json_of(client.Get("/api/bridge/state")), (Json{{"ok", true}, {"count", 2}, {"revision", 1}}));
}

// Normalising must be stable. The platform is lower-cased and the post id becomes text before the
// row is stored, so a listed row sent back yields the same key. The title is no part of the key,
// so changing it does not make a new row.
TEST_F(Collection, AListedRowPostedBackGetsTheSameKeyAndIsNotAddedAgain) {
  add(Json::array({{{"media_url", "https://m/1"}, {"platform", "Pinterest"}, {"post_id", 99}, {"slide_index", "2"}}}));
  Json const row = list()[0];
  EXPECT_EQ(row["platform"], "pinterest");
  EXPECT_EQ(row["post_id"], "99");
  EXPECT_EQ(add(Json::array({row}))["added"], 0);
  Json changed = row;
  changed["key"] = "something else";
  changed["title"] = "other";
  EXPECT_EQ(add(Json::array({changed}))["added"], 0) << "an incoming key is dropped";
  EXPECT_FALSE(stored()[0].contains("key")) << "the key is never stored";
}

TEST_F(Collection, AFailedSaveAnswers500TakesTheChangeBackAndDoesNotCount) {
  add(Json::array({{{"media_url", "https://m/1"}}}));
  fs::path const blocker = fs::path(service.data_file()).concat(".tmp");
  fs::create_directories(blocker / "in-the-way");
  auto const res = post_json(client, "/api/add", R"({"items":[{"media_url":"https://m/2"}]})");
  ASSERT_TRUE(res);
  EXPECT_EQ(json_of(res),
            (Json{{"ok", false}, {"error", "Erro interno no Plumora."}, {"code", "internal"}, {"path", "/api/add"}}));
  EXPECT_EQ(json_of(client.Get("/api/bridge/state")), (Json{{"ok", true}, {"count", 1}, {"revision", 1}}));
  Json const before = stored();
  EXPECT_EQ(before.size(), 1u) << "the old file stays whole";
  EXPECT_EQ(post_json(client, "/api/clear", "{}")->status, 500);
  EXPECT_EQ(list().size(), 1u) << "a clear that could not be saved did not happen";
  fs::remove_all(blocker);
  EXPECT_EQ(post("/api/delete", Json::object())["removed"], 0);
  EXPECT_EQ(stored(), before) << "the next save writes the collection as it was";
}

TEST_F(Collection, ConcurrentAddsEachCountAndAllRowsArrive) {
  constexpr int THREADS = 8;
  constexpr int PER_THREAD = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([t] {
      httplib::Client c("127.0.0.1", 8765);
      for (int i = 0; i < PER_THREAD; ++i) {
        auto const res = post_json(
            c, "/api/add", Json{{"items", {{{"media_url", "https://m/" + std::to_string(t * 100 + i)}}}}}.dump());
        EXPECT_TRUE(res && res->status == 200);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(json_of(client.Get("/api/bridge/state")),
            (Json{{"ok", true}, {"count", THREADS * PER_THREAD}, {"revision", THREADS * PER_THREAD}}));
  // Fails if an older state were written over a newer one, even when the count in memory is right.
  EXPECT_EQ(stored().size(), static_cast<size_t>(THREADS * PER_THREAD)) << "the last save holds every row";
}

}  // namespace

}  // namespace plumora::collection
