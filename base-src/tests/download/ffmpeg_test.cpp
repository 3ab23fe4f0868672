#include "download/ffmpeg.h"

#include "platform/paths.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace plumora::download {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char const* PLATFORM_PATH_SEPARATOR = ";";
#else
constexpr char const* PLATFORM_PATH_SEPARATOR = ":";
#endif

void make_file(fs::path const& file, bool executable) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n";
  fs::permissions(file, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// A PATH folder, a working folder and nothing else; restored afterwards.
class FindFfmpegTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = std::getenv("PATH");
    saved_cwd_ = fs::current_path();
    setenv("PATH", (root_.path() / "path").c_str(), 1);
    fs::create_directories(root_.path() / "work");
    fs::current_path(root_.path() / "work");
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    fs::current_path(saved_cwd_);
  }
  TempDir root_;
  std::string saved_path_;
  fs::path saved_cwd_;
};

std::string const FFMPEG = platform::program_file_name("ffmpeg");

TEST_F(FindFfmpegTest, TriesSearchPathThenWorkingFolderThenItsBinFolder) {
  fs::path const on_path = root_.path() / "path" / FFMPEG;
  fs::path const in_work = root_.path() / "work" / FFMPEG;
  fs::path const in_bin = root_.path() / "work" / "bin" / FFMPEG;

  make_file(in_bin, true);
  EXPECT_EQ(find_ffmpeg(), in_bin.string());
  make_file(in_work, true);
  EXPECT_EQ(find_ffmpeg(), in_work.string());
  make_file(on_path, false);
  EXPECT_EQ(find_ffmpeg(), in_work.string()) << "a command on PATH must be executable";
  make_file(on_path, true);
  EXPECT_EQ(find_ffmpeg(), on_path.string());
}

TEST_F(FindFfmpegTest, SearchesEachPathFolderInOrder) {
  std::string const separator = PLATFORM_PATH_SEPARATOR;
  fs::path const first = root_.path() / "primeira pasta" / FFMPEG;
  fs::path const second = root_.path() / "segunda ção" / FFMPEG;
  std::string const path = (root_.path() / "vazia").string() + separator + first.parent_path().string() + separator +
                           second.parent_path().string();
  setenv("PATH", path.c_str(), 1);
  make_file(second, true);
  EXPECT_EQ(find_ffmpeg(), second.string());
  make_file(first, true);
  EXPECT_EQ(find_ffmpeg(), first.string());
  make_file(root_.path() / "vazia" / "ffmpeg-not-it", true);
  EXPECT_EQ(find_ffmpeg(), first.string());
}

TEST_F(FindFfmpegTest, FallsBackToThePackagedCopyElseNothing) {
  fs::path const packaged = platform::resource_base() / "ffmpeg" / FFMPEG;
  ASSERT_FALSE(fs::exists(packaged)) << "a packaged copy is in the way: " << packaged;
  EXPECT_EQ(find_ffmpeg(), std::nullopt);
  make_file(packaged, true);
  auto const found = find_ffmpeg();
  fs::remove_all(packaged.parent_path());
  EXPECT_EQ(found, packaged.string());
}

}  // namespace

}  // namespace plumora::download
