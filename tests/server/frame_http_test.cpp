// The frame's replies, seen from outside: routing, error replies, HEAD, the
// page, static files, the body rule and the body size limit.
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

namespace plumora::server {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

// Requests written by hand need a Host the frame accepts; the 403 case in
// EveryReplyForbidsContentSniffing shows another name refused. The text closes only its own header
// line, so a request with no further header must add one more empty line to end the head.
std::string const HOST = "Host: 127.0.0.1:8765\r\n";

bool starts_with_api(std::string_view path) { return path.starts_with("/api/"); }

// Each test gets its own empty home folder, service process and client, so a test may state exact
// counts and revisions without thinking of other tests. The members depend on each other in the
// order they stand: the service needs the home folder and the client needs the service. They are
// destroyed the other way round, so the folder outlives the process that uses it.
class Frame : public ::testing::Test {
 protected:
  TempDir home;
  ServiceProcess service{home.path()};
  httplib::Client client = service.client();

  // Sends a request with a method of the caller's choice, which the client's named calls such as
  // Get and Post do not allow from a table. The Content-Type header is set only along with a body,
  // so the routing cases go out without one.
  httplib::Result send(std::string const& method, std::string const& path, std::string const& body = "",
                       std::string const& type = "application/json") {
    httplib::Request request;
    request.method = method;
    request.path = path;
    if (!body.empty()) request.set_header("Content-Type", type);
    request.body = body;
    return client.send(request);
  }
  // Lets a test check the effect of a request through the service itself, by its count and
  // revision, rather than trust the reply to that request alone.
  Json state() { return json_of(client.Get("/api/bridge/state")); }
};

// The API's three error replies carry exactly ok, error and path; every other
// path gets the plain page with the same status.
TEST_F(Frame, ErrorRepliesAreJsonOnApiPathsAndPlainPagesElsewhere) {
  struct Case {
    char const* method;
    char const* path;
    int status;
    char const* error;  // nullptr: the plain page
    char const* reply_path;
  };
  Case const cases[] = {
      {"GET", "/api/nope", 404, "Endpoint da API não encontrado.", "/api/nope"},
      {"GET", "/api/nope?x=1&y=%20", 404, "Endpoint da API não encontrado.", "/api/nope"},
      {"GET", "/api/health/", 404, "Endpoint da API não encontrado.", "/api/health/"},
      {"GET", "/api/", 404, "Endpoint da API não encontrado.", "/api/"},
      {"GET", "/api", 404, nullptr, nullptr},
      {"GET", "/API/health", 404, nullptr, nullptr},
      {"GET", "/nope", 404, nullptr, nullptr},
      {"GET", "/static/missing.js", 404, nullptr, nullptr},
      {"GET", "/static/", 404, nullptr, nullptr},
      {"GET", "/static", 404, nullptr, nullptr},
      {"POST", "/api/items", 405, "Método não permitido para este endpoint.", "/api/items"},
      {"GET", "/api/add", 405, "Método não permitido para este endpoint.", "/api/add"},
      {"GET", "/api/add?q=1", 405, "Método não permitido para este endpoint.", "/api/add"},
      {"PUT", "/api/add", 405, "Método não permitido para este endpoint.", "/api/add"},
      {"PATCH", "/api/health", 405, "Método não permitido para este endpoint.", "/api/health"},
      {"DELETE", "/api/items", 405, "Método não permitido para este endpoint.", "/api/items"},
      {"OPTIONS", "/api/items", 405, "Método não permitido para este endpoint.", "/api/items"},
      {"GET", "/api/clear", 405, "Método não permitido para este endpoint.", "/api/clear"},
      {"POST", "/", 405, nullptr, nullptr},
      {"POST", "/static/x.js", 405, nullptr, nullptr},
      {"DELETE", "/api/nope", 404, "Endpoint da API não encontrado.", "/api/nope"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    auto const res = send(c.method, c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.error == nullptr) {
      EXPECT_TRUE(res->get_header_value("Content-Type").starts_with("text/html"));
      EXPECT_NE(res->body.find(std::to_string(c.status)), std::string::npos);
      EXPECT_TRUE(json_of(res).is_discarded());
    } else {
      EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
      Json const code = c.status == 404 ? "not_found" : "bad_input";
      EXPECT_EQ(json_of(res), (Json{{"ok", false}, {"error", c.error}, {"code", code}, {"path", c.reply_path}}));
    }
  }
}

// Browsers must read every reply as the type it names, the frame's own
// failures and httplib's included.
TEST_F(Frame, EveryReplyForbidsContentSniffing) {
  struct Case {
    char const* name;
    // The full text of the request, head and body, because several cases break the HTTP grammar
    // and could not be sent through the client.
    std::string request;
    int status;
  };
  // This closes the head and carries the two-byte body "{}" as well, so it must come last in a
  // request. The stated length has to match the body: with a larger one the service would wait for
  // bytes that never come.
  std::string const json_post = "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  // The table takes one case from each kind of reply: data, page, static file, preflight, the two
  // forms of 404, and refusals made before a route is even looked up. A new kind of reply belongs
  // here too. The internal error comes from a body that is a quoted text of three bytes, quotes
  // included.
  Case const cases[] = {
      {"status", "GET /api/health HTTP/1.1\r\n" + HOST + "\r\n", 200},
      {"list", "GET /api/items HTTP/1.1\r\n" + HOST + "\r\n", 200},
      {"add", "POST /api/add HTTP/1.1\r\n" + HOST + json_post, 200},
      {"page", "GET / HTTP/1.1\r\n" + HOST + "\r\n", 200},
      {"static file", "GET /static/app.js HTTP/1.1\r\n" + HOST + "\r\n", 200},
      {"preflight",
       "OPTIONS /api/add HTTP/1.1\r\n" + HOST + "Origin: http://127.0.0.1:8765\r\n" +
           "Access-Control-Request-Method: POST\r\n\r\n",
       204},
      {"api 404", "GET /api/nope HTTP/1.1\r\n" + HOST + "\r\n", 404},
      {"page 404", "GET /static/missing.js HTTP/1.1\r\n" + HOST + "\r\n", 404},
      {"405", "GET /api/add HTTP/1.1\r\n" + HOST + "\r\n", 405},
      {"403", "GET /api/health HTTP/1.1\r\nHost: evil.example:8765\r\n\r\n", 403},
      {"internal error",
       "POST /api/delete HTTP/1.1\r\n" + HOST + "Content-Type: application/json\r\nContent-Length: 3\r\n\r\n\"x\"",
       500},
      {"malformed request line", "GET\r\n" + HOST + "\r\n", 400},
      {"address too long", "GET /api/" + std::string(9000, 'a') + " HTTP/1.1\r\n" + HOST + "\r\n", 414},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    RawReply const reply = raw_request(c.request);
    EXPECT_EQ(reply.status, c.status);
    // The line break before the name ties the match to the start of a header line, and the one
    // after the value rules out a longer value. Adding a line break to the head lets the header be
    // found even when it is the last one.
    EXPECT_NE((reply.head + "\r\n").find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << reply.head;
  }
}

// The page, its script and style sheet, and the error pages load only what
// the service itself serves (images excepted) and call only the service.
TEST_F(Frame, ThePageAndItsFilesCarryTheContentSecurityPolicy) {
  std::string const policy =
      "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: https: http:; "
      "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  for (char const* path : {"/", "/static/app.js", "/static/style.css", "/static/missing.js", "/api/health"}) {
    auto const reply = client.Get(path);
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->get_header_value_count("Content-Security-Policy"), 1u) << path;
    EXPECT_EQ(reply->get_header_value("Content-Security-Policy"), policy) << path;
  }
}

// The query must change neither the route nor the reply. Both health replies are compared as text,
// so a count or revision taken over from the query would show up.
TEST_F(Frame, QueryStringsAreIgnored) {
  auto const plain = client.Get("/api/health");
  auto const with_query = client.Get("/api/health?count=99&revision=5");
  ASSERT_TRUE(plain && with_query);
  EXPECT_EQ(with_query->status, 200);
  EXPECT_EQ(with_query->body, plain->body);
  // Inputs come from the body only, never from the query.
  auto const add =
      client.Post("/api/add?replace_all=1", R"({"items":[{"media_url":"https://m/1"}]})", "application/json");
  ASSERT_TRUE(add);
  EXPECT_EQ(json_of(add)["added"], 1);
  // The row added just before must still be there. Had replace_all been taken from the query, this
  // add without items would have replaced the list, and the total would not be 1.
  EXPECT_EQ(json_of(client.Post("/api/add?replace_all=1", "{}", "application/json"))["total"], 1);
}

// Each path is asked for with GET first, and the HEAD reply is measured against that. Nothing
// changes the collection in between, so the two must agree on type and length.
TEST_F(Frame, HeadAnswersLikeGetWithoutABody) {
  for (auto const* path : {"/api/health", "/api/items", "/"}) {
    SCOPED_TRACE(path);
    auto const get = client.Get(path);
    auto const head = client.Head(path);
    ASSERT_TRUE(get && head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());
    EXPECT_EQ(head->get_header_value("Content-Type"), get->get_header_value("Content-Type"));
    // The length is that of the body GET would send, although HEAD sends none. A length of 0 here
    // would misinform a client that uses HEAD to learn the size.
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(get->body.size()));
  }
  // HEAD stands for GET, so on a route that takes only POST it is refused with 405 as GET is, and
  // that refusal must come without its JSON body too.
  auto const head_post_route = client.Head("/api/add");
  ASSERT_TRUE(head_post_route);
  EXPECT_EQ(head_post_route->status, 405);
  EXPECT_TRUE(head_post_route->body.empty());
}

// Replies go out uncompressed whatever a browser offers: compressing them on
// the request's thread cost seconds for a large listing.
TEST_F(Frame, RepliesAreSentUncompressedWhateverTheClientAccepts) {
  Json rows = Json::array();
  for (int i = 0; i < 5000; ++i) {
    rows.push_back({{"media_url", "https://cdn.example/" + std::to_string(i) + ".jpg"},
                    {"post_id", std::to_string(i)},
                    {"title", "Publicação " + std::to_string(i)}});
  }
  ASSERT_EQ(json_of(post_json(client, "/api/add", Json{{"items", rows}}.dump()))["total"], 5000);
  for (int i = 0; i < 8; ++i) {
    // Ended tasks stay listed for a while.
    auto const res = post_json(
        client, "/api/social/analyze",
        Json{{"url", "https://example.com/" + std::to_string(i)}, {"task_id", "task-" + std::to_string(i)}}.dump());
    ASSERT_TRUE(res);
  }
  struct Expected {
    char const* path;
    std::string body;
  };
  std::vector<Expected> expected;
  for (char const* path : {"/api/items", "/api/tasks", "/", "/static/app.js"}) {
    auto const plain = client.Get(path);
    ASSERT_TRUE(plain);
    expected.push_back({path, plain->body});
  }
  ASSERT_EQ(Json::parse(expected[0].body).size(), 5000u);
  ASSERT_EQ(Json::parse(expected[1].body)["tasks"].size(), 8u);

  httplib::Client raw = service.client();
  raw.set_decompress(false);  // a compressed body would then not parse
  for (char const* accepted : {"", "gzip", "br", "gzip, deflate, br", "gzip, deflate, br, zstd"}) {
    for (Expected const& e : expected) {
      SCOPED_TRACE(std::string(e.path) + " with Accept-Encoding: " + accepted);
      httplib::Headers headers;
      if (*accepted != '\0') headers.emplace("Accept-Encoding", accepted);
      auto const started = std::chrono::steady_clock::now();
      auto const res = raw.Get(e.path, headers);
      auto const took = std::chrono::steady_clock::now() - started;
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
      EXPECT_FALSE(res->has_header("Content-Encoding")) << res->get_header_value("Content-Encoding");
      if (starts_with_api(e.path)) {
        EXPECT_EQ(Json::parse(res->body), Json::parse(e.body));
      } else {
        EXPECT_EQ(res->body, e.body);
      }
      EXPECT_LT(took, std::chrono::milliseconds(100));
    }
  }
}

TEST_F(Frame, RootAnswersTheShippedPageUnchanged) {
  auto const res = client.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // The page is compared byte for byte with the template in the build folder, so anything inserted
  // or converted on the way out fails here.
  EXPECT_EQ(res->body, read_file(build_dir() / "templates" / "index.html"));
}

// These requests go out as raw text because they use methods or request lines a normal client call
// would not produce. Known methods without a route follow the usual rule, 405 on a known path and
// 404 on an unknown one. A method HTTP does not know, or a request line without a version, is
// malformed and gets 400.
TEST_F(Frame, MethodsHttplibDoesNotRouteGetTheFramesReplies) {
  auto const trace = raw_request("TRACE /api/items HTTP/1.1\r\n" + HOST + "\r\n");
  EXPECT_EQ(trace.status, 405);
  EXPECT_NE(trace.body.find("\"path\":\"/api/items\""), std::string::npos);
  EXPECT_EQ(raw_request("TRACE /api/nope HTTP/1.1\r\n" + HOST + "\r\n").status, 404);
  EXPECT_EQ(raw_request("CONNECT /api/health HTTP/1.1\r\n" + HOST + "\r\n").status, 405);
  EXPECT_EQ(raw_request("BREW /api/items HTTP/1.1\r\n" + HOST + "\r\n").status, 400);
  EXPECT_EQ(raw_request("GET /api/health\r\n\r\n").status, 400);
  EXPECT_EQ(state()["ok"], true) << "the service goes on serving";
}

// Without Content-Length or chunked coding an HTTP request has no body. A service that read on
// until the client closed would hang here, so the reply has to arrive within the two seconds given
// to raw_request. The empty add succeeds and is counted, which takes the revision from 0 to 1.
TEST_F(Frame, PostWithoutLengthHasAnEmptyBodyAndIsAnsweredAtOnce) {
  auto const reply = raw_request("POST /api/add HTTP/1.1\r\n" + HOST + "\r\n", std::chrono::milliseconds(2000));
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("\"added\":0"), std::string::npos);
  EXPECT_EQ(state()["revision"], 1);
}

TEST_F(Frame, ChunkedBodiesAreRead) {
  std::string const body = R"({"items":[{"media_url":"https://m/chunked"}]})";
  char size[16];
  // Chunk sizes are written in hexadecimal. The body is 45 bytes long, so its size line reads
  // "2d"; the decimal "45" would announce 69 bytes and leave the service waiting.
  std::snprintf(size, sizeof size, "%zx", body.size());
  auto const reply = raw_request("POST /api/add HTTP/1.1\r\n" + HOST +
                                 "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + size +
                                 "\r\n" + body + "\r\n0\r\n\r\n");
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("\"added\":1"), std::string::npos);
}

TEST_F(Frame, BodyRuleCases) {
  std::string const row = R"({"items":[{"media_url":"https://m/x"}]})";
  struct Case {
    char const* name;
    char const* path;
    std::string body;
    std::string type;
    int status;
    char const* member;  // a member the reply must hold, or the internal error
    Json value;
  };
  Case const cases[] = {
      {"JSON sent as plain text counts as an empty object", "/api/add", row, "text/plain", 200, "added", 0},
      {"JSON sent as a form counts as an empty object", "/api/add", row, "application/x-www-form-urlencoded", 200,
       "added", 0},
      {"a +json type is JSON", "/api/add", row, "application/vnd.plumora+json", 200, "added", 1},
      {"unparsable JSON is an empty object", "/api/add", "{\"items\":[", "application/json", 200, "added", 0},
      {"null is an empty object", "/api/delete", "null", "application/json", 200, "removed", 0},
      {"an empty text is an empty object", "/api/delete", "\"\"", "application/json", 200, "removed", 0},
      {"deep nesting is an empty object", "/api/add", std::string(200000, '[') + std::string(200000, ']'),
       "application/json", 200, "added", 0},
      {"a quoted text fails delete", "/api/delete", "\"abc\"", "application/json", 500, nullptr, nullptr},
      {"a non-empty array fails delete", "/api/delete", "[\"k\"]", "application/json", 500, nullptr, nullptr},
      {"true fails add", "/api/add", "true", "application/json", 500, nullptr, nullptr},
      {"a number fails add", "/api/add", "5", "application/json", 500, nullptr, nullptr},
      {"a text fails add", "/api/add", "\"x\"", "application/json", 500, nullptr, nullptr},
      {"clear reads no body", "/api/clear", "\"abc\"", "application/json", 200, "ok", true},
      {"a form body counts as no body", "/api/add",
       "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b--\r\n", "multipart/form-data; boundary=b",
       200, "added", 0},
      {"a broken form body counts as no body", "/api/delete", "garbage", "multipart/form-data; boundary=b", 200,
       "removed", 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    (void)client.Post("/api/clear", "", "application/json");
    auto const res = client.Post(c.path, c.body, c.type.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    Json const reply = json_of(res);
    if (c.member == nullptr) {
      EXPECT_EQ(reply,
                (Json{{"ok", false}, {"error", "Erro interno no Plumora."}, {"code", "internal"}, {"path", c.path}}));
    } else {
      EXPECT_EQ(reply[c.member], c.value);
    }
  }
}

TEST_F(Frame, BodiesOverTheLimitGet413AndTheServiceGoesOn) {
  std::string const limit_body = R"({"items":[{"media_url":"https://m/at-limit"}]})";
  // The limit is 64 MiB, 67,108,864 bytes. Blanks after a JSON value are allowed, so the padding
  // brings the body to exactly that size and still leaves a single valid row.
  std::string at_limit = limit_body + std::string((64u << 20) - limit_body.size(), ' ');
  auto const accepted = client.Post("/api/add", at_limit, "application/json");
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200) << "64 MiB exactly is allowed";
  EXPECT_EQ(json_of(accepted)["added"], 1);

  // One more blank makes 67,108,865 bytes. The JSON is as valid as before, so only the size can be
  // the reason for the refusal.
  at_limit += ' ';
  auto const refused = client.Post("/api/add", at_limit, "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_EQ(json_of(refused)["ok"], false);
  EXPECT_EQ(json_of(refused)["path"], "/api/add");

  // A small POST to this path gets 405. An oversized one gets 413, so the size is judged ahead of
  // the method, and the reply still takes the form that belongs to the path, here the HTML page.
  auto const page = client.Post("/", at_limit, "application/json");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 413);
  EXPECT_TRUE(page->get_header_value("Content-Type").starts_with("text/html"));

  // A chunked body is bounded by its total, not by each chunk.
  std::string chunked =
      "POST /api/add HTTP/1.1\r\n" + HOST + "Content-Type: application/json\r\n" + "Transfer-Encoding: chunked\r\n\r\n";
  std::string const chunk(1u << 20, ' ');
  // Each chunk is 1 MiB, which is 100000 in hexadecimal, and 65 of them exceed the limit by 1 MiB.
  // No single chunk comes near the limit, so a check made chunk by chunk would let this body
  // through.
  for (int i = 0; i < 65; ++i) chunked += "100000\r\n" + chunk + "\r\n";
  chunked += "0\r\n\r\n";
  auto const chunked_reply = raw_request(chunked, std::chrono::milliseconds(20000));
  EXPECT_EQ(chunked_reply.status, 413);
  EXPECT_NE(chunked_reply.body.find("\"ok\":false"), std::string::npos);

  // Only the add at the limit has taken effect: one row, one revision. This also shows that the
  // service still answers after three refusals.
  Json const now = state();
  EXPECT_EQ(now["count"], 1);
  EXPECT_EQ(now["revision"], 1) << "refused bodies change nothing";
}

// Runs a copy of the program in a folder of the test's own, because the service takes its static
// files and page from beside the program. That lets the tests place known files, and one that must
// stay out of reach, without touching the build folder.
class StaticFiles : public ::testing::Test {
 protected:
  TempDir home;
  TempDir install;
  fs::path const program = copy_program_to(install.path() / "app");
  fs::path const static_dir = install.path() / "app" / "static";
  // Left empty until SetUp has written the files. Being the last member it is destroyed first, so
  // the process ends before its folders are removed.
  std::optional<ServiceProcess> service;

  void SetUp() override {
    write_file(static_dir / "app.js", "console.log('plumora');");
    write_file(static_dir / "style.css", "body{}");
    // The length is given so that exactly the eight bytes of the PNG signature are written.
    write_file(static_dir / "brand" / "velkaro_logo.png", std::string("\x89PNG\r\n\x1a\n", 8));
    write_file(static_dir / "nome com espaço.txt", "ok");
    write_file(install.path() / "app" / "secret.txt", "secret");
    write_file(install.path() / "app" / "templates" / "index.html", "<p>page</p>");
    // The target of a relative link counts from the folder that holds the link, so this leads from
    // static up to app/secret.txt, a real file outside the served folder.
    fs::create_symlink("../secret.txt", static_dir / "link.txt");
    service.emplace(home.path(), std::map<std::string, std::string>{}, program);
  }
};

TEST_F(StaticFiles, FilesAreServedUnchangedWithTheirTypes) {
  httplib::Client client = service->client();
  struct Case {
    char const* path;
    fs::path file;
    char const* type;
  };
  // The path is percent-decoded as UTF-8 before the file is looked up: "%C3%A7" is the two bytes
  // of "ç" and "%20" a blank. A query such as "?v=3" is not part of the file name.
  Case const cases[] = {
      {"/static/app.js", static_dir / "app.js", "text/javascript; charset=utf-8"},
      {"/static/style.css", static_dir / "style.css", "text/css; charset=utf-8"},
      {"/static/brand/velkaro_logo.png", static_dir / "brand" / "velkaro_logo.png", "image/png"},
      {"/static/nome%20com%20espa%C3%A7o.txt", static_dir / "nome com espaço.txt", "text/plain; charset=utf-8"},
      {"/static/app.js?v=3", static_dir / "app.js", "text/javascript; charset=utf-8"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.path);
    auto const res = client.Get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, read_file(c.file));
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
  }
  EXPECT_EQ(client.Get("/")->body, "<p>page</p>");
}

// Each name tries another way out of the static folder: dot segments, plain or encoded, an
// absolute path after a doubled slash, a backslash and a symbolic link. Folders are no files and
// get 404 as well. The encoded zero byte would open app.js if the name were cut there as a C
// string.
TEST_F(StaticFiles, NamesThatLeaveTheFolderAreNotFound) {
  for (auto const* path :
       {"/static/../secret.txt", "/static/%2e%2e/secret.txt", "/static/..%2fsecret.txt",
        "/static/brand/../../secret.txt", "/static//etc/passwd", "/static/%2fetc%2fpasswd", "/static/link.txt",
        "/static/brand", "/static/brand/", "/static/..\\secret.txt", "/static/app.js%00.png"}) {
    SCOPED_TRACE(path);
    // Sent as raw text so that the path arrives exactly as written, with no client tidying up dots
    // or encoding.
    auto const reply = raw_request(std::string("GET ") + path + " HTTP/1.1\r\n" + HOST + "\r\n");
    EXPECT_EQ(reply.status, 404);
    // This covers more than the content of secret.txt: several of the paths contain the word
    // themselves, so a page that repeated the requested path would fail too.
    EXPECT_EQ(reply.body.find("secret"), std::string::npos);
    EXPECT_NE(reply.head.find("text/html"), std::string::npos);
  }
}

// Only the program is copied, without a templates folder. The service must start all the same and
// fail on the page alone, with the API still answering afterwards.
TEST(MissingPage, RootAnswersThePlain500AndTheServiceGoesOn) {
  TempDir home;
  TempDir install;
  ServiceProcess service(home.path(), {}, copy_program_to(install.path()));
  httplib::Client client = service.client();
  auto const res = client.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_TRUE(res->get_header_value("Content-Type").starts_with("text/html"));
  EXPECT_EQ(res->body.find("templates"), std::string::npos) << "no detail of the failure";
  EXPECT_EQ(client.Get("/api/health")->status, 200);
}

}  // namespace

}  // namespace plumora::server
