// yt-dlp as a child process: its zip application, built here from Debian's
// yt_dlp package, against media served locally.
#include "platform/extractor-process.h"

#include "tests/support/fixture_server.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
        "/usr/bin/python3 -c \"import os, sys, zipfile, yt_dlp\n"
        "root = os.path.dirname(os.path.dirname(yt_dlp.__file__))\n"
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
    fixture.start();
  }

  static inline TempDir* work = nullptr;
  static inline std::string* clip = nullptr;
  static inline fs::path* zip = nullptr;
  std::unique_ptr<Extractor> extractor = process_extractor({"/usr/bin/python3", zip->string()});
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
  EXPECT_NE(read_file("/usr/lib/python3/dist-packages/yt_dlp/version.py").find("__version__ = '" + version + "'"),
            std::string::npos)
      << version;
}

TEST_F(ExtractorProcessTest, DownloadsUnderTheLiteralNameAndConvertsAudio) {
  std::string const name = "São Vídeo 100% [x]";
  extractor->download(fixture.url("/clip.mp4"),
                      {{"outtmpl", escape_output_template((out.path() / name).string()) + ".%(ext)s"},
                       {"format", "best"},
                       {"quiet", true}});
  EXPECT_EQ(read_file(out.path() / (name + ".mp4")), *clip);

  extractor->download(fixture.url("/clip.mp4"),
                      {{"outtmpl", (out.path() / "tom.%(ext)s").string()},
                       {"ffmpeg_location", "/usr/bin/ffmpeg"},
                       {"postprocessors", Json::array({{{"key", "FFmpegExtractAudio"}, {"preferredcodec", "mp3"}}})}});
  EXPECT_TRUE(fs::exists(out.path() / "tom.mp3"));
  EXPECT_FALSE(fs::exists(out.path() / "tom.mp4")) << "the source is removed after conversion";
}

TEST_F(ExtractorProcessTest, AFailedRunRaisesYtDlpsOwnMessage) {
  try {
    (void)extractor->extract_info(fixture.url("/missing.mp4"), {{"quiet", true}});
    ADD_FAILURE() << "a missing file did not fail";
  } catch (ExtractorFailure const& failure) {
    // The server has no handler for this path and answers 404. That is yt-dlp's own failure, told
    // apart from a stop by its type.
    EXPECT_EQ(failure.type(), "DownloadError");
    EXPECT_NE(std::string(failure.what()).find("404"), std::string::npos) << failure.what();
    // The message comes without yt-dlp's prefix, while the traceback keeps it.
    EXPECT_EQ(std::string(failure.what()).find("ERROR:"), std::string::npos) << failure.what();
    EXPECT_NE(failure.traceback().find("ERROR: "), std::string::npos) << "the whole error output is kept";
  }
}

}  // namespace

}  // namespace plumora::platform
