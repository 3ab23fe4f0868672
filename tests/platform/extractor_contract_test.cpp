// What both extractors must do alike, the real yt-dlp and FFmpeg inside this
// process and yt-dlp's zip application as a child process, against media
// served locally.
#include "platform/extractor-process.h"
#include "platform/extractor.h"

#include "tests/support/download_watch.h"
#include "tests/support/fixture_server.h"
#include "tests/support/service_process.h"
#include "tests/support/ytdlp_zip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace plumora::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

enum class Kind { embedded, child_process };

// The service's own template for a link's download.
constexpr char const* LINK_NAME = "%(title).90B [%(id)s].%(ext)s";

// A watch whose stopped() answers true once `stop` is set.
struct StoppableWatch : RecordingWatch {
  bool stopped() override { return stop; }
  std::atomic<bool> stop{false};
};

// One small real MP4 at /clip.mp4 and under any name below /named/; a larger
// one, sent in pieces, at /pieces.mp4; /late.html answers after 2 s and
// sends the browser on to the clip.
class ExtractorContract : public testing::TestWithParam<Kind> {
 protected:
  static void SetUpTestSuite() {
    work = new TempDir();
    make_test_mp4(work->path() / "clip.mp4", 1);
    make_test_mp4(work->path() / "pieces.mp4", 6, "640x480");
    clip = new std::string(read_file(work->path() / "clip.mp4"));
    pieces = new std::string(read_file(work->path() / "pieces.mp4"));
    make_ytdlp_zip(work->path() / "yt-dlp");
    child_process = process_extractor([] {
                      fs::path const zip = work->path() / "yt-dlp";
                      return ExtractorProgram{
                          {"/usr/bin/python3", zip.string()}, ExtractorSource::system, zip, javascript_runtime()};
                    }).release();
  }
  static void TearDownTestSuite() {
    delete child_process;
    delete pieces;
    delete clip;
    delete work;
  }

  void SetUp() override {
    fixture.server.Get("/clip.mp4",
                       [](httplib::Request const&, httplib::Response& res) { res.set_content(*clip, "video/mp4"); });
    fixture.server.Get(R"(/named/.+\.mp4)",
                       [](httplib::Request const&, httplib::Response& res) { res.set_content(*clip, "video/mp4"); });
    fixture.server.Get("/pieces.mp4", [](httplib::Request const&, httplib::Response& res) {
      res.set_content_provider(pieces->size(), "video/mp4", [](size_t offset, size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        size_t const piece = std::min<size_t>(16 * 1024, pieces->size() - offset);
        return sink.write(pieces->data() + offset, piece);
      });
    });
    fixture.server.Get("/late.html", [](httplib::Request const&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      res.set_content("<html><head><meta http-equiv=\"refresh\" content=\"0;url=/clip.mp4\"></head></html>",
                      "text/html");
    });
    fixture.start();
  }

  static Extractor& extractor() { return GetParam() == Kind::embedded ? ytdlp_extractor() : *child_process; }

  // Options of a download into `folder` (literal text) under `name` (a template).
  static Json options_for(fs::path const& folder, std::string const& name) {
    return {{"outtmpl", escape_output_template((folder / "").string()) + name},
            {"format", "best"},
            {"windowsfilenames", true},
            {"quiet", true}};
  }

  static inline TempDir* work = nullptr;
  static inline std::string* clip = nullptr;
  static inline std::string* pieces = nullptr;
  static inline Extractor* child_process = nullptr;
  FixtureServer fixture;
  TempDir out;
};

// yt-dlp's command line expands a leading "~", "$NAME" and "%NAME%" in the
// template, and the template's own syntax takes '%' and "%(": none of that
// may touch a folder or a name the service gives as literal text.
TEST_P(ExtractorContract, LiteralFoldersAndNamesStayLiteral) {
  for (std::string const folder : {"~", "$HOME", "${HOME}", "%USERPROFILE%", "100%", "[a]", "R$ 10"}) {
    SCOPED_TRACE(folder);
    RecordingWatch watch;
    fs::create_directories(out.path() / folder);
    extractor().download(fixture.url("/clip.mp4"), options_for(out.path() / folder, LINK_NAME), watch);
    EXPECT_EQ(read_file(out.path() / folder / "clip [clip].mp4"), *clip);
  }
  for (std::string const name : {"~ Custo $HOME e ${PATH}", "100% %(id)s %USERPROFILE% [a]"}) {
    SCOPED_TRACE(name);
    RecordingWatch watch;
    extractor().download(fixture.url("/clip.mp4"), options_for(out.path(), escape_output_template(name) + ".%(ext)s"),
                         watch);
    EXPECT_EQ(read_file(out.path() / (name + ".mp4")), *clip);
  }
}

// A direct file's title and id are both its name. The template cuts the
// title to 90 bytes, but the sanitizer widens '|' to three bytes afterwards
// and the id has no cut; names over the limit have every text field cut to
// one length, the largest that fits.
TEST_P(ExtractorContract, NamesOverTheLimitAreCutAtTheirTextFields) {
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
    RecordingWatch watch;
    extractor().download(fixture.url("/named/" + percent_encoded(c.title) + ".mp4"), options_for(out.path(), LINK_NAME),
                         watch);
    EXPECT_LE(c.file.size(), EXTRACTOR_NAME_BYTES);
    EXPECT_EQ(read_file(out.path() / c.file), *clip);
  }
}

TEST_P(ExtractorContract, ProgressGoesFromDownloadingToFinishedAndOnlyGrows) {
  RecordingWatch watch;
  extractor().download(fixture.url("/pieces.mp4"), options_for(out.path(), LINK_NAME), watch);
  fs::path const file = out.path() / "pieces [pieces].mp4";
  EXPECT_EQ(read_file(file), *pieces);
  std::vector<DownloadReport> const reports = watch.reports();
  ASSERT_GE(reports.size(), 3U);
  std::int64_t last_bytes = 0;
  for (DownloadReport const& report : reports) {
    EXPECT_EQ(report.filename, file.string());
    EXPECT_EQ(report.title, "pieces");
    EXPECT_GE(report.downloaded_bytes, last_bytes) << "bytes only grow";
    last_bytes = report.downloaded_bytes;
  }
  EXPECT_EQ(reports.front().status, "downloading");
  EXPECT_EQ(reports.front().tmpfilename, file.string() + ".part");
  EXPECT_EQ(reports.back().status, "finished");
  EXPECT_EQ(reports.back().downloaded_bytes, static_cast<std::int64_t>(pieces->size()));
  EXPECT_EQ(reports.back().total_bytes, static_cast<std::int64_t>(pieces->size()));
  EXPECT_FALSE(watch.holds_stopper()) << "the stopper is taken back at the end";
}

TEST_P(ExtractorContract, EachPostprocessorStepIsReportedAsItStartsAndEnds) {
  RecordingWatch watch;
  Json options = options_for(out.path(), "tom.%(ext)s");
  options["ffmpeg_location"] = "/usr/bin/ffmpeg";
  options["postprocessors"] = Json::array({{{"key", "FFmpegExtractAudio"}, {"preferredcodec", "mp3"}}});
  extractor().download(fixture.url("/clip.mp4"), options, watch);
  EXPECT_TRUE(fs::exists(out.path() / "tom.mp3"));
  EXPECT_FALSE(fs::exists(out.path() / "tom.mp4")) << "the source is removed after conversion";
  std::vector<std::string> steps;
  for (RecordingWatch::Step const& step : watch.steps()) {
    steps.push_back(step.postprocessor + " " + step.status + " " + fs::path(step.file).filename().string());
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"ExtractAudio started tom.mp4", "ExtractAudio finished tom.mp4",
                                             "MoveFiles started tom.mp3", "MoveFiles finished tom.mp3"}));
}

// A cancel raises DownloadCancelled, soon, whichever step it finds: a
// report answered false, or the metadata of a download or an analysis. The
// in-process extractor lets the request under way (/late.html, 2 s) end and
// stops before the next; the child process is ended at once. A partial file
// may be left of a download (the service removes it at the next one), none
// of a call cancelled in its metadata.
TEST_P(ExtractorContract, ACancelEndsTheCallInEveryStep) {
  auto const raises_cancelled = [](auto const& call) {
    try {
      call();
      return std::string("no failure");
    } catch (ExtractorFailure const& failure) {
      return failure.type();
    }
  };
  {
    SCOPED_TRACE("a report answered false");
    RecordingWatch watch;
    watch.go_on = [](DownloadReport const& report) { return report.downloaded_bytes == 0; };
    TempDir const partial;
    auto const started = Clock::now();
    EXPECT_EQ(raises_cancelled([&] {
                extractor().download(fixture.url("/pieces.mp4"), options_for(partial.path(), LINK_NAME), watch);
              }),
              "DownloadCancelled");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(watch.holds_stopper());
  }
  for (std::string const name : {std::string(LINK_NAME), std::string("literal.%(ext)s")}) {
    SCOPED_TRACE("a download during its metadata, named " + name);
    StoppableWatch watch;
    watch.stop = true;
    auto const started = Clock::now();
    EXPECT_EQ(raises_cancelled(
                  [&] { extractor().download(fixture.url("/late.html"), options_for(out.path(), name), watch); }),
              "DownloadCancelled");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(watch.reports().empty());
  }
  {
    SCOPED_TRACE("an analysis during its metadata");
    auto const started = Clock::now();
    auto const stopped = [&] { return Clock::now() - started > std::chrono::milliseconds(300); };
    EXPECT_EQ(raises_cancelled([&] { (void)extractor().extract_info(fixture.url("/late.html"), {}, stopped); }),
              "DownloadCancelled");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  }
  EXPECT_TRUE(fs::is_empty(out.path())) << "nothing is left of a cancelled call";
}

// A copy that knows JavaScript runtimes is given the one found at its
// absolute path (none under yt-dlp versions before runtimes).
TEST_P(ExtractorContract, AJavaScriptRuntimeIsGivenWhereTheCopyKnowsThem) {
  ExtractorCopy const copy = extractor().loaded_copy();
  fs::path const globals = ytdlp_extractor().loaded_copy().path / "globals.py";
  bool const knows_runtimes = read_file(globals).find("supported_js_runtimes") != std::string::npos;
  std::optional<JavaScriptRuntime> const runtime = javascript_runtime();
  EXPECT_EQ(copy.js_runtime, knows_runtimes && runtime ? runtime->path.string() : "") << copy.version;
}

INSTANTIATE_TEST_SUITE_P(BothExtractors, ExtractorContract, testing::Values(Kind::embedded, Kind::child_process),
                         [](testing::TestParamInfo<Kind> const& info) {
                           return info.param == Kind::embedded ? "Embedded" : "ChildProcess";
                         });

}  // namespace

}  // namespace plumora::platform
