// The one rule by which every endpoint reads a folder text from a request, on
// both systems: the texts are the same, the folders are each system's own.
#include "common/path_text.h"
#include "download/output_folders.h"
#include "platform/paths.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace plumora::download {

namespace fs = std::filesystem;

namespace {

TEST(OutputFolderRule, TrimsExpandsHomeReadsUtf8AndRefusesWhatNamesNoFolder) {
  TempDir const temp;
  std::string const root = utf8_of(temp.path());
  fs::path const home = platform::home_folder();
  std::string const nul(1, '\0');
  std::string const sep = utf8_of(fs::path("/").make_preferred());
  struct Case {
    std::string text;
    FolderProblem problem;
    fs::path folder = {};
    std::string technical = {};
  } const cases[] = {
      {"", FolderProblem::missing},
      {" \t\r\n\u00a0 ", FolderProblem::missing},
      {"downloads", FolderProblem::not_absolute},
      {"./x", FolderProblem::not_absolute},
      {"~x/y", FolderProblem::not_absolute},
      {"C:x", FolderProblem::not_absolute},  // a drive without a root
      {"\\x", FolderProblem::not_absolute},  // a root without a drive on Windows; a name here
      {root, FolderProblem::none, temp.path()},
      {"  " + root + "\t ", FolderProblem::none, temp.path()},
      {root + sep + "Vídeos Ação 日本 🎬", FolderProblem::none, temp.path() / path_from_utf8("Vídeos Ação 日本 🎬")},
      {"~", FolderProblem::none, home},
      {" ~/Saída ", FolderProblem::none, home / path_from_utf8("Saída")},
      {root + sep + "antes" + nul + "depois", FolderProblem::not_writable, {}, NUL_IN_PATH},
      {nul, FolderProblem::not_writable, {}, NUL_IN_PATH},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    FolderCheck const check = resolve_output_folder(c.text);
    EXPECT_EQ(check.problem, c.problem);
    EXPECT_EQ(utf8_of(check.folder), utf8_of(c.folder));
    EXPECT_EQ(check.technical, c.technical);
  }
  EXPECT_TRUE(fs::is_empty(temp.path())) << "the rule never touches the disk";
}

}  // namespace

}  // namespace plumora::download
