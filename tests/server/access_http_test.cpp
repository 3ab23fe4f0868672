// Other web sites and rebound host names are refused before any handler
// runs; the service's own page and the browser extension are allowed.
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

namespace plumora::server {

namespace {

using Json = nlohmann::ordered_json;

// Sends requests to a running service and checks which Host and Origin values it accepts. Each
// test has its own service process and home folder, so the rows and revision it counts are its
// own. Requests with a chosen, missing or repeated Host are written out through raw_request, and
// the rest go through the httplib client. A wrong value must give 403 and a repeated header 400,
// while an accepted Origin comes back in the CORS headers. Where a refused request would have
// written something, the test reads /api/bridge/state afterwards to see that the list is
// unchanged.
constexpr char const* OUR_EXTENSION = "chrome-extension://lhhehjnmfdagflckbikoccoegnhiefjg";

Json json_of_text(std::string const& text) { return Json::parse(text, nullptr, false); }

class Access : public ::testing::Test {
 protected:
  // The order of these members matters: the service is given the folder's path and the client
  // comes from the service. They are destroyed in reverse, so the folder outlives both.
  TempDir home;
  ServiceProcess service{home.path()};
  httplib::Client client = service.client();

  void add_one_row() {
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(json_of(post_json(client, "/api/add", R"({"items":[{"media_url":"https://m/1"}]})"))["added"], 1);
  }
};

TEST_F(Access, OnlyTheServicesOwnHostNamesAreServed) {
  struct Case {
    char const* host;
    bool allowed;
  };
  Case const cases[] = {
      {"127.0.0.1:8765", true},  {"localhost:8765", true},       {"LocalHost:8765", true},
      {"[::1]:8765", true},      {"evil.example:8765", false},   {"127.0.0.1", false},
      {"localhost", false},      {"127.0.0.1:80", false},        {"localhost.evil.example:8765", false},
      {"127.0.0.2:8765", false}, {"127.0.0.1:8765.evil", false}, {"", false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.host);
    std::string const host_line = *c.host ? std::string("Host: ") + c.host + "\r\n" : "";
    auto const api = raw_request("GET /api/health HTTP/1.1\r\n" + host_line + "\r\n");
    auto const page = raw_request("GET / HTTP/1.1\r\n" + host_line + "\r\n");
    if (c.allowed) {
      EXPECT_EQ(api.status, 200);
      EXPECT_EQ(page.status, 200);
    } else {
      EXPECT_EQ(api.status, 403);
      EXPECT_EQ(Json::parse(api.body),
                (Json{{"ok", false}, {"error", "Acesso negado."}, {"code", "bad_input"}, {"path", "/api/health"}}));
      EXPECT_EQ(page.status, 403);
      EXPECT_NE(page.head.find("text/html"), std::string::npos);
    }
  }
}

// Only one of each is checked, so a second Host or Origin could carry what
// the first hides; such requests are refused whatever the two hold.
TEST_F(Access, ARepeatedHostOrOriginIsRefused) {
  add_one_row();
  std::string const good_host = "Host: 127.0.0.1:8765\r\n";
  std::string const good_origin = "Origin: http://127.0.0.1:8765\r\n";
  struct Case {
    char const* name;
    std::string headers;
  };
  Case const cases[] = {
      {"good host then evil", good_host + "Host: evil.example:8765\r\n"},
      {"evil host then good", "Host: evil.example:8765\r\n" + good_host},
      {"the same host twice", good_host + good_host},
      {"host in another case", good_host + "host: 127.0.0.1:8765\r\n"},
      {"good origin then evil", good_host + good_origin + "Origin: https://evil.example\r\n"},
      {"evil origin then good", good_host + "Origin: https://evil.example\r\n" + good_origin},
      {"the same origin twice", good_host + good_origin + good_origin},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto const api = raw_request("GET /api/health HTTP/1.1\r\n" + c.headers + "\r\n");
    EXPECT_EQ(api.status, 400);
    EXPECT_EQ(Json::parse(api.body),
              (Json{{"ok", false}, {"error", "Requisição inválida."}, {"code", "bad_input"}, {"path", "/api/health"}}));
    EXPECT_EQ(api.head.find("Access-Control-Allow-Origin"), std::string::npos);
    auto const post = raw_request("POST /api/clear HTTP/1.1\r\n" + c.headers + "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(post.status, 400);
    auto const page = raw_request("GET / HTTP/1.1\r\n" + c.headers + "\r\n");
    EXPECT_EQ(page.status, 400);
    EXPECT_NE(page.head.find("text/html"), std::string::npos);
  }
  EXPECT_EQ(json_of(client.Get("/api/bridge/state"))["count"], 1) << "the refused clear changed nothing";
}

// A NUL would end the text that some readers see ("127.0.0.1:8765" of
// "127.0.0.1:8765\0.evil.example"); no control character belongs there.
TEST_F(Access, AControlCharacterInHostOrOriginIsABadRequest) {
  add_one_row();
  std::string const nul(1, '\0');
  std::string const good_host = "Host: 127.0.0.1:8765\r\n";
  struct Case {
    char const* name;
    std::string headers;
  };
  Case const cases[] = {
      {"a NUL in the host", "Host: 127.0.0.1:8765" + nul + ".evil.example\r\n"},
      {"a NUL ending the host", "Host: 127.0.0.1:8765" + nul + "\r\n"},
      {"a tab in the host", "Host: 127.0.0.1:8765\t.evil\r\n"},
      {"an escape in the host", "Host: 127.0.0.1:8765\x1b\r\n"},
      {"a DEL in the host", "Host: 127.0.0.1:8765\x7f\r\n"},
      {"a NUL in the origin", good_host + "Origin: http://127.0.0.1:8765" + nul + ".evil.example\r\n"},
      {"a NUL after the extension id", good_host + "Origin: " + OUR_EXTENSION + nul + "x\r\n"},
      {"a bell in the origin", good_host + "Origin: http://127.0.0.1:8765\x07\r\n"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto const api = raw_request("GET /api/health HTTP/1.1\r\n" + c.headers + "\r\n");
    EXPECT_EQ(api.status, 400);
    EXPECT_EQ(json_of_text(api.body),
              (Json{{"ok", false}, {"error", "Requisição inválida."}, {"code", "bad_input"}, {"path", "/api/health"}}));
    EXPECT_EQ(api.head.find("Access-Control-Allow-Origin"), std::string::npos);
    auto const post = raw_request("POST /api/clear HTTP/1.1\r\n" + c.headers + "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(post.status, 400);
    auto const page = raw_request("GET / HTTP/1.1\r\n" + c.headers + "\r\n");
    EXPECT_EQ(page.status, 400);
    EXPECT_NE(page.head.find("text/html"), std::string::npos);
  }
  EXPECT_EQ(json_of(client.Get("/api/bridge/state"))["count"], 1) << "the refused clear changed nothing";
}

// HTTP/1.0 does not require a Host header, yet its absence is refused like a wrong name, with 403.
TEST_F(Access, RequestWithoutHostIsRefused) { EXPECT_EQ(raw_request("GET /api/health HTTP/1.0\r\n\r\n").status, 403); }

TEST_F(Access, OriginsOfOtherSitesAreRefusedAndAllowedOnesEchoed) {
  struct Case {
    char const* origin;
    bool allowed;
  };
  // The Chrome extension's id is compared as a whole, so one letter more or less is refused. The
  // Firefox and Safari schemes pass with the ids shown here but not with an empty one. For the
  // service's own page the scheme and port count too: https and port 8766 are both refused.
  // Browsers send "null" for pages without an origin of their own, such as sandboxed frames.
  Case const cases[] = {
      {"http://127.0.0.1:8765", true},
      {"http://localhost:8765", true},
      {"chrome-extension://lhhehjnmfdagflckbikoccoegnhiefjg", true},
      {"moz-extension://0b7f2c44-1d7e-4e1c-9b1e-2f2f2f2f2f2f", true},
      {"safari-web-extension://ABC", true},
      {"chrome-extension://abcdefghijklmnopabcdefghijklmnop", false},
      {"chrome-extension://lhhehjnmfdagflckbikoccoegnhiefjgx", false},
      {"chrome-extension://lhhehjnmfdagflckbikoccoegnhiefj", false},
      {"chrome-extension://", false},
      {"moz-extension://", false},
      {"safari-web-extension://", false},
      {"null", false},
      {"https://evil.example", false},
      {"http://127.0.0.1:8766", false},
      {"https://127.0.0.1:8765", false},
      {"http://127.0.0.1:8765.evil.example", false},
      {"http://localhost", false},
      {"file://", false},
      {"chrome-extension", false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.origin);
    for (auto const* path : {"/api/health", "/", "/api/nope"}) {
      SCOPED_TRACE(path);
      auto const res = client.Get(path, {{"Origin", c.origin}});
      ASSERT_TRUE(res);
      // The reply depends on the Origin, so a cache must not hand one site's reply to another.
      // Refusals need the header as well.
      EXPECT_EQ(res->get_header_value("Vary"), "Origin");
      if (c.allowed) {
        // The test asks only that the status is not 403, because /api/nope need not answer 200 to
        // an origin that is allowed.
        EXPECT_NE(res->status, 403);
        EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), c.origin);
      } else {
        EXPECT_EQ(res->status, 403);
        EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
      }
    }
  }
}

TEST_F(Access, RequestsWithoutOriginAreServedWithoutCorsHeaders) {
  auto const res = client.Get("/api/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
}

TEST_F(Access, ARefusedOriginChangesNothing) {
  add_one_row();
  for (auto const* path : {"/api/clear", "/api/add", "/api/delete"}) {
    auto const res = client.Post(path, {{"Origin", "https://evil.example"}},
                                 R"({"replace_all":true,"items":[],"keys":[]})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << path;
    EXPECT_EQ(json_of(res)["path"], path);
  }
  Json const state = json_of(client.Get("/api/bridge/state"));
  EXPECT_EQ(state["count"], 1);
  // The one revision comes from the added row. A write that left the number of rows as it was
  // could pass the count but would show here.
  EXPECT_EQ(state["revision"], 1);
}

TEST_F(Access, ExtensionPostsAreServedWithCorsHeaders) {
  auto const res = client.Post("/api/add", {{"Origin", OUR_EXTENSION}}, R"({"items":[{"media_url":"https://m/2"}]})",
                               "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), OUR_EXTENSION);
  EXPECT_EQ(json_of(res)["added"], 1);
}

TEST_F(Access, PreflightsFromAllowedOriginsAllowWhatTheyAskFor) {
  // The answer to a preflight must not depend on the path, so an API route, the page and a static
  // file are asked alike.
  for (auto const* path : {"/api/add", "/api/nope", "/", "/static/app.js"}) {
    SCOPED_TRACE(path);
    auto const res = client.Options(path, {{"Origin", OUR_EXTENSION},
                                           {"Access-Control-Request-Method", "POST"},
                                           {"Access-Control-Request-Headers", "content-type,x-plumora"}});
    ASSERT_TRUE(res);
    // Browsers accept any 2xx status for a preflight, so the exact code is left open.
    EXPECT_EQ(res->status / 100, 2);
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), OUR_EXTENSION);
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Methods"), "POST");
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Headers"), "content-type,x-plumora");
    // This header may appear only when the request asks for private network access, as the next
    // request does.
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Private-Network"));
  }
  auto const private_network = client.Options("/api/add", {{"Origin", "http://localhost:8765"},
                                                           {"Access-Control-Request-Method", "DELETE"},
                                                           {"Access-Control-Request-Private-Network", "true"}});
  ASSERT_TRUE(private_network);
  EXPECT_EQ(private_network->status / 100, 2);
  EXPECT_EQ(private_network->get_header_value("Access-Control-Allow-Methods"), "DELETE");
  EXPECT_EQ(private_network->get_header_value("Access-Control-Allow-Private-Network"), "true");
}

TEST_F(Access, PreflightsFromRefusedOriginsGet403WithoutAllowHeaders) {
  for (auto const* origin : {"https://evil.example", "null"}) {
    SCOPED_TRACE(origin);
    auto const res = client.Options("/api/clear", {{"Origin", origin},
                                                   {"Access-Control-Request-Method", "POST"},
                                                   {"Access-Control-Request-Private-Network", "true"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    // The whole family of headers is searched by its prefix, so an allow header that the test does
    // not name would be caught too.
    for (auto const& [name, value] : res->headers) {
      EXPECT_FALSE(name.starts_with("Access-Control-")) << name;
    }
  }
}

}  // namespace

}  // namespace plumora::server
