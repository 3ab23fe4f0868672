// The two routes inside the real service: registered for POST, and the
// failures they leave to the frame end in its internal-error reply.
#include "common/json.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

namespace plumora::social {

namespace {

struct RouteCase {
  char const* path;
  char const* body;
  int status;
  char const* error;
};

class SocialRoutes : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new TempDir;
    service = new ServiceProcess(home->path());
  }
  static void TearDownTestSuite() {
    delete service;
    delete home;
  }
  static inline TempDir* home = nullptr;
  static inline ServiceProcess* service = nullptr;
};

TEST_F(SocialRoutes, AnswerTheirRepliesOverHttp) {
  for (RouteCase const& c : {
           RouteCase{"/api/social/analyze", R"({"url":"  "})", 400, "Informe um link."},
           RouteCase{"/api/social/analyze", R"({"url":"https://example.com/a.mp4"})", 400,
                     "Plataforma não reconhecida. Use YouTube, Facebook, Instagram, TikTok ou Pinterest."},
           RouteCase{"/api/social/download", R"({})", 400, "Informe um link."},
           RouteCase{"/api/social/download", R"({"url":"https://example.com/a.mp4"})", 400,
                     "Plataforma não reconhecida."},
           // A link the URL parser refuses is the user's typo, not a fault of the program.
           RouteCase{"/api/social/analyze", R"({"url":"https://[www.youtube.com/watch?v=x"})", 400, "Link inválido."},
           RouteCase{"/api/social/download", R"({"url":"https://youtu.be]/x"})", 400, "Link inválido."},
           RouteCase{"/api/social/analyze", R"(["https://youtu.be/x"])", 500, "Erro interno no Plumora."},
           RouteCase{"/api/social/download", R"("https://youtu.be/x")", 500, "Erro interno no Plumora."},
       }) {
    auto client = service->client();
    auto const result = post_json(client, c.path, c.body);
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, c.status) << c.path << " " << c.body;
    auto const body = parse_json(result->body);
    ASSERT_TRUE(body) << result->body;
    EXPECT_EQ((*body)["ok"], false);
    EXPECT_EQ((*body)["error"], c.error) << c.path << " " << c.body;
    if (c.status == 400 && std::string_view(c.error) == "Link inválido.") {
      EXPECT_EQ((*body)["technical"], "Invalid IPv6 URL") << "the parser's text stays as technical";
    }
  }
}

TEST_F(SocialRoutes, AreForPostOnly) {
  for (char const* path : {"/api/social/analyze", "/api/social/download"}) {
    auto client = service->client();
    auto const result = client.Get(path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 405) << path;
  }
}

}  // namespace

}  // namespace plumora::social
