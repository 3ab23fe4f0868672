#include "download/output_folders.h"

#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace plumora::download {

namespace fs = std::filesystem;

namespace {

// HOME and the working folder point into a fresh folder for each test.
class OutputFoldersTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_home_ = std::getenv("HOME");
    saved_cwd_ = fs::current_path();
    fs::create_directories(home());
    setenv("HOME", home().c_str(), 1);
    fs::current_path(root_.path());
  }
  void TearDown() override {
    setenv("HOME", saved_home_.c_str(), 1);
    fs::current_path(saved_cwd_);
  }
  fs::path home() const { return root_.path() / "home"; }

  TempDir root_;
  std::string saved_home_;
  fs::path saved_cwd_;
};

TEST_F(OutputFoldersTest, DefaultFoldersListTheProgramFolderFirstThenExistingHomeFolders) {
  for (char const* name : {"Desktop", "Pictures", "Downloads"}) fs::create_directories(home() / name);
  Json const expected = {
      {{"label", "Pasta do programa"}, {"path", (fs::canonical(root_.path()) / "downloads").string()}},
      {{"label", "Downloads"}, {"path", fs::canonical(home() / "Downloads").string()}},
      {{"label", "Imagens"}, {"path", fs::canonical(home() / "Pictures").string()}},
      {{"label", "Área de Trabalho"}, {"path", fs::canonical(home() / "Desktop").string()}},
  };
  EXPECT_EQ(default_folder_list(), expected);
  EXPECT_FALSE(fs::exists(root_.path() / "downloads")) << "the program folder is listed, not made";
}

TEST_F(OutputFoldersTest, CheckRefusesEmptyAndRelativePathsWithoutTouchingTheDisk) {
  struct Case {
    char const* text;
    FolderProblem problem;
  } const cases[] = {{"", FolderProblem::missing},
                     {" \t\u00a0 ", FolderProblem::missing},
                     {"downloads", FolderProblem::not_absolute},
                     {"./x", FolderProblem::not_absolute},
                     {"~x/y", FolderProblem::not_absolute}};
  for (auto const& c : cases) EXPECT_EQ(check_output_folder(c.text).problem, c.problem) << c.text;
  EXPECT_TRUE(fs::is_empty(root_.path() / "home"));
  EXPECT_EQ(std::distance(fs::directory_iterator(root_.path()), fs::directory_iterator()), 1);
}

TEST_F(OutputFoldersTest, CheckCreatesTheChainAndLeavesNoTestFile) {
  FolderCheck const check = check_output_folder("  " + (root_.path() / "a" / "b" / "c").string() + " ");
  ASSERT_EQ(check.problem, FolderProblem::none) << check.technical;
  EXPECT_EQ(check.folder, fs::canonical(root_.path() / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_empty(check.folder));
}

TEST_F(OutputFoldersTest, CheckExpandsTheHomeFolder) {
  EXPECT_EQ(check_output_folder("~").folder, fs::canonical(home()));
  fs::path const made = check_output_folder("~/Plumora").folder;
  EXPECT_EQ(made, fs::canonical(home() / "Plumora"));
}

TEST_F(OutputFoldersTest, CheckReportsWhyAFolderIsNotWritable) {
  std::ofstream(root_.path() / "file") << "x";
  struct Case {
    fs::path path;
    char const* technical_part;
  } const cases[] = {{root_.path() / "file", "Not a directory"},
                     {root_.path() / "file" / "sub", "Not a directory"},
                     {"/proc/plumora-test", "No such file or directory"}};
  for (auto const& c : cases) {
    FolderCheck const check = check_output_folder(c.path.string());
    EXPECT_EQ(check.problem, FolderProblem::not_writable) << c.path;
    EXPECT_NE(check.technical.find(c.technical_part), std::string::npos) << check.technical;
  }
}

TEST_F(OutputFoldersTest, TheChooserStartsInTheInitialFolderOrElseAtHome) {
  fs::create_directories(home() / "Videos");
  EXPECT_EQ(chooser_start_folder((home() / "Videos").string()), home() / "Videos");
  EXPECT_EQ(chooser_start_folder("~/Videos"), home() / "Videos");
  EXPECT_EQ(chooser_start_folder("/no/such/folder"), home());
  EXPECT_EQ(chooser_start_folder((home() / "Videos").string() + std::string(1, '\0') + "x"), home())
      << "a NUL names no folder, though the part before it is one";
}

}  // namespace

}  // namespace plumora::download
