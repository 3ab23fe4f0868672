// The real yt-dlp and FFmpeg inside this process, against media served locally.
#include "platform/extractor.h"

#include "tests/support/download_watch.h"
#include "tests/support/fixture_server.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace plumora::platform {

namespace fs = std::filesystem;

namespace {

// One small real MP4, served at /clip.mp4 and under any name below /named/;
// /missing.mp4 answers 404 and /page.html is a page without media.
class ExtractorTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    clip_folder = new TempDir();
    make_test_mp4(clip_folder->path() / "clip.mp4", 2);
    clip = new std::string(read_file(clip_folder->path() / "clip.mp4"));
  }
  static void TearDownTestSuite() {
    delete clip;
    delete clip_folder;
  }

  void SetUp() override {
    fixture.server.Get("/clip.mp4",
                       [](httplib::Request const&, httplib::Response& res) { res.set_content(*clip, "video/mp4"); });
    fixture.server.Get(R"(/named/.+\.mp4)",
                       [](httplib::Request const&, httplib::Response& res) { res.set_content(*clip, "video/mp4"); });
    fixture.server.Get("/page.html", [](httplib::Request const&, httplib::Response& res) {
      res.set_content("<html><head><title>Sem mídia</title></head><body>nada</body></html>", "text/html");
    });
    fixture.start();
  }

  // Options of a download of the clip into `folder` under `name` (literal text).
  static Json download_options(fs::path const& folder, std::string const& name) {
    return {{"outtmpl", escape_output_template(folder.string()) + "/" + escape_output_template(name) + ".%(ext)s"},
            {"format", "best"},
            {"windowsfilenames", true}};
  }

  static inline TempDir* clip_folder = nullptr;
  static inline std::string* clip = nullptr;
  FixtureServer fixture;
  TempDir out;
  RecordingWatch watch;
};

TEST_F(ExtractorTest, MetadataOfADirectFileComesBackAsJson) {
  Json const info = ytdlp_extractor().extract_info(fixture.url("/clip.mp4"), {{"skip_download", true}});
  EXPECT_EQ(info.value("extractor", ""), "generic");
  EXPECT_EQ(info.value("ext", ""), "mp4");
  EXPECT_EQ(info.value("id", ""), "clip");
  EXPECT_EQ(info.value("webpage_url", ""), fixture.url("/clip.mp4"));
  ASSERT_TRUE(info.contains("formats"));
  EXPECT_EQ(info["formats"].at(0).value("url", ""), fixture.url("/clip.mp4"));
  EXPECT_TRUE(fs::is_empty(out.path())) << "metadata calls download nothing";
}

TEST_F(ExtractorTest, DownloadWritesTheFileUnderTheTemplateName) {
  ytdlp_extractor().download(fixture.url("/clip.mp4"), download_options(out.path(), "clip [x]"), watch);
  EXPECT_EQ(read_file(out.path() / "clip [x].mp4"), *clip);
}

TEST_F(ExtractorTest, EscapedLiteralsStayLiteral) {
  // Percent signs, the names of environment variables that yt-dlp would
  // otherwise expand in a template, and a folder whose name Windows forbids.
  struct Case {
    char const* folder;
    char const* name;
  } const cases[] = {{"50% off", "100% real %(id)s"},
                     {"R$ 10", "Custo $HOME e ${HOME}"},
                     {"$HOME", "~ e $PATH"},
                     {"Série: 1 | 2?", "plain"}};
  for (auto const& c : cases) {
    fs::path const folder = out.path() / c.folder;
    fs::create_directories(folder);
    ytdlp_extractor().download(fixture.url("/clip.mp4"), download_options(folder, c.name), watch);
    EXPECT_TRUE(fs::exists(folder / (std::string(c.name) + ".mp4"))) << c.folder << "/" << c.name;
  }
}

// A direct file's title and id are both its name. The template cuts the
// title to 90 bytes, but the sanitizer widens ':' and '|' to three bytes
// afterwards and the id has no cut; names over the limit have every text
// field cut to one length, the largest that fits.
TEST_F(ExtractorTest, NamesOverTheLimitAreCutAtTheirTextFields) {
  struct Case {
    std::string title;
    std::string file;
  } const cases[] = {
      {"clip", "clip [clip].mp4"},
      {repeated("漢", 100), repeated("漢", 30) + " [" + repeated("漢", 34) + "].mp4"},
      {repeated("🎬", 70), repeated("🎬", 22) + " [" + repeated("🎬", 26) + "].mp4"},
      {repeated("|", 90), repeated("｜", 32) + " [" + repeated("｜", 32) + "].mp4"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    Json const options = {{"outtmpl", escape_output_template(out.path().string()) + "/%(title).90B [%(id)s].%(ext)s"},
                          {"format", "best"},
                          {"windowsfilenames", true}};
    ytdlp_extractor().download(fixture.url("/named/" + percent_encoded(c.title) + ".mp4"), options, watch);
    EXPECT_LE(c.file.size(), EXTRACTOR_NAME_BYTES);
    EXPECT_EQ(read_file(out.path() / c.file), *clip);
  }
}

TEST(EscapeOutputTemplate, DoublesEveryPercentSign) {
  struct Case {
    char const* literal;
    char const* escaped;
  } const cases[] = {
      {"", ""},       {"plain", "plain"},           {"100% real", "100%% real"}, {"%(title)s", "%%(title)s"},
      {"%%", "%%%%"}, {"/tmp/50%/a", "/tmp/50%%/a"}};
  for (auto const& c : cases) EXPECT_EQ(escape_output_template(c.literal), c.escaped) << c.literal;
}

TEST_F(ExtractorTest, NestedOptionsReachYtDlpAsDictsAndLists) {
  // An audio conversion post-processor only works when the list of dicts
  // arrives intact, and it needs the FFmpeg location too.
  Json options = download_options(out.path(), "tone");
  options["postprocessors"] = Json::array({{{"key", "FFmpegExtractAudio"}, {"preferredcodec", "mp3"}}});
  options["ffmpeg_location"] = "/usr/bin/ffmpeg";
  ytdlp_extractor().download(fixture.url("/clip.mp4"), options, watch);
  EXPECT_TRUE(fs::exists(out.path() / "tone.mp3"));
  EXPECT_FALSE(fs::exists(out.path() / "tone.mp4")) << "the source is removed after conversion";
}

TEST_F(ExtractorTest, FailuresCarryYtDlpsMessageTypeAndTraceback) {
  struct Case {
    char const* path;
    char const* message_part;
  } const cases[] = {{"/missing.mp4", "404"}, {"/page.html", "Unsupported URL"}};
  for (auto const& c : cases) {
    try {
      (void)ytdlp_extractor().extract_info(fixture.url(c.path), {});
      ADD_FAILURE() << c.path << " did not fail";
    } catch (ExtractorFailure const& failure) {
      EXPECT_EQ(failure.type(), "DownloadError") << c.path;
      EXPECT_NE(std::string(failure.what()).find(c.message_part), std::string::npos) << failure.what();
      EXPECT_NE(failure.traceback().find("Traceback"), std::string::npos) << c.path;
    }
  }
}

TEST_F(ExtractorTest, BadOptionValuesFailAsPythonErrorsNotCrashes) {
  EXPECT_THROW((void)ytdlp_extractor().download(fixture.url("/clip.mp4"), {{"outtmpl", 42}}, watch), ExtractorFailure);
}

// Captures what the process writes to its stdout and stderr meanwhile.
class ConsoleCapture {
 public:
  ConsoleCapture() : file_(std::tmpfile()) {
    std::fflush(nullptr);
    saved_out_ = dup(1);
    saved_err_ = dup(2);
    dup2(fileno(file_), 1);
    dup2(fileno(file_), 2);
  }
  std::string finish() {
    std::fflush(nullptr);
    dup2(saved_out_, 1);
    dup2(saved_err_, 2);
    close(saved_out_);
    close(saved_err_);
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    std::fclose(file_);
    return text;
  }

 private:
  std::FILE* file_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

TEST_F(ExtractorTest, NothingReachesTheConsole) {
  (void)ytdlp_extractor().version();  // interpreter start-up is not under test
  ConsoleCapture capture;
  try {
    (void)ytdlp_extractor().extract_info(fixture.url("/missing.mp4"), {});
  } catch (ExtractorFailure const&) {
  }
  ytdlp_extractor().download(fixture.url("/clip.mp4"), download_options(out.path(), "quiet"), watch);
  EXPECT_EQ(capture.finish(), "");
}

TEST(ExtractorVersion, IsYtDlpsDateVersion) {
  EXPECT_TRUE(RE2::FullMatch(ytdlp_extractor().version(), R"(\d{4}\.\d{2}\.\d{2}(\.\d+)?)"))
      << ytdlp_extractor().version();
}

TEST(ExtractorCopyInUse, IsTheOnePythonsOwnPathFindsWithEveryInternalTheGlueReplaces) {
  // Under the test command's newer packages that is the one PYTHONPATH names.
  std::FILE* pipe =
      popen(PLUMORA_PYTHON_EXECUTABLE " -s -c 'import os, yt_dlp; print(os.path.dirname(yt_dlp.__file__))'", "r");
  std::string expected;
  for (int c; (c = std::fgetc(pipe)) != EOF;) expected += static_cast<char>(c);
  ASSERT_EQ(pclose(pipe), 0);
  expected.pop_back();
  ExtractorCopy const copy = ytdlp_extractor().loaded_copy();
  EXPECT_EQ(copy.source, ExtractorSource::system);
  EXPECT_EQ(copy.path, fs::path(expected));
  EXPECT_EQ(copy.version, ytdlp_extractor().version());
  // A method yt-dlp renamed would leave its replacement doing nothing.
  EXPECT_EQ(copy.missing_internals, std::vector<std::string>()) << copy.version;
  // yt-dlp that knows JavaScript runtimes is given Debian's node.
  bool const knows_runtimes = read_file(copy.path / "globals.py").find("supported_js_runtimes") != std::string::npos;
  EXPECT_EQ(!copy.js_runtime.empty(), knows_runtimes) << copy.version;
  if (knows_runtimes) {
    EXPECT_EQ(fs::path(copy.js_runtime).filename(), "node");
  }
}

TEST_F(ExtractorTest, ManyThreadsMayCallAtOnce) {
  std::atomic<int> good = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      if (ytdlp_extractor().extract_info(fixture.url("/clip.mp4"), {}).value("id", "") == "clip") ++good;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good, 6);
}

TEST_F(ExtractorTest, ACallWaitingOnTheNetworkDoesNotBlockOtherCalls) {
  std::mutex mutex;
  std::condition_variable changed;
  bool other_call_done = false;
  fixture.server.Get("/slow.mp4", [&](httplib::Request const&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return other_call_done; });
    res.set_content(*clip, "video/mp4");
  });
  (void)ytdlp_extractor().version();
  std::thread slow([&] { (void)ytdlp_extractor().extract_info(fixture.url("/slow.mp4"), {}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it reach the server
  auto const started = std::chrono::steady_clock::now();
  (void)ytdlp_extractor().extract_info(fixture.url("/clip.mp4"), {});
  auto const waited = std::chrono::steady_clock::now() - started;
  {
    std::lock_guard lock(mutex);
    other_call_done = true;
  }
  changed.notify_all();
  slow.join();
  EXPECT_LT(waited, std::chrono::seconds(20)) << "the second call waited for the first";
}

}  // namespace

}  // namespace plumora::platform
