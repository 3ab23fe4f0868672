#include "download/ffmpeg.h"

#include "platform/paths.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace plumora::download {

namespace fs = std::filesystem;

namespace {

// Missing parent folders are made first, because an ofstream does not create them. Calling it
// again on the same file rewrites it and replaces its permissions, which is how a test turns a
// plain file into a command.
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
    // The working folder has to leave root_ here, since root_ is destroyed only after TearDown.
    fs::current_path(saved_cwd_);
  }
  TempDir root_;
  std::string saved_path_;
  fs::path saved_cwd_;
};

TEST_F(FindFfmpegTest, TriesSearchPathThenWorkingFolderThenItsBinFolder) {
  fs::path const on_path = root_.path() / "path" / "ffmpeg";
  fs::path const in_work = root_.path() / "work" / "ffmpeg";
  fs::path const in_bin = root_.path() / "work" / "bin" / "ffmpeg";

  make_file(in_bin, true);
  EXPECT_EQ(find_ffmpeg(), in_bin.string());
  make_file(in_work, true);
  EXPECT_EQ(find_ffmpeg(), in_work.string());
  make_file(on_path, false);
  EXPECT_EQ(find_ffmpeg(), in_work.string()) << "a command on PATH must be executable";
  make_file(on_path, true);
  EXPECT_EQ(find_ffmpeg(), on_path.string());
}

TEST_F(FindFfmpegTest, FallsBackToThePackagedCopyElseNothing) {
  fs::path const packaged = platform::resource_base() / "ffmpeg" / "ffmpeg";
  ASSERT_FALSE(fs::exists(packaged)) << "a packaged copy is in the way: " << packaged;
  EXPECT_EQ(find_ffmpeg(), std::nullopt);
  make_file(packaged, true);
  auto const found = find_ffmpeg();
  fs::remove_all(packaged.parent_path());
  EXPECT_EQ(found, packaged.string());
}

}  // namespace

}  // namespace plumora::download
