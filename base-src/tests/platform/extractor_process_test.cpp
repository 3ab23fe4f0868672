// yt-dlp as a child process: its zip application, built here from the yt_dlp
// package Python finds (Debian's, or a newer one first on PYTHONPATH), against
// media served locally.
#include "platform/extractor-process.h"

#include "tests/support/download_watch.h"
#include "tests/support/fixture_server.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace plumora::platform {

namespace fs = std::filesystem;

namespace {

// The zip application yt-dlp releases, made from the installed package.
class ExtractorProcessTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    work = new TempDir();
    make_test_mp4(work->path() / "clip.mp4", 1);
    clip = new std::string(read_file(work->path() / "clip.mp4"));
    zip = new fs::path(work->path() / "yt-dlp");
    std::string const command =
        "/usr/bin/python3 -c \"import os, sys, zipfile, yt_dlp, yt_dlp.version\n"
        "root = os.path.dirname(os.path.dirname(yt_dlp.__file__))\n"
        "open(sys.argv[1] + '.version', 'w').write(yt_dlp.version.__version__)\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as out:\n"
        "    out.write(os.path.join(root, 'yt_dlp', '__main__.py'), '__main__.py')\n"
        "    for folder, _, files in os.walk(os.path.join(root, 'yt_dlp')):\n"
        "        for name in files:\n"
        "            if name.endswith('.py'):\n"
        "                path = os.path.join(folder, name)\n"
        "                out.write(path, os.path.relpath(path, root))\n\" '" +
        zip->string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete zip;
    delete clip;
    delete work;
  }

  void SetUp() override {
    fixture.server.Get("/clip.mp4", [](httplib::Request const&, httplib::Response& res) {
      res.set_content(*clip, "video/mp4");
    });
    // A page that answers only after 10 s.
    fixture.server.Get("/silent", [](httplib::Request const&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::seconds(10));
      res.set_content("<html></html>", "text/html");
    });
    // 1 MiB at 16 KiB a second.
    fixture.server.Get("/slow.mp4", [](httplib::Request const&, httplib::Response& res) {
      res.set_content_provider(1 << 20, "video/mp4", [](size_t, size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::string const piece(4096, 'x');
        return sink.write(piece.data(), piece.size());
      });
    });
    fixture.start();
  }

  static inline TempDir* work = nullptr;
  static inline std::string* clip = nullptr;
  static inline fs::path* zip = nullptr;
  std::unique_ptr<Extractor> extractor =
      process_extractor([] { return ExtractorProgram{{"/usr/bin/python3", zip->string()}, ExtractorSource::system, *zip}; });
  FixtureServer fixture;
  TempDir out;
};

TEST_F(ExtractorProcessTest, MetadataAndVersionComeFromTheZipApplication) {
  Json const info = extractor->extract_info(fixture.url("/clip.mp4"), {{"quiet", true}, {"noplaylist", true}});
  EXPECT_EQ(info.value("extractor", ""), "generic");
  EXPECT_EQ(info.value("id", ""), "clip");
  EXPECT_EQ(info.value("ext", ""), "mp4");
  std::string const version = extractor->version();
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(version, read_file(zip->string() + ".version"));
}

TEST_F(ExtractorProcessTest, DownloadsUnderTheLiteralNameAndReportsItsProgress) {
  std::string const name = "São Vídeo 100% [x]";
  RecordingWatch watch;
  extractor->download(fixture.url("/clip.mp4"),
                      {{"outtmpl", escape_output_template((out.path() / name).string()) + ".%(ext)s"},
                       {"format", "best"},
                       {"quiet", true}},
                      watch);
  fs::path const file = out.path() / (name + ".mp4");
  EXPECT_EQ(read_file(file), *clip);

  std::vector<DownloadReport> const reports = watch.reports();
  ASSERT_FALSE(reports.empty());
  std::int64_t last_bytes = 0;
  for (DownloadReport const& report : reports) {
    EXPECT_EQ(report.filename, file.string()) << "the UTF-8 name, whatever yt-dlp's output encoding";
    EXPECT_EQ(report.title, "clip");
    EXPECT_GE(report.downloaded_bytes, last_bytes) << "bytes only grow";
    last_bytes = report.downloaded_bytes;
  }
  EXPECT_EQ(reports.front().status, "downloading");
  EXPECT_EQ(reports.front().tmpfilename, file.string() + ".part");
  EXPECT_EQ(reports.back().status, "finished");
  EXPECT_EQ(reports.back().downloaded_bytes, static_cast<std::int64_t>(clip->size()));
  EXPECT_EQ(reports.back().total_bytes, static_cast<std::int64_t>(clip->size()));
  EXPECT_EQ(watch.stoppers_given(), 2) << "one stopper given, then taken back";
  EXPECT_FALSE(watch.holds_stopper());
}

TEST_F(ExtractorProcessTest, ConvertsAudioAndReportsEachPostprocessorStep) {
  RecordingWatch watch;
  extractor->download(fixture.url("/clip.mp4"),
                      {{"outtmpl", (out.path() / "tom.%(ext)s").string()},
                       {"ffmpeg_location", "/usr/bin/ffmpeg"},
                       {"postprocessors", Json::array({{{"key", "FFmpegExtractAudio"}, {"preferredcodec", "mp3"}}})}},
                      watch);
  EXPECT_TRUE(fs::exists(out.path() / "tom.mp3"));
  EXPECT_FALSE(fs::exists(out.path() / "tom.mp4")) << "the source is removed after conversion";
  std::vector<std::string> steps;
  for (RecordingWatch::Step const& step : watch.steps()) {
    steps.push_back(step.postprocessor + " " + step.status + " " + fs::path(step.file).filename().string());
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"ExtractAudio started tom.mp4", "ExtractAudio finished tom.mp4",
                                              "MoveFiles started tom.mp3", "MoveFiles finished tom.mp3"}));
}

TEST_F(ExtractorProcessTest, AReportAnsweredFalseEndsTheDownloadAtOnce) {
  RecordingWatch watch;
  watch.go_on = [](DownloadReport const& report) { return report.downloaded_bytes == 0; };
  auto const started = std::chrono::steady_clock::now();
  try {
    extractor->download(fixture.url("/slow.mp4"), {{"outtmpl", (out.path() / "slow.%(ext)s").string()}}, watch);
    ADD_FAILURE() << "the stopped download did not raise";
  } catch (ExtractorFailure const& failure) {
    EXPECT_EQ(failure.type(), "DownloadCancelled");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the slow file takes a minute";
  EXPECT_FALSE(watch.holds_stopper());
}

TEST_F(ExtractorProcessTest, TheStopperEndsTheRunningYtDlpFromAnotherThread) {
  // The stopper a cancel request calls, kept as the download gives it.
  struct KeepingWatch : RecordingWatch {
    void set_stopper(std::function<void()> stop) override {
      if (stop) kept.set_value(stop);
      RecordingWatch::set_stopper(std::move(stop));
    }
    std::promise<std::function<void()>> kept;
  } watch;
  std::future<std::function<void()>> stopper = watch.kept.get_future();
  auto const started = std::chrono::steady_clock::now();
  std::thread canceller([&] {
    std::function<void()> const stop = stopper.get();
    while (watch.reports().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop();
  });
  EXPECT_THROW(
      extractor->download(fixture.url("/slow.mp4"), {{"outtmpl", (out.path() / "slow.%(ext)s").string()}}, watch),
      ExtractorFailure);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the slow file takes a minute";
  EXPECT_FALSE(watch.holds_stopper());
}

TEST_F(ExtractorProcessTest, AnAnalysisIsStoppedOnceItsCallerSaysSo) {
  auto const started = std::chrono::steady_clock::now();
  auto const stopped = [&] { return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(300); };
  try {
    (void)extractor->extract_info(fixture.url("/silent"), {{"quiet", true}}, stopped);
    ADD_FAILURE() << "the stopped analysis did not raise";
  } catch (ExtractorFailure const& failure) {
    EXPECT_EQ(failure.type(), "DownloadCancelled");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8)) << "the page answers after 10 s";
}

TEST(ExtractorProgramRun, GetsUtf8OutputFromPython) {
  // yt-dlp.exe writes in the ANSI code page unless PYTHONUTF8 is set; a
  // stand-in program shows what it is given.
  setenv("PYTHONUTF8", "0", 1);
  std::unique_ptr<Extractor> const shown = process_extractor(
      [] { return ExtractorProgram{{"/bin/sh", "-c", "echo \"$PYTHONUTF8\"", "sh"}, ExtractorSource::system, "sh"}; });
  EXPECT_EQ(shown->version(), "1");
  unsetenv("PYTHONUTF8");
}

TEST_F(ExtractorProcessTest, AFailedRunRaisesYtDlpsOwnMessage) {
  try {
    (void)extractor->extract_info(fixture.url("/missing.mp4"), {{"quiet", true}});
    ADD_FAILURE() << "a missing file did not fail";
  } catch (ExtractorFailure const& failure) {
    EXPECT_EQ(failure.type(), "DownloadError");
    EXPECT_NE(std::string(failure.what()).find("404"), std::string::npos) << failure.what();
    EXPECT_EQ(std::string(failure.what()).find("ERROR:"), std::string::npos) << failure.what();
    EXPECT_NE(failure.traceback().find("ERROR: "), std::string::npos) << "the whole error output is kept";
  }
}

}  // namespace

}  // namespace plumora::platform
