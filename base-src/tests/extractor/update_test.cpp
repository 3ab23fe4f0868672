// Which yt-dlp the service loads, and its in-app update, in this process with
// the real yt-dlp: copies made from the loaded package under other versions,
// a release served locally and signed with keys made here.
#include "extractor/handlers.h"
#include "platform/extractor.h"
#include "server/service.h"
#include "tests/extractor/copies.h"
#include "tests/support/fixture_server.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace plumora::extractor {

namespace fs = std::filesystem;
using api::ApiRequest;
using api::Handler;
using api::Reply;
using api::Settings;
using platform::ExtractorCopy;
using platform::ExtractorSource;
using platform::set_updated_extractor_file;
using platform::ytdlp_extractor;
using server::Service;

namespace {

std::string sha256_hex(std::string const& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// A release as yt-dlp publishes one: the zip application and its signed
// checksum list, beside the public key.
struct Release {
  std::string program;
  std::string checksums;
  std::string signature;
  std::string public_key;
};

class ExtractorUpdate : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new TempDir;
    // Read when the interpreter starts: the user's site folder is below it.
    setenv("HOME", home->path().c_str(), 1);
    clip_folder = new TempDir;
    make_test_mp4(clip_folder->path() / "clip.mp4", 1, "160x120");
    key = new SigningKey;
    other_key = new SigningKey;
  }
  static void TearDownTestSuite() {
    delete other_key;
    delete key;
    delete clip_folder;
    delete home;
  }

  void SetUp() override {
    set_updated_extractor_file(extractor_dir() / "yt-dlp");
    system_copy = ytdlp_extractor().loaded_copy();
    ASSERT_EQ(system_copy.source, ExtractorSource::system) << system_copy.path;
    fixture.server.Get("/release/(.*)", [this](httplib::Request const& req, httplib::Response& res) {
      std::lock_guard lock(release_mutex);
      std::string const name = req.matches[1];
      std::string const* body = name == "yt-dlp"             ? &release.program
                                : name == "SHA2-256SUMS"     ? &release.checksums
                                : name == "SHA2-256SUMS.sig" ? &release.signature
                                : name == "public.key"       ? &release.public_key
                                                             : nullptr;
      if (body == nullptr || body->empty()) {
        res.status = 404;
        return;
      }
      res.set_content(*body, "application/octet-stream");
    });
    fixture.server.set_mount_point("/media", clip_folder->path().string());
    fixture.start();
    setenv("PLUMORA_TEST_EXTRACTOR_RELEASES", fixture.url("/release/").c_str(), 1);
    setenv("PLUMORA_TEST_EXTRACTOR_FINGERPRINT", key->fingerprint().c_str(), 1);
  }

  // The loaded package with its version moved on by `step`: "2023.03.04.1".
  std::string bumped(int step) const { return system_copy.version + "." + std::to_string(step); }
  fs::path extractor_dir() const { return home->path() / ".velkaro" / "plumora" / "extractor"; }
  fs::path user_site() const { return home->path() / ".local" / "lib" / "python3.11" / "site-packages"; }

  // A good release of `version`, signed by `key`.
  Release good_release(std::string const& version, bool loads = true) const {
    TempDir folder;
    write_copy_zip(system_copy.path, folder.path() / "yt-dlp", version, loads);
    Release made;
    made.program = read_file(folder.path() / "yt-dlp");
    made.checksums = sha256_hex("other") + "  yt-dlp.exe\n" + sha256_hex(made.program) + "  yt-dlp\n";
    made.signature = key->sign(made.checksums);
    made.public_key = key->armored_public_key();
    return made;
  }
  void serve(Release made) {
    std::lock_guard lock(release_mutex);
    release = std::move(made);
  }

  Reply call(Handler handler, char const* method = "POST") {
    return handler(ApiRequest{method, "/api/extractor", Json::object()}, service.state);
  }
  Json info() {
    Reply const reply = call(extractor_info, "GET");
    EXPECT_EQ(reply.status, 200) << reply.body.dump();
    return reply.body;
  }
  // A metadata call on a local clip; its id, or the failure's text.
  std::string analyse() {
    try {
      return ytdlp_extractor().extract_info(fixture.url("/media/clip.mp4"), {}).value("id", "");
    } catch (std::exception const& failure) {
      return failure.what();
    }
  }

  static inline TempDir* home = nullptr;
  static inline TempDir* clip_folder = nullptr;
  static inline SigningKey* key = nullptr;
  static inline SigningKey* other_key = nullptr;

  ExtractorCopy system_copy;
  FixtureServer fixture;
  std::mutex release_mutex;
  Release release;
  TempDir output;
  Service service{Settings{.download_root = output.path(), .extractor_dir = extractor_dir()},
                  collection::Store(output.path() / "items.json"), ytdlp_extractor()};
};

TEST_F(ExtractorUpdate, TheNewestUsableCopyWins) {
  struct Case {
    char const* what;
    std::function<void()> place;
    char const* source;
    int step;  // of the version expected; 0 for the system's
  } const cases[] = {
      {"a newer updated copy", [this] { write_copy_zip(system_copy.path, extractor_dir() / "yt-dlp", bumped(1)); },
       "atualizado", 1},
      {"the user's copy, newer still", [this] { write_copy_folder(system_copy.path, user_site(), bumped(2)); },
       "usuário", 2},
      {"an updated copy newer than the user's that does not load",
       [this] { write_copy_zip(system_copy.path, extractor_dir() / "yt-dlp", bumped(3), false); }, "usuário", 2},
      {"an updated copy older than the system's",
       [this] {
         fs::remove_all(user_site());
         write_copy_zip(system_copy.path, extractor_dir() / "yt-dlp", "2000.01.01");
       },
       "sistema", 0},
  };
  fs::create_directories(extractor_dir());
  for (auto const& c : cases) {
    c.place();
    ytdlp_extractor().reload([] {});
    Json const now = info();
    EXPECT_EQ(now["source"], c.source) << c.what;
    EXPECT_EQ(now["version"], c.step == 0 ? system_copy.version : bumped(c.step)) << c.what;
    EXPECT_EQ(analyse(), "clip") << c.what;
  }
}

TEST_F(ExtractorUpdate, AGoodUpdateSwitchesAndEachRollbackGoesOneStepBack) {
  EXPECT_EQ(call(extractor_roll_back).status, 404) << "nothing installed yet";
  for (int step = 1; step <= 2; ++step) {
    serve(good_release(bumped(step)));
    Reply const reply = call(extractor_update);
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["updated"], true);
    EXPECT_EQ(reply.body["extractor"]["version"], bumped(step));
    EXPECT_EQ(reply.body["extractor"]["source"], "atualizado");
    EXPECT_EQ(reply.body["extractor"]["path"], (extractor_dir() / "yt-dlp").string());
    EXPECT_EQ(reply.body["extractor"]["can_roll_back"], true);
    EXPECT_EQ(reply.body["extractor"]["last_check"]["version"], bumped(step));
    EXPECT_EQ(reply.body["extractor"]["last_check"]["installed"], true);
    EXPECT_EQ(ytdlp_extractor().version(), bumped(step));
    EXPECT_EQ(analyse(), "clip");
  }
  // The same release again is no update.
  Reply const again = call(extractor_update);
  ASSERT_EQ(again.status, 200) << again.body.dump();
  EXPECT_EQ(again.body["updated"], false);
  EXPECT_EQ(again.body["extractor"]["last_check"]["installed"], false);

  Reply const back = call(extractor_roll_back);
  ASSERT_EQ(back.status, 200) << back.body.dump();
  EXPECT_EQ(back.body["extractor"]["version"], bumped(1));
  EXPECT_EQ(back.body["extractor"]["source"], "atualizado");
  EXPECT_EQ(analyse(), "clip");
  Reply const back_again = call(extractor_roll_back);
  ASSERT_EQ(back_again.status, 200) << back_again.body.dump();
  EXPECT_EQ(back_again.body["extractor"]["version"], system_copy.version);
  EXPECT_EQ(back_again.body["extractor"]["source"], "sistema");
  EXPECT_EQ(back_again.body["extractor"]["can_roll_back"], false);
  EXPECT_EQ(call(extractor_roll_back).status, 404);
  EXPECT_EQ(analyse(), "clip");
}

TEST_F(ExtractorUpdate, RefusedReleasesChangeNothing) {
  Release const good = good_release(bumped(1));
  Release const not_loading = good_release(bumped(1), false);
  struct Case {
    char const* what;
    Release served;
    char const* error;
  };
  Release tampered = good;
  tampered.program[tampered.program.size() / 2] ^= 1;
  Release bad_signature = good;
  bad_signature.signature = key->sign(good.checksums + "\n");
  Release other_signer = good;
  other_signer.signature = other_key->sign(good.checksums);
  other_signer.public_key = other_key->armored_public_key();
  Release wrong_sum = good;
  wrong_sum.checksums = sha256_hex("something else") + "  yt-dlp\n";
  wrong_sum.signature = key->sign(wrong_sum.checksums);
  Release missing_asset = good;
  missing_asset.signature.clear();
  Case const cases[] = {
      {"a tampered zip", tampered, "O arquivo da atualização do extrator não confere com a soma de verificação."},
      {"a bad signature", bad_signature, "A assinatura da atualização do extrator não confere."},
      {"a key with another fingerprint", other_signer,
       "A atualização do extrator não foi assinada pela chave oficial do yt-dlp."},
      {"a checksum mismatch", wrong_sum, "O arquivo da atualização do extrator não confere com a soma de verificação."},
      {"a zip that fails to load", not_loading, "A nova versão do extrator não carregou."},
      {"a missing asset", missing_asset, "Não foi possível baixar a atualização do extrator."},
  };
  for (auto const& c : cases) {
    serve(c.served);
    Reply const reply = call(extractor_update);
    EXPECT_EQ(reply.status, 422) << c.what;
    EXPECT_EQ(reply.body["ok"], false) << c.what;
    EXPECT_EQ(reply.body["error"], c.error) << c.what << ": " << reply.body.dump();
    EXPECT_FALSE(reply.body.value("technical", "").empty()) << c.what;
    Json const now = info();
    EXPECT_EQ(now["version"], system_copy.version) << c.what;
    EXPECT_EQ(now["source"], "sistema") << c.what;
    EXPECT_EQ(now["last_check"]["installed"], false) << c.what;
    EXPECT_EQ(now["last_check"]["error"], reply.body["technical"]) << c.what;
    EXPECT_FALSE(fs::exists(extractor_dir() / "yt-dlp")) << c.what;
    EXPECT_EQ(analyse(), "clip") << c.what;
  }
  std::vector<std::string> left;
  if (fs::exists(extractor_dir())) {
    for (auto const& entry : fs::directory_iterator(extractor_dir())) left.push_back(entry.path().filename());
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(ExtractorUpdate, AnalysesDuringASwitchFinishOnOneVersionOrTheOther) {
  serve(good_release(bumped(1)));
  std::atomic<bool> switching = true;
  std::atomic<int> done = 0;
  std::vector<std::string> failures;
  std::mutex failures_mutex;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      while (switching) {
        std::string const id = analyse();
        if (id == "clip") {
          ++done;
        } else {
          std::lock_guard lock(failures_mutex);
          failures.push_back(id);
        }
      }
    });
  }
  Reply const updated = call(extractor_update);
  Reply const rolled_back = call(extractor_roll_back);
  switching = false;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(updated.status, 200) << updated.body.dump();
  EXPECT_EQ(rolled_back.status, 200) << rolled_back.body.dump();
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_GT(done, 4);
}

}  // namespace

}  // namespace plumora::extractor
