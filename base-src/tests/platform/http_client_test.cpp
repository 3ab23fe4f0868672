// The libcurl session against a local server.
#include "platform/http_client.h"

#include "common/failure.h"
#include "tests/support/fixture_server.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace plumora::platform {

namespace {

std::string pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
  return data;
}

HttpTimeouts short_timeouts() { return {std::chrono::seconds(5), std::chrono::seconds(1), std::chrono::seconds(0)}; }

// What one get() delivered to its callbacks.
struct Received {
  std::vector<HttpHead> heads;
  std::vector<std::string> pieces;
  bool head_before_body = true;

  [[nodiscard]] std::string body() const {
    std::string all;
    for (auto const& piece : pieces) all += piece;
    return all;
  }
};

HttpHead fetch(HttpSession& session, std::string const& url, Received& got, size_t piece_size = 65536,
               HttpHeaders const& headers = {}, HttpTimeouts timeouts = short_timeouts()) {
  return session.get(
      url, headers, timeouts, [&](HttpHead const& head) { got.heads.push_back(head); },
      [&](std::string_view piece) {
        if (got.heads.empty()) got.head_before_body = false;
        got.pieces.emplace_back(piece);
      },
      piece_size);
}

class HttpClientTest : public testing::Test {
 protected:
  void SetUp() override {
    auto& s = fixture.server;
    s.Get("/big",
          [](httplib::Request const&, httplib::Response& res) { res.set_content(pattern(1'000'003), "video/mp4"); });
    s.Get("/empty", [](httplib::Request const&, httplib::Response& res) { res.status = 204; });
    s.Get("/gzip", [](httplib::Request const&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(gzip(pattern(300'000)), "application/octet-stream");
    });
    s.Get("/redirect", [](httplib::Request const&, httplib::Response& res) { res.set_redirect("/big"); });
    s.Get("/redirect-to-missing", [](httplib::Request const&, httplib::Response& res) { res.set_redirect("/gone"); });
    s.Get("/status/(\\d+)", [](httplib::Request const& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("error page", "text/html");
    });
    s.Get("/set-cookie", [](httplib::Request const&, httplib::Response& res) {
      res.set_header("Set-Cookie", "session=abc123; Path=/");
      res.set_content("set", "text/plain");
    });
    s.Get("/echo", [](httplib::Request const& req, httplib::Response& res) {
      std::string text;
      for (char const* name : {"Cookie", "User-Agent", "Referer", "Accept"}) {
        text += std::string(name) + "=" + (req.has_header(name) ? req.get_header_value(name) : "<none>") + "\n";
      }
      res.set_content(text, "text/plain");
    });
    s.Get("/port", [](httplib::Request const& req, httplib::Response& res) {
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    s.Get("/stall", [](httplib::Request const&, httplib::Response& res) {
      // The head goes out, then nothing for longer than the stall limit.
      res.set_content_provider(1000, "video/mp4", [](size_t, size_t, httplib::DataSink&) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return false;
      });
    });
    s.Get("/cut", [](httplib::Request const&, httplib::Response& res) {
      res.set_content_provider(100'000, "video/mp4", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;  // the connection closes half-way
        std::string const half(50'000, 'x');
        return sink.write(half.data(), half.size());
      });
    });
    s.Get("/latin1", [](httplib::Request const&, httplib::Response& res) {
      res.set_content("caf\xe9", "text/html; charset=ISO-8859-1");
    });
    s.Get("/utf8-default",
          [](httplib::Request const&, httplib::Response& res) { res.set_content("ol\xc3\xa1 \xff!", "text/html"); });
    fixture.start();
  }
  FixtureServer fixture;
};

TEST_F(HttpClientTest, BodyArrivesInBoundedPiecesAfterTheHead) {
  for (size_t const piece_size : {size_t{1000}, size_t{65536}, size_t{524288}, size_t{4u << 20}}) {
    HttpSession session;
    Received got;
    HttpHead const head = fetch(session, fixture.url("/big"), got, piece_size);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.content_type, "video/mp4");
    ASSERT_EQ(got.heads.size(), 1u);
    EXPECT_EQ(got.heads[0].content_type, "video/mp4");
    EXPECT_TRUE(got.head_before_body);
    for (auto const& piece : got.pieces) {
      EXPECT_FALSE(piece.empty());
      EXPECT_LE(piece.size(), piece_size);
    }
    EXPECT_EQ(got.body(), pattern(1'000'003)) << piece_size;
  }
}

TEST_F(HttpClientTest, AReplyWithoutBodyStillGivesItsHead) {
  HttpSession session;
  Received got;
  EXPECT_EQ(fetch(session, fixture.url("/empty"), got).status, 204);
  EXPECT_EQ(got.heads.size(), 1u);
  EXPECT_TRUE(got.pieces.empty());
}

TEST_F(HttpClientTest, CompressedBodiesAreUndone) {
  HttpSession session;
  Received got;
  fetch(session, fixture.url("/gzip"), got);
  EXPECT_EQ(got.body(), pattern(300'000));
}

TEST_F(HttpClientTest, RedirectsAreFollowedToTheFinalReply) {
  HttpSession session;
  Received got;
  EXPECT_EQ(fetch(session, fixture.url("/redirect"), got).status, 200);
  EXPECT_EQ(got.body().size(), 1'000'003u);
}

TEST_F(HttpClientTest, ErrorStatusesFailWithTheirCodeReasonAndFinalUrl) {
  struct Case {
    std::string path;
    std::string message;
  } const cases[] = {
      {"/status/403", "403 Client Error: Forbidden for url: " + fixture.url("/status/403")},
      {"/status/404", "404 Client Error: Not Found for url: " + fixture.url("/status/404")},
      {"/status/429", "429 Client Error: Too Many Requests for url: " + fixture.url("/status/429")},
      {"/status/500", "500 Server Error: Internal Server Error for url: " + fixture.url("/status/500")},
      {"/status/503", "503 Server Error: Service Unavailable for url: " + fixture.url("/status/503")},
      {"/redirect-to-missing", "404 Client Error: Not Found for url: " + fixture.url("/gone")},
  };
  HttpSession session;
  for (auto const& c : cases) {
    Received got;
    try {
      fetch(session, fixture.url(c.path), got);
      ADD_FAILURE() << c.path << " did not fail";
    } catch (Failure const& failure) {
      EXPECT_EQ(failure.what(), c.message);
      EXPECT_EQ(failure.type(), "HTTPError");
    }
    EXPECT_TRUE(got.heads.empty()) << c.path;
    EXPECT_TRUE(got.pieces.empty()) << c.path;
  }
}

TEST_F(HttpClientTest, StatusesBelow400AreNoFailure) {
  HttpSession session;
  for (int const status : {200, 203, 299, 399}) {
    Received got;
    EXPECT_EQ(fetch(session, fixture.url("/status/" + std::to_string(status)), got).status, status);
  }
}

TEST_F(HttpClientTest, CookiesCarryOverWithinASessionOnly) {
  HttpSession session;
  Received set;
  fetch(session, fixture.url("/set-cookie"), set);
  Received echo;
  fetch(session, fixture.url("/echo"), echo);
  EXPECT_NE(echo.body().find("Cookie=session=abc123\n"), std::string::npos) << echo.body();

  HttpSession other;
  Received fresh;
  fetch(other, fixture.url("/echo"), fresh);
  EXPECT_NE(fresh.body().find("Cookie=<none>\n"), std::string::npos) << fresh.body();
}

TEST_F(HttpClientTest, SendsTheUserAgentAndExtraHeaders) {
  HttpSession session("Plumora-Test/1");
  Received got;
  fetch(session, fixture.url("/echo"), got, 65536, {{"Referer", "https://www.pinterest.com/"}, {"Accept", "*/*"}});
  EXPECT_EQ(got.body(), "Cookie=<none>\nUser-Agent=Plumora-Test/1\nReferer=https://www.pinterest.com/\nAccept=*/*\n");
}

TEST_F(HttpClientTest, ASessionKeepsItsConnection) {
  HttpSession session;
  std::set<std::string> ports;
  for (int i = 0; i < 3; ++i) {
    Received got;
    fetch(session, fixture.url("/port"), got);
    ports.insert(got.body());
  }
  EXPECT_EQ(ports.size(), 1u);
}

TEST_F(HttpClientTest, TransportFailuresCarryCurlsText) {
  struct Case {
    std::string url;
    std::string message_part;
  } const cases[] = {
      {"http://127.0.0.1:1/x", "Failed to connect"},
      {fixture.url("/stall"), "Operation too slow"},
      {fixture.url("/cut"), "transfer closed with"},
      {"ftp://127.0.0.1/file", "Protocol"},
  };
  HttpSession session;
  for (auto const& c : cases) {
    Received got;
    try {
      fetch(session, c.url, got);
      ADD_FAILURE() << c.url << " did not fail";
    } catch (Failure const& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.message_part), std::string::npos) << failure.what();
      EXPECT_EQ(failure.type(), "CurlError");
    }
  }
}

TEST_F(HttpClientTest, ACallbacksExceptionEndsTheTransferAndReachesTheCaller) {
  HttpSession session;
  int pieces = 0;
  auto const failing_write = [&](std::string_view) {
    ++pieces;
    throw Failure("No space left on device", "OSError");
  };
  try {
    session.get(fixture.url("/big"), {}, short_timeouts(), {}, failing_write, 1000);
    ADD_FAILURE() << "did not fail";
  } catch (Failure const& failure) {
    EXPECT_STREQ(failure.what(), "No space left on device");
  }
  EXPECT_EQ(pieces, 1);
  Received after;
  fetch(session, fixture.url("/big"), after);
  EXPECT_EQ(after.body().size(), 1'000'003u) << "the session is usable afterwards";
}

TEST_F(HttpClientTest, TextIsDecodedFromTheRepliesCharset) {
  HttpSession session;
  EXPECT_EQ(session.get_text(fixture.url("/latin1"), {}, short_timeouts()), "caf\xc3\xa9");
  EXPECT_EQ(session.get_text(fixture.url("/utf8-default"), {}, short_timeouts()), "ol\xc3\xa1 \xef\xbf\xbd!");
  EXPECT_THROW((void)session.get_text(fixture.url("/status/404"), {}, short_timeouts()), Failure);
}

TEST_F(HttpClientTest, TextGivesTheAddressTheRedirectsEndedAt) {
  HttpSession session;
  std::string final_url;
  EXPECT_EQ(session.get_text(fixture.url("/redirect"), {}, short_timeouts(), &final_url).size(), 1'000'003u);
  EXPECT_EQ(final_url, fixture.url("/big"));
  (void)session.get_text(fixture.url("/latin1"), {}, short_timeouts(), &final_url);
  EXPECT_EQ(final_url, fixture.url("/latin1"));
}

}  // namespace

}  // namespace plumora::platform
