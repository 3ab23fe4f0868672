// Failures of the service's network work when there is no connection: each
// says so first, over its own message, and keeps the client's text as
// technical. The test's network namespace has loopback only, so names do not
// resolve, port 1 refuses and other addresses are unreachable.
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace plumora {

namespace {

using Json = nlohmann::ordered_json;

constexpr char OFFLINE[] = "Sem conexão com a internet ou o site não respondeu.";

struct Network {
  char const* name;
  std::map<std::string, std::string> env;
};

struct Call {
  char const* path;
  char const* body;
  char const* own_message;  // the endpoint's message, after the offline one
};

TEST(Offline, EveryNetworkFailureSaysThereIsNoConnection) {
  Network const networks[] = {
      {"names not resolved", {{"PLUMORA_TEST_EXTRACTOR_RELEASES", "http://releases.plumora.invalid/"}}},
      {"connection refused",
       {{"http_proxy", "http://127.0.0.1:1"},
        {"https_proxy", "http://127.0.0.1:1"},
        {"PLUMORA_TEST_EXTRACTOR_RELEASES", "http://127.0.0.1:1/"}}},
      {"network unreachable",
       {{"http_proxy", "http://10.255.255.1:3128"},
        {"https_proxy", "http://10.255.255.1:3128"},
        {"PLUMORA_TEST_EXTRACTOR_RELEASES", "http://10.255.255.1/"}}},
  };
  Call const calls[] = {
      {"/api/social/analyze", R"({"url":"https://www.youtube.com/watch?v=plumora0001"})",
       "Não consegui analisar este link."},
      {"/api/social/download", R"({"url":"https://www.youtube.com/watch?v=plumora0001"})",
       "Não consegui concluir o download."},
      {"/api/analyze-url", R"({"url":"https://www.pinterest.com/pin/880077/"})",
       "Não consegui obter a mídia pelas estratégias disponíveis."},
      {"/api/extractor/update", "{}", "Não foi possível baixar a atualização do extrator."},
  };
  for (Network const& network : networks) {
    TempDir home;
    std::map<std::string, std::string> env = network.env;
    env.emplace("no_proxy", "");
    env.emplace("NO_PROXY", "");
    ServiceProcess service(home.path(), env);
    for (Call const& call : calls) {
      httplib::Client client = service.client();
      auto const result = post_json(client, call.path, call.body);
      ASSERT_TRUE(result) << network.name << " " << call.path;
      Json const body = json_of(result);
      EXPECT_EQ(result->status, 422) << network.name << " " << call.path << " " << body.dump();
      EXPECT_EQ(body.value("error", ""), std::string(OFFLINE) + " " + call.own_message)
          << network.name << " " << call.path << " " << body.dump();
      EXPECT_FALSE(body.value("technical", "").empty()) << network.name << " " << call.path;
    }
    httplib::Client client = service.client();
    ASSERT_EQ(post_json(client, "/api/add", R"({"items":[
                  {"platform":"instagram","post_id":"Off1","media_url":"https://cdn.example.com/off.jpg"},
                  {"platform":"pinterest","post_id":"880078","post_url":"https://www.pinterest.com/pin/880078/",
                   "media_url":"https://v.pinimg.com/videos/off.mp4","media_type":"video"}]})")
                  ->status,
              200);
    Json const items = json_of(client.Get("/api/items"));
    ASSERT_EQ(items.size(), 2U) << items.dump();
    auto const key_of = [&](std::string const& platform) {
      for (Json const& row : items) {
        if (row["platform"] == platform) return row["key"].get<std::string>();
      }
      return std::string();
    };
    std::string const output = (home.path() / "saida").string();
    // The captured Pin's own calls: its download, and an analysis that offers it.
    Json const pin_download = json_of(post_json(client, "/api/download-pinterest-video",
                                                Json{{"key", key_of("pinterest")}, {"output_dir", output}}.dump()));
    EXPECT_EQ(pin_download.value("error", ""), std::string(OFFLINE) + " Falha ao baixar o vídeo.")
        << network.name << " " << pin_download.dump();
    Json const fallback =
        json_of(post_json(client, "/api/analyze-url", R"({"url":"https://www.pinterest.com/pin/880078/"})"));
    EXPECT_EQ(fallback.value("error", ""),
              std::string(OFFLINE) + " A análise direta falhou, mas encontrei este Pin na captura do navegador.")
        << network.name << " " << fallback.dump();
    // A batch item names no operation of its own: the reason is its error.
    Json const batch = json_of(post_json(
        client, "/api/download", Json{{"keys", Json::array({key_of("instagram")})}, {"output_dir", output}}.dump()));
    ASSERT_EQ(batch["errors"].size(), 1U) << network.name << " " << batch.dump();
    EXPECT_EQ(batch["errors"][0]["error"], OFFLINE) << network.name << " " << batch.dump();
    EXPECT_FALSE(batch["errors"][0].value("technical", "").empty()) << network.name;
  }
}

}  // namespace

}  // namespace plumora
