// The download endpoints of the real plumora-service, fetching from a local
// fixture server (and through the real yt-dlp and FFmpeg for Pinterest videos).
#include "collection/item.h"
#include "common/json.h"
#include "tests/support/fixture_server.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

namespace plumora::download {

namespace fs = std::filesystem;

namespace {

// Media made once for the whole suite: a DASH stream of separate video and
// audio, a direct MP4 above the video minimum and one below it.
struct Media {
  // Held for the whole suite, since each test's server mounts this folder at /media.
  TempDir folder;
  std::string big_mp4;
  std::string small_mp4;
  Media() {
    make_test_mp4(folder.path() / "big.mp4", 10, "640x480");
    make_test_mp4(folder.path() / "small.mp4", 1, "160x120");
    big_mp4 = read_file(folder.path() / "big.mp4");
    small_mp4 = read_file(folder.path() / "small.mp4");
    fs::create_directories(folder.path() / "dash");
    // The two -map options take the video and the audio as streams of their own, so a download has
    // to merge them again. With -c copy they are repackaged without a new encoding.
    std::string const command = "ffmpeg -nostdin -v error -y -i '" + (folder.path() / "big.mp4").string() +
                                "' -map 0:v -map 0:a -c copy -f dash -seg_duration 2 '" +
                                (folder.path() / "dash" / "manifest.mpd").string() + "'";
    // Stops the suite here, where the cause is plain, instead of letting the Pinterest tests fail
    // later on a manifest that is not there.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not make the DASH stream");
  }
};
// Kept outside the fixture because GoogleTest makes a new fixture object for each test. It is set
// only between SetUpTestSuite and TearDownTestSuite.
Media* media = nullptr;

// What one request carried, copied out because the request object does not outlive its handler. A
// header that was not sent reads as an empty text, so tests compare with "" to show its absence.
struct Seen {
  std::string path;
  std::string referer, user_agent, accept, cookie;
};

class DownloadServiceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { media = new Media(); }
  static void TearDownTestSuite() { delete media; }

  void SetUp() override {
    auto& s = fixture.server;
    // Recorded before the reply is sent: a logger runs after it, when the
    // client may already have moved on.
    s.set_pre_routing_handler([this](httplib::Request const& req, httplib::Response&) {
      // The handler runs on the server's threads while the test reads the list from its own, so
      // both sides take the mutex.
      std::lock_guard lock(mutex);
      seen.push_back({req.path, req.get_header_value("Referer"), req.get_header_value("User-Agent"),
                      req.get_header_value("Accept"), req.get_header_value("Cookie")});
      // Unhandled lets the routing below go on; Handled would end the request here, before its
      // route is reached.
      return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get("/forbidden", [](auto const&, httplib::Response& res) { res.status = 403; });
    s.Get("/missing", [](auto const&, httplib::Response& res) { res.status = 404; });
    s.Get("/busy", [](auto const&, httplib::Response& res) { res.status = 429; });
    s.Get("/broken", [](auto const&, httplib::Response& res) { res.status = 503; });
    // Announces 1000 bytes, sends 10 and closes.
    s.Get("/short", [](auto const&, httplib::Response& res) {
      // Returning false breaks the reply off after 10 of the 1000 announced bytes, so the client
      // can tell that the transfer was cut and not just short.
      res.set_content_provider(1000, "image/png", [](size_t, size_t, httplib::DataSink& sink) {
        sink.write("0123456789", 10);
        return false;
      });
    });
    s.Get("/png", [](auto const&, httplib::Response& res) { res.set_content("PNG-BYTES", "image/png"); });
    s.Get("/photo.png", [](auto const&, httplib::Response& res) { res.set_content("PNG-BYTES", "image/png"); });
    s.Get("/webm", [](auto const&, httplib::Response& res) { res.set_content("WEBM-BYTES", "video/webm"); });
    s.Get("/mp4-as-image", [](auto const&, httplib::Response& res) { res.set_content("MP4", "video/mp4"); });
    // The capitals and the parameter are there to show that the type is matched without regard to
    // either: it must still lead to .webp.
    s.Get("/webp-noext", [](auto const&, httplib::Response& res) { res.set_content("WEBP", "Image/WEBP; q=1"); });
    // Fills the body directly, since set_content would also set a Content-Type.
    s.Get("/untyped", [](auto const&, httplib::Response& res) { res.body = "UNTYPED"; });
    s.Get("/gzip", [](auto const&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      // The type names no image format, so the file keeps the extension guessed beforehand. The
      // 200000 equal characters shrink greatly, so saving the packed bytes by mistake would show
      // at once.
      res.set_content(gzip(std::string(200000, 'z')), "application/octet-stream");
    });
    s.Get("/redirect", [](auto const&, httplib::Response& res) { res.set_redirect("/png"); });
    s.Get("/set-cookie", [](auto const&, httplib::Response& res) {
      res.set_header("Set-Cookie", "visit=1; Path=/");
      res.set_content("PNG-BYTES", "image/png");
    });
    s.set_mount_point("/media", media->folder.path().string());
    // Comes after the routes and the mount, so the first request already finds them all.
    fixture.start();
  }

  // A full captured item as /api/add forms it.
  Json item(std::string const& post_id, std::string const& download_url, Json extra = Json::object()) const {
    // The three media addresses start out equal, so when download_url fails no other address can
    // save the item unless a test sets one. The members of extra are laid over the row at the end
    // and replace defaults of the same name; they can't remove one, which is why some tests call
    // erase.
    Json row = {{"platform", "instagram"},
                {"post_id", post_id},
                {"post_url", "https://www.instagram.com/p/" + post_id + "/"},
                {"source_page_url", ""},
                {"media_url", download_url},
                {"download_url", download_url},
                {"thumbnail", download_url},
                {"media_type", "image"},
                {"width", 0},
                {"height", 0},
                {"quality", "Melhor disponível"},
                {"slide_index", 1},
                {"title", "Post " + post_id},
                {"author", ""},
                {"captured_at", 1700000000}};
    for (auto& [name, value] : extra.items()) row[name] = value;
    return row;
  }

  // Writes `rows` as the data file and starts the service on it.
  void start(std::vector<Json> const& rows) {
    Json all = Json::array();
    for (auto const& row : rows) all.push_back(row);
    fs::path const data = home.path() / ".velkaro" / "plumora" / "captured_items.json";
    fs::create_directories(data.parent_path());
    // The stream is a temporary and closes at the end of this statement, so the whole file is on
    // disk before the service starts on the next line.
    std::ofstream(data) << all.dump();
    service.emplace(home.path());
  }

  // No reply at all throws, as there is nothing to return. An unexpected status only marks the
  // test as failed, and the body is still parsed and returned, so the caller's own checks run too.
  Json post(std::string const& path, Json const& body, int expected_status = 200) {
    auto client = service->client();
    auto res = post_json(client, path, body.dump());
    if (!res) throw std::runtime_error("no reply from " + path);
    EXPECT_EQ(res->status, expected_status) << path << " " << res->body;
    return Json::parse(res->body);
  }

  Json download(std::vector<Json> const& rows, Json extra = Json::object()) {
    Json body = {{"keys", Json::array()}, {"output_dir", service_path_text(out.path())}};
    for (auto const& row : rows) body["keys"].push_back(collection::item_key(row));
    for (auto& [name, value] : extra.items()) body[name] = value;
    return post("/api/download", body);
  }

  // Returns a copy, so the caller can go through it without holding the mutex.
  std::vector<Seen> requests() {
    std::lock_guard lock(mutex);
    return seen;
  }

  FixtureServer fixture;
  std::mutex mutex;
  std::vector<Seen> seen;
  TempDir home;
  TempDir out;
  // Empty until start() or the test itself fills it, and post() relies on that having happened.
  // Being the last member it is destroyed first, ahead of the folders and the server it works
  // with.
  std::optional<ServiceProcess> service;
};

TEST_F(DownloadServiceTest, ACandidateThatFailsGivesWayToTheNext) {
  // download_url is tried first and gets a 403, then media_url delivers. The extension .png comes
  // from the reply's type, as the address has none.
  Json const row = item("1", fixture.url("/forbidden"), {{"media_url", fixture.url("/png")}});
  start({row});
  Json const reply = download({row});
  EXPECT_EQ(reply["success"], 1);
  EXPECT_EQ(reply["errors"], Json::array());
  fs::path const file = out.path() / "instagram" / "imagens" / "Post 1 [1]_slide_01.png";
  EXPECT_EQ(read_file(file), "PNG-BYTES");
  // The size 9 is the length of "PNG-BYTES". The path goes through fs::canonical because the reply
  // holds resolved paths, and the temporary folder may be reached through a symbolic link.
  Json const expected_entry = {{"post_id", "1"}, {"path", fs::canonical(file).string()}, {"size", 9}};
  EXPECT_EQ(reply["files"], Json::array({expected_entry}));
  EXPECT_EQ(reply["output"], fs::canonical(out.path()).string());
}

TEST_F(DownloadServiceTest, WhenEveryCandidateFailsTheLastFailureIsTheItemsError) {
  Json const all_fail = item("2", fixture.url("/forbidden"),
                             {{"media_url", "http://127.0.0.1:1/refused.jpg"}, {"thumbnail", fixture.url("/missing")}});
  Json const no_candidate = item("3", "blob:https://x/1", {{"slide_index", 4}});
  start({all_fail, no_candidate});
  Json const reply = download({all_fail, no_candidate});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["success"], 0);
  Json const expected = {
      {{"post_id", "2"},
       {"slide", 1},
       {"error", "A mídia não foi encontrada no site; pode ter sido removida (HTTP 404)."},
       {"technical", "404 Client Error: Not Found for url: " + fixture.url("/missing")},
       {"code", "failed"}},
      {{"post_id", "3"}, {"slide", 4}, {"error", "Nenhuma URL de mídia pôde ser baixada"}, {"code", "failed"}}};
  EXPECT_EQ(reply["errors"], expected);
}

// The reason comes first, in Portuguese; the client's own text stays as technical.
TEST_F(DownloadServiceTest, CommonFailuresGetAPlainReasonAndKeepTheirText) {
  struct Case {
    std::string url;
    char const* error;
    char const* technical_start;
  } const cases[] = {
      {fixture.url("/forbidden"), "O site recusou o acesso à mídia (HTTP 403).", "403 Client Error: Forbidden"},
      {fixture.url("/busy"), "O site recebeu pedidos demais; tente de novo em alguns minutos (HTTP 429).",
       "429 Client Error"},
      {fixture.url("/broken"), "O site está com problemas; tente de novo mais tarde (HTTP 503).", "503 Server Error"},
      {fixture.url("/short"), "A transferência foi interrompida antes do fim.", "transfer closed with"},
      {"http://127.0.0.1:1/refused.jpg", "Sem conexão com a internet ou o site não respondeu.", "Failed to connect"},
      {"http://media.invalid/x.jpg", "Sem conexão com a internet ou o site não respondeu.", "Could not resolve host"},
      // Unroutable: the test's network namespace has loopback only.
      {"http://10.255.255.1/x.jpg", "Sem conexão com a internet ou o site não respondeu.", ""},
  };
  std::vector<Json> rows;
  for (auto const& c : cases) rows.push_back(item(std::to_string(rows.size()), c.url));
  start(rows);
  Json const reply = download(rows);
  ASSERT_EQ(reply["errors"].size(), std::size(cases)) << reply.dump();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Json const& entry = reply["errors"][i];
    EXPECT_EQ(entry["error"], cases[i].error) << cases[i].url;
    EXPECT_TRUE(entry["technical"].get<std::string>().starts_with(cases[i].technical_start)) << entry.dump();
  }
}

TEST_F(DownloadServiceTest, TheRepliesContentTypeSetsTheExtension) {
  // Folder and extension have different sources. The stored media_type picks the folder, so an MP4
  // stored as an image lands in imagens as .mp4, and "pending" goes there too. The reply's type
  // picks the extension; without one a video falls back to .mp4.
  struct Case {
    std::string path;
    char const* media_type;
    char const* file;
  } const cases[] = {
      {"/webm", "video", "instagram/videos/Post webm [webm]_slide_01.webm"},
      {"/untyped", "video", "instagram/videos/Post untyped [untyped]_slide_01.mp4"},
      {"/mp4-as-image", "image", "instagram/imagens/Post mp4-as-image [mp4-as-image]_slide_01.mp4"},
      {"/webp-noext", "pending", "instagram/imagens/Post webp-noext [webp-noext]_slide_01.webp"},
  };
  std::vector<Json> rows;
  // Dropping the slash turns "/webm" into the post ID "webm" and the title "Post webm", which is
  // where the expected names come from.
  for (auto const& c : cases)
    rows.push_back(item(c.path.substr(1), fixture.url(c.path), {{"media_type", c.media_type}}));
  start(rows);
  Json const reply = download(rows);
  EXPECT_EQ(reply["success"], 4) << reply.dump();
  for (auto const& c : cases) EXPECT_TRUE(fs::exists(out.path() / c.file)) << c.file;
}

TEST_F(DownloadServiceTest, ExistingFilesAreSkippedUnlessOverwriteIsOn) {
  // The address ends in .png like the reply's type, so the name guessed before the fetch equals
  // the name saved. That match is what makes the skip possible.
  Json const row = item("4", fixture.url("/photo.png"));
  start({row});
  // A key given twice is worked through twice: the first entry saves the file and the second finds
  // it there.
  Json const twice = download({row, row});
  EXPECT_EQ(twice["success"], 1);
  EXPECT_EQ(twice["skipped"], 1);
  EXPECT_EQ(requests().size(), 1u) << "a skipped item is not fetched";

  // Any value that counts as true switches overwrite on, whatever the word means, so "não" does
  // too. Both entries are then fetched to the same path, and files lists it twice.
  Json const again = download({row, row}, {{"overwrite", "não"}});
  EXPECT_EQ(again["success"], 2);
  EXPECT_EQ(again["skipped"], 0);
  EXPECT_EQ(again["files"].size(), 2u);
}

// A later run finds the files there: it names them, and may show their folder.
TEST_F(DownloadServiceTest, FilesFoundThereAreListedAndTheirFolderMayBeOpened) {
  Json const row = item("5", fixture.url("/photo.png"));
  start({row});
  Json const first = download({row});
  ASSERT_EQ(first["files"].size(), 1u) << first.dump();
  EXPECT_EQ(first["existing"], Json::array());
  std::string const saved = first["files"][0]["path"];
  service.reset();
  service.emplace(home.path());
  Json const again = download({row});
  EXPECT_EQ(again["skipped"], 1);
  EXPECT_EQ(again["existing"], Json::array({saved}));
  EXPECT_EQ(post("/api/open-path", {{"path", fs::path(saved).parent_path().string()}})["ok"], true);
}

TEST_F(DownloadServiceTest, TheSkipTestLooksOnlyAtTheGuessedName) {
  // Nothing in the address hints at an extension, so the guess is .jpg, while the reply's type
  // saves the file as .webp. The guessed name never comes to exist, and the second call fetches
  // again.
  Json const row = item("5", fixture.url("/webp-noext"));
  start({row});
  EXPECT_EQ(download({row})["success"], 1);
  EXPECT_EQ(download({row})["success"], 1) << "the .jpg guess is absent, so it is fetched again";
  EXPECT_TRUE(fs::exists(out.path() / "instagram" / "imagens" / "Post 5 [5]_slide_01.webp"));
}

TEST_F(DownloadServiceTest, CookiesCarryFromItemToItemWithinABatch) {
  Json const first = item("6", fixture.url("/set-cookie"));
  Json const second = item("7", fixture.url("/png"));
  start({first, second});
  EXPECT_EQ(download({first, second})["success"], 2);
  auto const all = requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].cookie, "");
  EXPECT_EQ(all[1].cookie, "visit=1");
  // Without overwrite the file from the first batch would be skipped and no request sent; back()
  // would then show the older request, which does carry the cookie.
  EXPECT_EQ(download({second}, {{"overwrite", true}})["success"], 1);
  EXPECT_EQ(requests().back().cookie, "") << "a new batch starts without cookies";
}

TEST_F(DownloadServiceTest, CompressedAndRedirectedRepliesAreSavedAsTheirContent) {
  Json const compressed = item("8", fixture.url("/gzip"));
  Json const redirected = item("9", fixture.url("/redirect"));
  start({compressed, redirected});
  EXPECT_EQ(download({compressed, redirected})["success"], 2);
  EXPECT_EQ(read_file(out.path() / "instagram" / "imagens" / "Post 8 [8]_slide_01.jpg"), std::string(200000, 'z'));
  // The row's address is /redirect, but the extension is that of the PNG reply at its end.
  EXPECT_EQ(read_file(out.path() / "instagram" / "imagens" / "Post 9 [9]_slide_01.png"), "PNG-BYTES");
}

TEST_F(DownloadServiceTest, EveryRequestCarriesTheBatchHeaders) {
  // The Referer is the item's post_url if it has one. Otherwise the platform decides: Instagram
  // gets its own home page, and the other case, tiktok, gets Pinterest's.
  Json const with_post = item("10", fixture.url("/png"));
  Json const instagram = item("11", fixture.url("/png"), {{"post_url", ""}});
  Json const other = item("12", fixture.url("/png"), {{"post_url", ""}, {"platform", "tiktok"}});
  start({with_post, instagram, other});
  EXPECT_EQ(download({with_post, instagram, other})["success"], 3);
  auto const all = requests();
  // The checks below pair requests with items by index, so they also need the batch to fetch in
  // the order of the selection.
  ASSERT_EQ(all.size(), 3u);
  char const* const referers[] = {"https://www.instagram.com/p/10/", "https://www.instagram.com/",
                                  "https://www.pinterest.com/"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(all[i].referer, referers[i]);
    EXPECT_EQ(all[i].accept, "*/*");
    EXPECT_EQ(all[i].user_agent,
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/150 "
              "Safari/537.36");
  }
}

TEST_F(DownloadServiceTest, NamesFollowTheItemsFields) {
  struct Case {
    std::string post_id;
    Json extra;
    char const* file;
  } const cases[] = {
      {"s7", {{"slide_index", 7}}, "instagram/imagens/Post s7 [s7]_slide_07.png"},
      {"s123", {{"slide_index", 123}}, "instagram/imagens/Post s123 [s123]_slide_123.png"},
      {"s0", {{"slide_index", 0}}, "instagram/imagens/Post s0 [s0]_slide_01.png"},
      {"t", {{"title", "100% real: a/b"}}, "instagram/imagens/100% real ab [t]_slide_01.png"},
      {"u", {{"title", ""}}, "instagram/imagens/Publicação [u]_slide_01.png"},
      {"", {{"title", "semid"}}, "instagram/imagens/semid [sem_id]_slide_01.png"},
      {"p", {{"platform", "../.."}}, "midia/imagens/Post p [p]_slide_01.png"},
      {"q", {{"platform", "pinterest"}, {"media_type", "pending"}}, "pinterest/imagens/Post q [q]_slide_01.png"},
  };
  std::vector<Json> rows;
  for (auto const& c : cases) rows.push_back(item(c.post_id, fixture.url("/png"), c.extra));
  start(rows);
  Json const reply = download(rows);
  EXPECT_EQ(reply["success"], rows.size()) << reply.dump();
  for (auto const& c : cases) EXPECT_TRUE(fs::exists(out.path() / c.file)) << c.file;
}

// 70 emoji are 280 bytes, over the 255 a file name may take: the title is
// cut further until the whole name fits, with room for the longest extension.
TEST_F(DownloadServiceTest, NamesInEmojiOrCjkAreCutToFitTheFileSystem) {
  // An emoji takes 4 bytes and 漢 takes 3. For e3, 59 emoji are 236 bytes, " [e3]_slide_01" adds 14
  // and ".webm" 5, exactly 255; one more emoji would not fit. In the second case 39 characters are
  // 117 bytes and the ID, slide and ".png" add 136, in all 253, where a fortieth would pass the
  // limit.
  struct Case {
    std::string post_id;
    Json extra;
    std::string file;
  } const cases[] = {
      {"e1", {{"title", repeated("🎬", 70)}}, repeated("🎬", 59) + " [e1]_slide_01.png"},
      {repeated("漢", 40),
       {{"title", repeated("漢", 70)}},
       repeated("漢", 39) + " [" + repeated("漢", 40) + "]_slide_01.png"},
      {"e3",
       {{"title", repeated("🎬", 70)}, {"media_type", "video"}, {"download_url", fixture.url("/webm")}},
       repeated("🎬", 59) + " [e3]_slide_01.webm"},
  };
  std::vector<Json> rows;
  for (auto const& c : cases) rows.push_back(item(c.post_id, fixture.url("/png"), c.extra));
  start(rows);
  Json const reply = download(rows);
  EXPECT_EQ(reply["success"], rows.size()) << reply.dump();
  for (auto const& c : cases) {
    // size() counts bytes and not characters, which is the measure the limit uses.
    EXPECT_LE(c.file.size(), 255u);
    // Only the video case sets media_type in its extra, so its presence is enough to tell the
    // folder.
    fs::path const kind = c.extra.contains("media_type") ? "videos" : "imagens";
    EXPECT_TRUE(fs::exists(out.path() / "instagram" / kind / c.file)) << c.file;
  }
}

TEST_F(DownloadServiceTest, BadStoredFieldsFailOnlyTheirItem) {
  Json no_platform = item("b1", fixture.url("/png"));
  // Erased after the fact because item() always fills the field and extra can only replace it.
  no_platform.erase("platform");
  Json no_kind = item("b2", fixture.url("/png"));
  no_kind.erase("media_type");
  Json const bad_slide = item("b3", fixture.url("/png"), {{"slide_index", "dois"}});
  Json const good = item("b4", fixture.url("/png"));
  start({no_platform, no_kind, bad_slide, good});
  Json const reply = download({no_platform, no_kind, bad_slide, good});
  EXPECT_EQ(reply["success"], 1);
  ASSERT_EQ(reply["errors"].size(), 3u);
  // The text is the one Python's int() gives. The slide comes back as stored, still the text
  // "dois", since no number could be made of it.
  EXPECT_EQ(reply["errors"][2]["error"], "invalid literal for int() with base 10: 'dois'");
  EXPECT_EQ(reply["errors"][2]["slide"], "dois");
}

TEST_F(DownloadServiceTest, AnOutputFolderThatCannotBeMadeFailsEveryItemWithTheSystemsText) {
  Json const row = item("f", fixture.url("/png"));
  start({row});
  std::ofstream(out.path() / "file") << "x";
  Json const reply = download({row, row}, {{"output_dir", service_path_text(out.path() / "file")}});
  EXPECT_EQ(reply["success"], 0);
  ASSERT_EQ(reply["errors"].size(), 2u);
  EXPECT_EQ(reply["errors"][0]["error"],
            "[Errno 20] Not a directory: '" + (out.path() / "file" / "instagram" / "imagens").string() + "'");
  EXPECT_TRUE(requests().empty());
}

TEST_F(DownloadServiceTest, OutputFoldersAreResolvedFromHomeAndTrimmed) {
  Json const row = item("o", fixture.url("/png"));
  start({row});
  // The spaces are cut first, otherwise the text would not begin with "~". The tilde then stands
  // for the home handed to the service, not that of the user running the test.
  Json const reply = download({row}, {{"output_dir", "  ~/Saída  "}});
  EXPECT_EQ(reply["output"], fs::canonical(home.path()).string() + "/Saída");
  EXPECT_TRUE(fs::exists(home.path() / "Saída" / "instagram" / "imagens" / "Post o [o]_slide_01.png"));
  // Blank text counts as no folder given, so the default applies. This home has no Downloads
  // folder, which makes it Plumora.
  Json const by_default = download({row}, {{"output_dir", "   "}, {"overwrite", 1}});
  EXPECT_EQ(by_default["output"], fs::canonical(home.path()).string() + "/Plumora");
}

TEST_F(DownloadServiceTest, ASelectionNamingNoItemIsRefused) {
  start({item("n", fixture.url("/png"))});
  for (Json const& body :
       {Json::object(), Json{{"keys", Json::array()}}, Json{{"keys", {"nada", 3, nullptr}}}, Json{{"keys", "abc"}}}) {
    Json const reply = post("/api/download", body, 400);
    EXPECT_EQ(reply, Json({{"ok", false}, {"error", "Nenhuma mídia selecionada"}, {"code", "bad_input"}}));
  }
  for (Json const& body : {Json{{"keys", 5}}, Json{{"keys", true}}, Json{{"keys", {Json::array({"x"})}}}}) {
    Json const reply = post("/api/download", body, 500);
    EXPECT_EQ(reply["error"], "Erro interno no Plumora.") << body.dump();
    EXPECT_EQ(reply["code"], "internal") << body.dump();
  }
}

// --- Pinterest videos, through the real yt-dlp and FFmpeg.

TEST_F(DownloadServiceTest, APinterestVideoIsMergedIntoMp4ByTheExtractor) {
  // Checks the test's own material first: a clip under the minimum would be refused later and look
  // like a fault of the merge.
  ASSERT_GT(media->big_mp4.size(), 100000u);
  // The extractor works from post_url, so that is where the DASH manifest goes. The "%" in the
  // title matters because yt-dlp's output templates give that sign a meaning; the name must still
  // keep it as written.
  Json const pin = item("777", "https://i.pinimg.com/x.jpg",
                        {{"platform", "pinterest"},
                         {"media_type", "video"},
                         {"title", "Bolo 100%"},
                         {"post_url", fixture.url("/media/dash/manifest.mpd")}});
  start({pin});
  Json const reply = download({pin});
  ASSERT_EQ(reply["success"], 1) << reply.dump();
  fs::path const file = out.path() / "pinterest" / "videos" / "Bolo 100% [777].mp4";
  EXPECT_EQ(reply["files"][0]["path"], fs::canonical(file).string());
  EXPECT_GT(fs::file_size(file), 100000u);
  // Both streams made it into one file.
  std::string const probe = "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + file.string() + "'";
  // ffprobe prints the type of each stream on its own line, so finding both words proves that
  // neither stream was lost.
  std::FILE* pipe = popen(probe.c_str(), "r");
  std::string streams;
  // c is an int so that EOF stays distinct from a byte of value 0xff.
  for (int c; (c = std::fgetc(pipe)) != EOF;) streams += static_cast<char>(c);
  pclose(pipe);
  EXPECT_NE(streams.find("video"), std::string::npos) << streams;
  EXPECT_NE(streams.find("audio"), std::string::npos) << streams;
}

// The extractor's own suffixes (".f<format>.mp4-Frag<n>" while the streams
// come in) must fit too, so the name is cut to the extractor's limit.
TEST_F(DownloadServiceTest, APinterestVideoTitledInEmojiIsCutToTheExtractorsLimit) {
  // 44 emoji are 176 bytes, and the ID in brackets with ".mp4" adds 20, so the name has 196 bytes.
  // That leaves 59 of the 255 for the suffixes, where the direct downloads use nearly the whole
  // length.
  Json const pin = item("7781234567890", "https://i.pinimg.com/x.jpg",
                        {{"platform", "pinterest"},
                         {"media_type", "video"},
                         {"title", repeated("🍰", 70)},
                         {"post_url", fixture.url("/media/dash/manifest.mpd")}});
  start({pin});
  Json const reply = download({pin});
  ASSERT_EQ(reply["success"], 1) << reply.dump();
  std::string const name = repeated("🍰", 44) + " [7781234567890].mp4";
  EXPECT_EQ(reply["files"][0]["path"], fs::canonical(out.path() / "pinterest" / "videos" / name).string());
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path() / "pinterest" / "videos"), fs::directory_iterator()), 1)
      << "no stream or fragment left behind";
}

TEST_F(DownloadServiceTest, ASmallPinterestVideoIsNoFinalVideo) {
  Json const pin =
      item("778", "https://i.pinimg.com/x.jpg",
           {{"platform", "pinterest"}, {"media_type", "video"}, {"post_url", fixture.url("/media/small.mp4")}});
  start({pin});
  Json const reply = download({pin});
  EXPECT_EQ(reply["success"], 0);
  EXPECT_EQ(reply["errors"][0]["error"], "O arquivo obtido não é um vídeo final válido.");
  // The file is checked after the download and stays on disk when it is refused, so the item's
  // error does not mean an empty folder.
  EXPECT_TRUE(fs::exists(out.path() / "pinterest" / "videos" / "Post 778 [778].mp4"));
}

TEST_F(DownloadServiceTest, TheSingleItemEndpointDownloadsAPin) {
  Json const pin =
      item("779", "https://i.pinimg.com/x.jpg",
           {{"platform", "pinterest"}, {"media_type", "image"}, {"post_url", fixture.url("/media/small.mp4")}});
  start({pin});
  fs::path const file = out.path() / "pinterest" / "imagens" / "Post 779 [779].mp4";
  // The second time the complete file is already there: yt-dlp since 2025
  // fails with "HTTP Error 416" when asked to resume it.
  for (int time = 1; time <= 2; ++time) {
    Json const reply = post("/api/download-pinterest-video",
                            {{"key", collection::item_key(pin)}, {"output_dir", service_path_text(out.path())}});
    EXPECT_EQ(reply, Json({{"ok", true}, {"output", fs::canonical(file).string()}, {"size", media->small_mp4.size()}}))
        << "time " << time;
  }
}

// The folder is read as UTF-8 text, trimmed and with `~` for the home folder,
// as every download endpoint reads it. Under Wine the extractor is a stand-in
// that writes the file its template names, found where the update installs one.
TEST_F(DownloadServiceTest, TheSingleItemEndpointWritesIntoAFolderNamedInAnyScript) {
  Json const pin =
      item("780", "https://i.pinimg.com/x.jpg",
           {{"platform", "pinterest"}, {"media_type", "image"}, {"post_url", fixture.url("/media/small.mp4")}});
  if (service_under_wine()) {
    fs::path const extractor = home.path() / ".velkaro" / "plumora" / "extractor";
    fs::create_directories(extractor);
    fs::copy_file(service_program().parent_path() / "yt-dlp-stand-in.exe", extractor / "yt-dlp.exe");
  }
  start({pin});
  std::string const name = "Vídeos Ação 日本 🎬";
  struct Case {
    std::string output_dir;
    fs::path folder;
  } const cases[] = {{"  " + service_path_text(out.path() / name) + "\t", out.path() / name},
                     {" ~/" + name + " ", home.path() / name}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.output_dir);
    Json const reply =
        post("/api/download-pinterest-video", {{"key", collection::item_key(pin)}, {"output_dir", c.output_dir}});
    fs::path const file = c.folder / "pinterest" / "imagens" / "Post 780 [780].mp4";
    ASSERT_TRUE(fs::exists(file)) << reply.dump();
    EXPECT_EQ(reply["size"], fs::file_size(file));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1) << "the named folder only";
  EXPECT_EQ(post("/api/download-pinterest-video",
                 {{"key", collection::item_key(pin)}, {"output_dir", service_path_text(out.path() / name)}})["output"],
            service_path_text(fs::canonical(out.path() / name / "pinterest" / "imagens" / "Post 780 [780].mp4")));
}

TEST_F(DownloadServiceTest, TheSingleItemEndpointsRefusals) {
  Json const capital = item("c", fixture.url("/png"), {{"platform", "Pinterest"}});
  Json const no_pin_url = item("d", fixture.url("/png"), {{"platform", "pinterest"}, {"post_url", " "}});
  start({capital, no_pin_url});
  EXPECT_EQ(post("/api/download-pinterest-video", Json::object(), 404),
            Json({{"ok", false}, {"error", "Mídia não encontrada."}, {"code", "not_found"}}));
  EXPECT_EQ(post("/api/download-pinterest-video", {{"key", collection::item_key(capital)}}, 400),
            Json({{"ok", false}, {"error", "Item não é do Pinterest."}, {"code", "bad_input"}}));
  EXPECT_EQ(post("/api/download-pinterest-video",
                 {{"key", collection::item_key(no_pin_url)}, {"output_dir", service_path_text(out.path())}}, 422),
            Json({{"ok", false},
                  {"error", "Falha ao baixar o vídeo."},
                  {"technical", "URL original do Pin não encontrada."},
                  {"code", "failed"}}));
  EXPECT_EQ(post("/api/download-pinterest-video", {{"key", collection::item_key(no_pin_url)}, {"output_dir", 7}},
                 500)["error"],
            "Erro interno no Plumora.");
}

// --- Output folder endpoints.

TEST_F(DownloadServiceTest, ValidateOutputFolderReplies) {
  start({});
  std::ofstream(out.path() / "file") << "x";
  struct Case {
    Json body;
    int status;
    std::string error;
    char const* code;
  } const cases[] = {
      {Json::object(), 400, "Nenhuma pasta de destino foi informada.", "bad_input"},
      {{{"path", "   "}}, 400, "Nenhuma pasta de destino foi informada.", "bad_input"},
      {{{"path", "downloads"}}, 400, "Escolha uma pasta real no computador antes de baixar.", "bad_input"},
      {{{"path", (out.path() / "file").string()}},
       400,
       "A pasta escolhida não está disponível para gravação.",
       "not_writable"},
  };
  for (auto const& c : cases) {
    Json const reply = post("/api/validate-output-folder", c.body, c.status);
    EXPECT_EQ(reply["error"], c.error);
    EXPECT_EQ(reply["code"], c.code) << c.body.dump();
  }
  EXPECT_EQ(post("/api/validate-output-folder", {{"path", (out.path() / "file").string()}}, 400)["technical"],
            "[Errno 20] Not a directory: '" + (out.path() / "file").string() + "'");
  Json const made = post("/api/validate-output-folder", {{"path", (out.path() / "novo" / "x").string()}});
  EXPECT_EQ(made, Json({{"ok", true}, {"path", fs::canonical(out.path() / "novo" / "x").string()}}));
  EXPECT_EQ(post("/api/validate-output-folder", {{"path", "~"}})["path"], fs::canonical(home.path()).string());
}

// The system would end such a path at the NUL and make the folder before it.
TEST_F(DownloadServiceTest, AFolderTextHoldingANulIsRefusedBeforeAnythingIsMade) {
  Json const photo = item("nul1", fixture.url("/png"));
  Json const pin =
      item("nul2", fixture.url("/missing"), {{"platform", "pinterest"}, {"post_url", fixture.url("/missing")}});
  start({photo, pin});
  std::string const folder = (out.path() / "antes").string() + std::string(1, '\0') + "depois";
  struct Case {
    char const* path;
    Json body;
  } const cases[] = {
      {"/api/validate-output-folder", {{"path", folder}}},
      {"/api/download", {{"keys", {collection::item_key(photo)}}, {"output_dir", folder}}},
      {"/api/download", {{"keys", {collection::item_key(photo)}}, {"output_dir", "  " + folder + " "}}},
      {"/api/download-pinterest-video", {{"key", collection::item_key(pin)}, {"output_dir", folder}}},
      {"/api/social/download", {{"url", "https://www.facebook.com/watch/?v=1"}, {"output_dir", folder}}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(post(c.path, c.body, 400), Json({{"ok", false},
                                               {"error", "A pasta escolhida não está disponível para gravação."},
                                               {"technical", "embedded null byte"},
                                               {"code", "not_writable"}}));
    EXPECT_FALSE(fs::exists(out.path() / "antes"));
  }
}

// A relative folder would land wherever the service happened to start.
TEST_F(DownloadServiceTest, ARelativeFolderIsRefusedByEveryEndpointBeforeAnythingIsMade) {
  Json const photo = item("rel1", fixture.url("/png"));
  Json const pin =
      item("rel2", fixture.url("/missing"), {{"platform", "pinterest"}, {"post_url", fixture.url("/missing")}});
  start({photo, pin});
  std::string const folder = "relativa";
  struct Case {
    char const* path;
    Json body;
  } const cases[] = {
      {"/api/validate-output-folder", {{"path", folder}}},
      {"/api/download", {{"keys", {collection::item_key(photo)}}, {"output_dir", " " + folder}}},
      {"/api/download-pinterest-video", {{"key", collection::item_key(pin)}, {"output_dir", folder}}},
      {"/api/social/download", {{"url", "https://www.facebook.com/watch/?v=1"}, {"output_dir", folder}}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(post(c.path, c.body, 400), Json({{"ok", false},
                                               {"error", "Escolha uma pasta real no computador antes de baixar."},
                                               {"code", "bad_input"}}));
    EXPECT_FALSE(fs::exists(fs::current_path() / folder));
  }
}

// `default` is the real default folder: a home without Downloads gets ~/Plumora.
TEST_F(DownloadServiceTest, DefaultFoldersListsTheProgramFolderFirstAndNamesTheDefault) {
  // Videos is made and Downloads is left out, so one suggestion is there to be listed while the
  // default has to fall back.
  fs::create_directories(home.path() / "Videos");
  start({});
  auto client = service->client();
  auto res = client.Get("/api/default-folders");
  ASSERT_TRUE(res);
  Json const reply = Json::parse(res->body);
  EXPECT_EQ(reply["ok"], true);
  ASSERT_GE(reply["folders"].size(), 1u);
  EXPECT_EQ(reply["folders"][0]["label"], "Pasta do programa");
  // Holds because the service runs in the same working folder as the test.
  EXPECT_EQ(reply["folders"][0]["path"], (fs::current_path() / "downloads").string());
  EXPECT_EQ(reply["folders"].back(),
            Json({{"label", "Vídeos"}, {"path", fs::canonical(home.path() / "Videos").string()}}));
  // Built without fs::canonical, which throws for a missing path: nothing in this test makes the
  // folder, and it is named all the same.
  EXPECT_EQ(reply["default"], (home.path() / "Plumora").string());
}

// A Portuguese desktop names its folders "Vídeos" and "Imagens" in
// user-dirs.dirs; a folder set to the home itself is switched off.
TEST_F(DownloadServiceTest, SuggestedFoldersAreTheUsersDesktopFolders) {
  // Vídeos and Videos both exist, and so does Documents, so it is the settings file and not mere
  // existence that decides what is listed.
  for (char const* name : {"Vídeos", "Videos", "Imagens", "Documents", "Downloads", "Mesa \"1\""}) {
    fs::create_directories(home.path() / name);
  }
  TempDir config;
  // XDG_VIDEOS_DIR is set twice and the later line counts. "$HOME/" is the home itself, so
  // Documents is left out. The desktop entry has an absolute path and escaped quotes: the file
  // holds \" and the reader must turn it back into a plain quote.
  write_file(config.path() / "user-dirs.dirs",
             "# written by xdg-user-dirs-update\n"
             "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n"
             "XDG_VIDEOS_DIR=\"$HOME/Vídeos\"\n"
             "XDG_PICTURES_DIR=\"$HOME/Imagens\"\n"
             "XDG_DOCUMENTS_DIR=\"$HOME/\"\n"
             "XDG_DESKTOP_DIR=\"" +
                 home.path().string() + "/Mesa \\\"1\\\"\"\n");
  fs::create_directories(home.path() / ".velkaro" / "plumora");
  // Started directly because start() passes no environment. XDG_CONFIG_HOME leads the service to
  // the settings file above, and no data file is written, since this endpoint is tested without
  // items.
  service.emplace(home.path(), std::map<std::string, std::string>{{"XDG_CONFIG_HOME", config.path().string()}});
  auto client = service->client();
  Json const folders = Json::parse(client.Get("/api/default-folders")->body)["folders"];
  auto const in_home = [&](char const* name) { return fs::canonical(home.path() / name).string(); };
  // The order is fixed as well: an array compares element by element, so a folder in another place
  // fails the test like a missing one.
  EXPECT_EQ(folders,
            (Json::array({{{"label", "Pasta do programa"}, {"path", (fs::current_path() / "downloads").string()}},
                          {{"label", "Downloads"}, {"path", in_home("Downloads")}},
                          {{"label", "Vídeos"}, {"path", in_home("Vídeos")}},
                          {{"label", "Imagens"}, {"path", in_home("Imagens")}},
                          {{"label", "Área de Trabalho"}, {"path", in_home("Mesa \"1\"")}}})));
}

TEST_F(DownloadServiceTest, SelectFolderWithoutADisplayAnswers500) {
  Json rows = Json::array();
  fs::create_directories(home.path() / ".velkaro" / "plumora");
  // Both variables are emptied so that the chooser finds no display even on a desktop machine,
  // where it would otherwise open a window and wait for someone.
  service.emplace(home.path(), std::map<std::string, std::string>{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  Json const reply = post("/api/select-folder", Json::object(), 500);
  EXPECT_EQ(reply["error"], "Não foi possível abrir o seletor de pastas.");
  // Only the presence is checked, as the text depends on what the machine has installed.
  EXPECT_TRUE(reply.contains("technical"));
}

}  // namespace

}  // namespace plumora::download
