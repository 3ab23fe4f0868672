// Which yt-dlp the service loads, and its in-app update, in this process with
// the real yt-dlp: copies made from the loaded package under other versions,
// a release served locally and signed with keys made here.
#include "extractor/update.h"
#include "extractor/constants.h"
#include "extractor/first_copy.h"
#include "extractor/handlers.h"
#include "platform/digest.h"
#include "platform/extractor.h"
#include "server/service.h"
#include "social/handlers.h"
#include "tests/extractor/copies.h"
#include "tests/support/fixture_server.h"
#include "tests/support/full_disk.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <thread>

// Under AddressSanitizer freed memory waits in a quarantine (256 MiB by
// default), which the peak size would count as memory held.
extern "C" char const* __asan_default_options() { return "quarantine_size_mb=8"; }

namespace plumora::extractor {

namespace fs = std::filesystem;
using api::ApiRequest;
using api::Handler;
using api::Reply;
using api::Settings;
using platform::ExtractorCopy;
using platform::ExtractorSource;
using platform::NoExtractorCopy;
using platform::set_updated_extractor_file;
using platform::ytdlp_extractor;
using server::Service;

using platform::sha256_hex;

namespace {

// How the program asset is served: whole, cut off halfway through its
// announced length, or as endless bytes with a length announced or not.
enum class Serving { whole, cut, endless_announced, endless_unannounced };

// A release as yt-dlp publishes one: the zip application and its signed
// checksum list, beside the public key.
struct Release {
  std::string program;
  std::string checksums;
  std::string signature;
  std::string public_key;
  Serving serving = Serving::whole;
};

// Each file of `folder` by name, with the SHA-256 of its bytes.
std::map<std::string, std::string> folder_digests(fs::path const& folder) {
  std::map<std::string, std::string> digests;
  if (!fs::exists(folder)) return digests;
  for (auto const& entry : fs::directory_iterator(folder)) {
    digests[entry.path().filename()] = sha256_hex(read_file(entry.path()));
  }
  return digests;
}

// The largest this process has been, in KiB.// The largest this process has been, in KiB.
long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Serves `bytes` of 'x' in pieces, with or without a length.
void serve_endless(httplib::Response& res, std::int64_t bytes, bool announced) {
  auto const piece = std::make_shared<std::string>(std::size_t{1} << 16, 'x');
  if (announced) {
    res.set_content_provider(static_cast<std::size_t>(bytes), "application/octet-stream",
                             [piece](std::size_t, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(piece->data(), std::min(length, piece->size()));
                             });
    return;
  }
  res.set_chunked_content_provider("application/octet-stream",
                                   [piece, bytes](std::size_t offset, httplib::DataSink& sink) {
                                     if (static_cast<std::int64_t>(offset) >= bytes) {
                                       sink.done();
                                       return true;
                                     }
                                     return sink.write(piece->data(), piece->size());
                                   });
}

class ExtractorUpdate : public testing::Test {
 protected:
  // Runs before any fixture object is built. That order matters: the `service` member's
  // initialiser calls ytdlp_extractor() and extractor_dir(), which need HOME set and `home`
  // created.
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
    // Cases of this suite share one home when they run in one process.
    fs::remove_all(extractor_dir());
    fs::remove_all(user_site());
    set_updated_extractor_file(extractor_dir() / "yt-dlp");
    ytdlp_extractor().reload([] {});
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
      ++fetched;
      if (name == "yt-dlp" && slow_program) {
        // 64 KiB every 50 ms, so that a transfer is under way for seconds.
        std::shared_ptr<std::string const> const bytes = std::make_shared<std::string>(*body);
        res.set_content_provider(
            bytes->size(), "application/octet-stream", [bytes](size_t offset, size_t, httplib::DataSink& sink) {
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              return sink.write(bytes->data() + offset, std::min<size_t>(65536, bytes->size() - offset));
            });
        return;
      }
      if (body != &release.program || release.serving == Serving::whole) {
        res.set_content(*body, "application/octet-stream");
      } else if (release.serving == Serving::cut) {
        auto const whole = std::make_shared<std::string>(*body);
        res.set_content_provider(whole->size(), "application/octet-stream",
                                 [whole](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                   std::size_t const half = whole->size() / 2;
                                   if (offset >= half) return false;  // the connection ends here
                                   return sink.write(whole->data() + offset, std::min(length, half - offset));
                                 });
      } else {
        serve_endless(res, MAX_PROGRAM_BYTES + (std::int64_t{8} << 20), release.serving == Serving::endless_announced);
      }
    });
    fixture.server.set_mount_point("/media", clip_folder->path().string());
    fixture.start();
    setenv("PLUMORA_TEST_EXTRACTOR_RELEASES", fixture.url("/release/").c_str(), 1);
    setenv("PLUMORA_TEST_EXTRACTOR_FINGERPRINT", key->fingerprint().c_str(), 1);
  }

  // The loaded package with its version moved on by `step`: "2023.03.04.1".
  std::string bumped(int step) const { return system_copy.version + "." + std::to_string(step); }
  fs::path extractor_dir() const { return home->path() / ".velkaro" / "plumora" / "extractor"; }
  // Python puts its minor version in the user site path, so this folder is searched by a 3.11
  // interpreter and by no other.
  fs::path user_site() const { return home->path() / ".local" / "lib" / "python3.11" / "site-packages"; }

  // A good release of `version`, signed by `key`.
  Release good_release(std::string const& version, Loads loads = Loads::everywhere) const {
    TempDir folder;
    write_copy_zip(system_copy.path, folder.path() / "yt-dlp", version, loads);
    return signed_release(read_file(folder.path() / "yt-dlp"));
  }
  // `program` as a release signed by `key`, whatever it holds.
  Release signed_release(std::string program) const {
    Release made;
    made.program = std::move(program);
    made.checksums = sha256_hex("other") + "  yt-dlp.exe\n" + sha256_hex(made.program) + "  yt-dlp\n";
    made.signature = key->sign(made.checksums);
    made.public_key = key->armored_public_key();
    return made;
  }
  void serve(Release made) {
    std::lock_guard lock(release_mutex);
    release = std::move(made);
  }

  // Calls the handler as a plain function with an empty JSON body. The path is the same for each
  // handler because `handler`, not the path, decides what runs.
  Reply call(Handler handler, char const* method = "POST") {
    return handler(ApiRequest{method, "/api/extractor", Json::object()}, service.state);
  }
  Json info() {
    Reply const reply = call(extractor_info, "GET");
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(reply.status, 200) << reply.body.dump();
    return reply.body;
  }
  // A metadata call on a local clip; its id, or the failure's text.
  std::string analyse() {
    // The id comes from the file name, so success is "clip". Returning the failure's text lets a
    // comparison with "clip" print the reason, and keeps exceptions from leaving the worker
    // threads that call this, which would end the process.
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
  std::atomic<int> fetched = 0;  // assets served
  std::atomic<bool> slow_program = false;
  TempDir output;
  // Declared after `output` because members are initialised in order and this one reads
  // output.path().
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
       [this] { write_copy_zip(system_copy.path, extractor_dir() / "yt-dlp", bumped(3), Loads::nowhere); }, "usuário",
       2},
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

// Two updates are followed by two rollbacks, going from the system's copy to version 1, version 2,
// back to 1 and back to the system's. Before the first update and after the last rollback there is
// nothing to undo, and the handler answers 404.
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
    // True after the first update as well, when going back means having no updated copy.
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

  // This also shows that the repeated release replaced nothing: had it been installed over itself,
  // the copy kept for rollback would be version 2 instead of 1.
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
  Release const not_loading = good_release(bumped(1), Loads::nowhere);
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
    EXPECT_EQ(reply.body["code"], "failed") << c.what;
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

// With v2 installed and v1 kept for the rollback, a release that fails at any
// step leaves both files byte for byte, v2 loaded, and the rollback to v1.
TEST_F(ExtractorUpdate, AFailedUpdateLeavesTheInstalledAndThePreviousCopyAsTheyWere) {
  fs::create_directories(extractor_dir());
  write_copy_zip(system_copy.path, extractor_dir() / "yt-dlp.previous", bumped(1));
  write_copy_zip(system_copy.path, extractor_dir() / "yt-dlp", bumped(2));
  std::map<std::string, std::string> const files = {
      {"yt-dlp", read_file(extractor_dir() / "yt-dlp")},
      {"yt-dlp.previous", read_file(extractor_dir() / "yt-dlp.previous")}};
  auto const before = folder_digests(extractor_dir());

  Release const good = good_release(bumped(3));
  Release bad_signature = good;
  bad_signature.signature = key->sign(good.checksums + "\n");
  Release other_key_release = good;
  other_key_release.signature = other_key->sign(good.checksums);
  other_key_release.public_key = other_key->armored_public_key();
  Release tampered = good;
  tampered.program[tampered.program.size() / 2] ^= 1;
  Release cut = good;
  cut.serving = Serving::cut;
  struct Case {
    char const* what;
    Release served;
    std::string_view error;
    bool full_disk = false;
  } const cases[] = {
      {"a bad signature", bad_signature, MSG_BAD_SIGNATURE},
      {"a key with another fingerprint", other_key_release, MSG_NOT_SIGNED_BY_YTDLP},
      {"a hash mismatch", tampered, MSG_BAD_CHECKSUM},
      {"no zip", signed_release("#!/usr/bin/env python3\nno zip here\n"), MSG_NEW_VERSION_NOT_LOADED},
      {"an import that fails in the child", good_release(bumped(3), Loads::nowhere), MSG_NEW_VERSION_NOT_LOADED},
      {"an import that fails in the service only", good_release(bumped(3), Loads::only_isolated),
       MSG_NEW_VERSION_NOT_LOADED},
      {"a download cut short", cut, MSG_UPDATE_NOT_FETCHED},
      {"a full disk", good, MSG_UPDATE_NOT_INSTALLED, true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto const& [name, bytes] : files) write_file(extractor_dir() / name, bytes);
    ytdlp_extractor().reload([] {});
    ASSERT_EQ(ytdlp_extractor().version(), bumped(2));
    serve(c.served);
    Reply reply;
    {
      std::optional<FullDisk> full;
      if (c.full_disk) full.emplace(1 << 20);
      reply = call(extractor_update);
    }
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.body["error"], c.error) << reply.body.dump();
    EXPECT_EQ(folder_digests(extractor_dir()), before);
    Json const now = info();
    EXPECT_EQ(now["version"], bumped(2));
    EXPECT_EQ(now["source"], "atualizado");
    EXPECT_EQ(analyse(), "clip");
    Reply const back = call(extractor_roll_back);
    ASSERT_EQ(back.status, 200) << back.body.dump();
    EXPECT_EQ(back.body["extractor"]["version"], bumped(1));
    EXPECT_EQ(back.body["extractor"]["source"], "atualizado");
  }
  EXPECT_EQ(analyse(), "clip");
}

// Assets past their bound stop the download, whether or not their length is
// announced; the program goes to a file as it comes, never into memory.
TEST_F(ExtractorUpdate, TheDownloadStopsPastItsBoundWithoutHoldingTheAsset) {
  Release const good = signed_release("#!/usr/bin/env python3\nany program\n");
  std::string const past_list_bound(static_cast<std::size_t>(MAX_SIGNED_LIST_BYTES) + 1, 'x');
  Release announced = good;
  announced.serving = Serving::endless_announced;
  Release unannounced = good;
  unannounced.serving = Serving::endless_unannounced;
  Release long_checksums = good;
  long_checksums.checksums = past_list_bound;
  Release long_signature = good;
  long_signature.signature = past_list_bound;
  Release long_key = good;
  long_key.public_key = past_list_bound;
  struct Case {
    char const* what;
    Release served;
    char const* bound;
  } const cases[] = {
      {"a program announced past 200 MiB", announced, "larger than 200 MiB"},
      {"a program streamed past 200 MiB", unannounced, "larger than 200 MiB"},
      {"a checksum list past 1 MiB", long_checksums, "larger than 1 MiB"},
      {"a signature past 1 MiB", long_signature, "larger than 1 MiB"},
      {"a key past 1 MiB", long_key, "larger than 1 MiB"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    serve(c.served);
    long const peak_before = peak_kib();
    Reply const reply = call(extractor_update);
    EXPECT_LT(peak_kib() - peak_before, 64 * 1024) << "KiB more at the peak";
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.body["error"], MSG_UPDATE_NOT_FETCHED);
    EXPECT_NE(reply.body.value("technical", "").find(c.bound), std::string::npos) << reply.body.dump();
    EXPECT_EQ(folder_digests(extractor_dir()), (std::map<std::string, std::string>{}));
    EXPECT_EQ(info()["version"], system_copy.version);
  }
}

// Four threads keep analysing while this one updates and rolls back. An analysis caught in a
// switch must still return "clip"; any other text is kept as a failure.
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
  // Both replies are checked after the joins. Leaving the test early with the threads still
  // running would destroy joinable std::thread objects, which terminates the process.
  Reply const updated = call(extractor_update);
  Reply const rolled_back = call(extractor_roll_back);
  switching = false;
  // After the joins no other thread touches `failures`, so it is read below without the lock.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(updated.status, 200) << updated.body.dump();
  EXPECT_EQ(rolled_back.status, 200) << rolled_back.body.dump();
  EXPECT_TRUE(failures.empty()) << failures.front();
  // More than four results from four threads means that at least one thread finished a second
  // analysis.
  EXPECT_GT(done, 4);
}

// The service's extractor as on Windows before the first install: no copy to
// run until the update's file is in place, the real yt-dlp after.
class NoCopyUntilInstalled : public platform::Extractor {
 public:
  explicit NoCopyUntilInstalled(fs::path file) : file_(std::move(file)) {}
  Json extract_info(std::string const& url, Json const& options, std::function<bool()> const& stopped) override {
    need();
    return ytdlp_extractor().extract_info(url, options, stopped);
  }
  void download(std::string const& url, Json const& options, platform::DownloadWatch& watch) override {
    need();
    ytdlp_extractor().download(url, options, watch);
  }
  std::string version() override {
    need();
    return ytdlp_extractor().version();
  }
  ExtractorCopy loaded_copy() override {
    need();
    return ytdlp_extractor().loaded_copy();
  }
  void reload(std::function<void()> const& change) override { ytdlp_extractor().reload(change); }

 private:
  void need() const {
    if (!fs::exists(file_)) throw NoExtractorCopy("no copy at " + file_.string());
  }
  fs::path file_;
};

class FirstCopy : public ExtractorUpdate {
 protected:
  void TearDown() override {
    // Back to the system's copy for the next test.
    ytdlp_extractor().reload([this] { fs::remove_all(extractor_dir()); });
  }

  NoCopyUntilInstalled no_copy{extractor_dir() / "yt-dlp"};
  Service bare{Settings{.download_root = output.path(), .extractor_dir = extractor_dir()},
               collection::Store(output.path() / "bare-items.json"), no_copy};

  Reply call_bare(Handler handler, Json body = Json::object(), char const* method = "POST") {
    return handler(ApiRequest{method, "/api", std::move(body)}, bare.state);
  }
};

TEST_F(FirstCopy, TheFirstNeedInstallsTheReleaseAndGoesOn) {
  serve(good_release(bumped(1)));
  Json const before = call_bare(extractor_info, {}, "GET").body;
  EXPECT_EQ(before["installed"], false) << before.dump();
  EXPECT_EQ(before["version"], nullptr);
  EXPECT_EQ(before["can_roll_back"], false);

  tasks::Progress progress;
  progress.set_stage("analisando");
  FirstNeedExtractor extractor(bare.state, progress);
  EXPECT_EQ(extractor.extract_info(fixture.url("/media/clip.mp4"), {}).value("id", ""), "clip");
  EXPECT_EQ(progress.snapshot().stage, "analisando") << "the request's own stage again";
  Json const after = call_bare(extractor_info, {}, "GET").body;
  EXPECT_EQ(after["installed"], true) << after.dump();
  EXPECT_EQ(after["version"], bumped(1));
  EXPECT_EQ(after["source"], "atualizado");
  // A later call runs the installed copy without fetching anything.
  int const fetches = fetched;
  EXPECT_EQ(extractor.extract_info(fixture.url("/media/clip.mp4"), {}).value("id", ""), "clip");
  EXPECT_EQ(fetched, fetches);
}

TEST_F(FirstCopy, AFirstNeedThatCannotInstallSaysSoWithItsCause) {
  Release bad_signature = good_release(bumped(1));
  bad_signature.signature = key->sign(bad_signature.checksums + "\n");
  struct Case {
    char const* what;
    std::optional<Release> served;  // nothing: no release server answers
    char const* cause;
  } const cases[] = {
      {"offline", std::nullopt, "Não foi possível baixar a atualização do extrator."},
      {"a bad signature", bad_signature, "A assinatura da atualização do extrator não confere."},
  };
  for (auto const& c : cases) {
    if (c.served) {
      serve(*c.served);
      setenv("PLUMORA_TEST_EXTRACTOR_RELEASES", fixture.url("/release/").c_str(), 1);
    } else {
      setenv("PLUMORA_TEST_EXTRACTOR_RELEASES", "http://127.0.0.1:9/release/", 1);
    }
    Reply const reply = call_bare(social::social_analyze, {{"url", "https://www.youtube.com/watch?v=abc"}});
    EXPECT_EQ(reply.status, 422) << c.what;
    EXPECT_EQ(reply.body["error"], MSG_NOT_INSTALLED) << c.what << ": " << reply.body.dump();
    EXPECT_EQ(reply.body["code"], "failed") << c.what;
    EXPECT_EQ(reply.body.value("technical", "").rfind(c.cause, 0), 0u) << c.what << ": " << reply.body.dump();
    EXPECT_EQ(call_bare(extractor_info, {}, "GET").body["installed"], false) << c.what;
    EXPECT_FALSE(fs::exists(extractor_dir() / "yt-dlp")) << c.what;
  }
  // One request tries once: its later calls (a batch's next items) fail at once.
  tasks::Progress progress;
  FirstNeedExtractor extractor(bare.state, progress);
  EXPECT_THROW((void)extractor.extract_info("https://www.youtube.com/watch?v=abc", {}), ExtractorNotInstalled);
  int const fetches = fetched;
  EXPECT_THROW((void)extractor.extract_info("https://www.youtube.com/watch?v=abc", {}), ExtractorNotInstalled);
  EXPECT_EQ(fetched, fetches);
}

TEST_F(FirstCopy, TheInstallShowsItsProgressAndACancelStopsIt) {
  serve(good_release(bumped(1)));
  slow_program = true;
  tasks::Progress progress;
  std::string outcome;
  std::thread request([&] {
    FirstNeedExtractor extractor(bare.state, progress);
    try {
      (void)extractor.extract_info(fixture.url("/media/clip.mp4"), {});
      outcome = "analysed";
    } catch (tasks::Cancelled const&) {
      outcome = "cancelled";
    } catch (std::exception const& failure) {
      outcome = failure.what();
    }
  });
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  tasks::ProgressSnapshot seen;
  while (std::chrono::steady_clock::now() < deadline) {
    seen = progress.snapshot();
    if (seen.stage == STAGE_INSTALLING && seen.bytes_done > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(seen.stage, STAGE_INSTALLING);
  EXPECT_GT(seen.bytes_done, 0);
  EXPECT_EQ(seen.bytes_total, static_cast<std::int64_t>(release.program.size()));
  auto const cancelled_at = std::chrono::steady_clock::now();
  progress.cancel();
  request.join();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(3));
  EXPECT_EQ(outcome, "cancelled");
  EXPECT_FALSE(fs::exists(extractor_dir() / "yt-dlp"));
}

TEST_F(FirstCopy, TheUpdateInstallsAFirstCopyAndARollbackRemovesIt) {
  serve(good_release(bumped(1)));
  Reply const reply = call_bare(extractor_update);
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  EXPECT_EQ(reply.body["updated"], true);
  EXPECT_EQ(reply.body["extractor"]["installed"], true);
  EXPECT_EQ(reply.body["extractor"]["version"], bumped(1));
  EXPECT_EQ(reply.body["extractor"]["can_roll_back"], true);
  Reply const back = call_bare(extractor_roll_back);
  ASSERT_EQ(back.status, 200) << back.body.dump();
  EXPECT_EQ(back.body["extractor"]["installed"], false);
}

}  // namespace

}  // namespace plumora::extractor
