// plumora-service.exe on a fresh install, under Wine: no yt-dlp.exe until a
// request needs one, then the release served here (a stand-in built by the
// Windows build, signed by a key made here), checked by the gpgv.exe shipped
// beside the service. Programs planted in the working folder and on PATH
// never run. Runs only against the Windows build (PLUMORA_SERVICE_EXE).
#include "platform/digest.h"
#include "tests/extractor/copies.h"
#include "tests/support/fixture_server.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <sstream>

namespace plumora {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using platform::sha256_hex;

namespace {

constexpr char const* NOT_INSTALLED =
    "O extrator de mídia ainda não está instalado. Conecte-se à internet e tente de novo.";
constexpr char const* VERIFIER_UNAVAILABLE =
    "Não foi possível verificar a assinatura da atualização: o verificador não está disponível.";
constexpr char const* BAD_SIGNATURE = "A assinatura da atualização do extrator não confere.";
constexpr char const* STANDIN_VERSION = "2030.01.01";
constexpr char const* LINK = R"({"url": "https://www.youtube.com/watch?v=abc"})";

// The Windows name of a folder here, through Wine's drive Z:.
std::string windows_path(fs::path const& path) {
  std::string text = "Z:" + path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

class FirstCopyOnWindows : public testing::Test {
 protected:
  static void SetUpTestSuite() { key = new SigningKey; }
  static void TearDownTestSuite() { delete key; }

  void SetUp() override {
    ASSERT_TRUE(service_under_wine()) << "for plumora-service.exe only";
    standin = read_file(service_program().parent_path() / "standin-yt-dlp.exe");
    ASSERT_FALSE(standin.empty()) << "the Windows build makes standin-yt-dlp.exe";
    serve_release(key->sign(checksums()));
    fixture.server.Get("/release/(.*)", [this](httplib::Request const& req, httplib::Response& res) {
      std::lock_guard lock(assets_mutex);
      auto const asset = assets.find(req.matches[1]);
      if (asset == assets.end()) {
        res.status = 404;
        return;
      }
      res.set_content(asset->second, "application/octet-stream");
    });
    fixture.start();
  }

  std::string checksums() const { return sha256_hex(standin) + "  yt-dlp.exe\n" + sha256_hex("other") + "  yt-dlp\n"; }
  void serve_release(std::string const& signature) {
    std::lock_guard lock(assets_mutex);
    assets = {{"yt-dlp.exe", standin},
              {"SHA2-256SUMS", checksums()},
              {"SHA2-256SUMS.sig", signature},
              {"public.key", key->armored_public_key()}};
  }

  // The service's variables: the release here (or `releases`) and the log of
  // the stand-in's runs.
  std::map<std::string, std::string> environment(std::string const& releases = "") const {
    return {{"PLUMORA_TEST_EXTRACTOR_RELEASES", releases.empty() ? fixture.url("/release/") : releases},
            {"PLUMORA_TEST_EXTRACTOR_FINGERPRINT", key->fingerprint()},
            {"PLUMORA_TEST_RUN_LOG", windows_path(run_log())}};
  }
  fs::path run_log() const { return output.path() / "runs.log"; }
  std::vector<std::string> runs() const {
    std::vector<std::string> lines;
    std::istringstream text(read_file(run_log()));
    for (std::string line; std::getline(text, line);) lines.push_back(line.substr(0, line.find('\r')));
    return lines;
  }

  static ordered_json post(ServiceProcess const& service, char const* path, std::string const& body = "{}") {
    auto client = service.client();
    return json_of(post_json(client, path, body));
  }
  static ordered_json extractor_info(ServiceProcess const& service) {
    return json_of(service.client().Get("/api/extractor"));
  }

  static inline SigningKey* key = nullptr;
  std::string standin;
  FixtureServer fixture;
  std::mutex assets_mutex;
  std::map<std::string, std::string> assets;
  TempDir home;
  TempDir output;
};

TEST_F(FirstCopyOnWindows, AFreshInstallFetchesTheExtractorForItsFirstAnalysis) {
  ServiceProcess const service(home.path(), environment());
  ordered_json const before = extractor_info(service);
  EXPECT_EQ(before["ok"], true) << before.dump();
  EXPECT_EQ(before["installed"], false);
  EXPECT_EQ(before["version"], nullptr);

  ordered_json const analysed = post(service, "/api/social/analyze", LINK);
  ASSERT_EQ(analysed["ok"], true) << analysed.dump();
  EXPECT_EQ(analysed["item"]["post_id"], "clip");
  EXPECT_EQ(analysed["item"]["title"], "Clipe de teste");

  ordered_json const after = extractor_info(service);
  EXPECT_EQ(after["installed"], true) << after.dump();
  EXPECT_EQ(after["version"], STANDIN_VERSION);
  EXPECT_EQ(after["source"], "atualizado");
  std::string const installed = after.value("path", "");
  EXPECT_TRUE(installed.ends_with("\\.velkaro\\plumora\\extractor\\yt-dlp.exe")) << installed;
  std::vector<std::string> const ran = runs();
  ASSERT_FALSE(ran.empty());
  EXPECT_EQ(ran.back(), installed) << "the analysis ran the installed copy";
}

TEST_F(FirstCopyOnWindows, OfflineTheRequestSaysTheExtractorIsNotInstalled) {
  ServiceProcess const service(home.path(), environment("http://127.0.0.1:9/release/"));
  for (char const* path : {"/api/social/analyze", "/api/social/download"}) {
    ordered_json const reply = post(service, path, LINK);
    EXPECT_EQ(reply["ok"], false) << path;
    EXPECT_EQ(reply["error"], NOT_INSTALLED) << path << ": " << reply.dump();
    EXPECT_EQ(reply["code"], "failed") << path;
    EXPECT_FALSE(reply.value("technical", "").empty()) << path;
  }
  EXPECT_EQ(extractor_info(service)["installed"], false);
  EXPECT_TRUE(runs().empty());
}

TEST_F(FirstCopyOnWindows, ProgramsPlantedInTheWorkingFolderAndOnPathNeverRun) {
  // Planted copies that would pass any signature and answer any link.
  TempDir planted;
  for (char const* name : {"gpgv.exe", "yt-dlp.exe"}) write_file(planted.path() / name, standin);
  serve_release(key->sign(checksums() + "tampered"));
  std::map<std::string, std::string> env = environment();
  env["WINEPATH"] = windows_path(planted.path());
  fs::path const working = fs::current_path();
  fs::current_path(planted.path());
  std::optional<ServiceProcess> service;
  try {
    service.emplace(home.path(), env);
  } catch (...) {
    fs::current_path(working);
    throw;
  }
  fs::current_path(working);

  ordered_json const update = post(*service, "/api/extractor/update");
  EXPECT_EQ(update["error"], BAD_SIGNATURE) << update.dump();
  ordered_json const analysis = post(*service, "/api/social/analyze", LINK);
  EXPECT_EQ(analysis["error"], NOT_INSTALLED) << analysis.dump();
  EXPECT_EQ(extractor_info(*service)["installed"], false);

  serve_release(key->sign(checksums()));
  ordered_json const analysed = post(*service, "/api/social/analyze", LINK);
  EXPECT_EQ(analysed["ok"], true) << analysed.dump();
  std::string const planted_name = planted.path().filename().string();
  std::vector<std::string> const ran = runs();
  EXPECT_FALSE(ran.empty());
  for (std::string const& run : ran) {
    EXPECT_EQ(run.find(planted_name), std::string::npos) << "a planted program ran: " << run;
  }
}

TEST_F(FirstCopyOnWindows, AMissingVerifierGivesItsOwnMessage) {
  TempDir alone;
  fs::path const program = alone.path() / "plumora-service.exe";
  fs::copy_file(service_program(), program);
  ServiceProcess const service(home.path(), environment(), program);
  ordered_json const update = post(service, "/api/extractor/update");
  EXPECT_EQ(update["error"], VERIFIER_UNAVAILABLE) << update.dump();
  EXPECT_FALSE(update.value("technical", "").empty());
  ordered_json const analysis = post(service, "/api/social/analyze", LINK);
  EXPECT_EQ(analysis["error"], NOT_INSTALLED) << analysis.dump();
  EXPECT_EQ(analysis.value("technical", "").rfind(VERIFIER_UNAVAILABLE, 0), 0u) << analysis.dump();
  EXPECT_EQ(extractor_info(service)["installed"], false);
}

// An installed copy that does not run (a cut download, a file damaged on
// disk) is no copy to compare with: the update puts the release in its place.
TEST_F(FirstCopyOnWindows, TheUpdateReplacesAnInstalledCopyThatDoesNotRun) {
  write_file(home.path() / ".velkaro" / "plumora" / "extractor" / "yt-dlp.exe", "not a program");
  ServiceProcess const service(home.path(), environment());
  ordered_json const broken = extractor_info(service);
  EXPECT_EQ(broken["error"], "O extrator não pôde ser carregado.") << broken.dump();
  ordered_json const update = post(service, "/api/extractor/update");
  ASSERT_EQ(update["ok"], true) << update.dump();
  EXPECT_EQ(update["updated"], true);
  EXPECT_EQ(update["extractor"]["version"], STANDIN_VERSION);
  EXPECT_EQ(post(service, "/api/social/analyze", LINK)["ok"], true);
}

TEST_F(FirstCopyOnWindows, TheUpdateInstallsTheFirstCopy) {
  ServiceProcess const service(home.path(), environment());
  ordered_json const update = post(service, "/api/extractor/update", R"({"task_id": "instalar"})");
  ASSERT_EQ(update["ok"], true) << update.dump();
  EXPECT_EQ(update["updated"], true);
  EXPECT_EQ(update["extractor"]["installed"], true);
  EXPECT_EQ(update["extractor"]["version"], STANDIN_VERSION);
  ordered_json const again = post(service, "/api/extractor/update");
  EXPECT_EQ(again["updated"], false) << again.dump();
  ordered_json const tasks = json_of(service.client().Get("/api/tasks"));
  EXPECT_NE(tasks.dump().find("\"instalar\""), std::string::npos) << tasks.dump();
}

}  // namespace

}  // namespace plumora
