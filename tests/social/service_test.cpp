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
  char const* code;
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
           RouteCase{"/api/social/analyze", R"({"url":"  "})", 400, "Informe um link.", "bad_input"},
           RouteCase{"/api/social/analyze", R"({"url":"file:///etc/passwd"})", 400, "Link inválido.", "bad_input"},
           RouteCase{"/api/social/download", R"({})", 400, "Informe um link.", "bad_input"},
           RouteCase{"/api/social/download", R"({"url":"ftp://example.com/a.mp4"})", 400, "Link inválido.",
                     "bad_input"},
           RouteCase{"/api/social/download-list", R"({"url":"https://vimeo.com/showcase/1"})", 400,
                     "Escolha ao menos um item da lista.", "bad_input"},
           // A link the URL parser refuses is the user's typo, not a fault of the program.
           RouteCase{"/api/social/analyze", R"({"url":"https://[www.youtube.com/watch?v=x"})", 400, "Link inválido.",
                     "bad_input"},
           RouteCase{"/api/social/download", R"({"url":"https://youtu.be]/x"})", 400, "Link inválido.", "bad_input"},
           RouteCase{"/api/social/analyze", R"(["https://youtu.be/x"])", 500, "Erro interno no Plumora.", "internal"},
           RouteCase{"/api/social/download", R"("https://youtu.be/x")", 500, "Erro interno no Plumora.", "internal"},
       }) {
    auto client = service->client();
    auto const result = post_json(client, c.path, c.body);
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, c.status) << c.path << " " << c.body;
    auto const body = parse_json(result->body);
    ASSERT_TRUE(body) << result->body;
    EXPECT_EQ((*body)["ok"], false);
    EXPECT_EQ((*body)["error"], c.error) << c.path << " " << c.body;
    EXPECT_EQ((*body)["code"], c.code) << c.path << " " << c.body;
    if (c.status == 400 && std::string_view(c.body).find_first_of("[]") != std::string_view::npos) {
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
