// The sweep of a killed run's leftovers: partial files and scratch folders of
// other runs go, those of this run and everything of the user's stay.
#include "download/partial_files.h"

#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace plumora::download {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_in(fs::path const& folder) {
  std::vector<std::string> names;
  for (auto const& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StaleLeftovers, OnlyOtherRunsPartialFilesAndScratchFoldersGo) {
  TempDir folder;
  fs::path const& in = folder.path();
  // Another run's, as a killed service leaves them.
  write_file(in / ".plumora-0123456789abcdef-7.part", "partial");
  write_file(in / ".plumora-89abcdef01234567-12.scratch" / "Pin [1].mp4.part", "partial");
  write_file(in / ".plumora-89abcdef01234567-12.scratch" / "Pin [1].f137.mp4", "stream");
  // Names that are not quite ours, or ours on the wrong kind of entry.
  for (char const* name :
       {".plumora-0123456789abcdef-9.scratch", ".plumora-0123456789ABCDEF-1.part", ".plumora-0123456789abcdef-.part",
        ".plumora-0123456789abcde-1.part", ".plumora-0123456789abcdef-1.part.mp4", "x.plumora-0123456789abcdef-1.part",
        ".plumora-fotos.part", "Receita [987].mp4"}) {
    write_file(in / name, "the user's");
  }
  for (char const* name :
       {".plumora-0123456789abcdef-10.part", ".plumora-fotos", ".plumora-123", ".plumora-0123456789abcdef-x.scratch"}) {
    write_file(in / name / "keep.txt", "the user's");
  }
  // A link named like a scratch folder: neither it nor what it points to is ours.
  TempDir elsewhere;
  write_file(elsewhere.path() / "keep.txt", "the user's");
  fs::create_directory_symlink(elsewhere.path(), in / ".plumora-0123456789abcdef-11.scratch");
  // This run's, of downloads still going.
  ScratchFolder const running(in);
  write_file(running.path() / "Pin [2].mp4.part", "partial");
  PartialFile const partial(in);
  write_file(partial.path(), "partial");
  std::vector<std::string> expected = names_in(in);
  std::erase(expected, ".plumora-0123456789abcdef-7.part");
  std::erase(expected, ".plumora-89abcdef01234567-12.scratch");

  remove_stale_leftovers(in);
  EXPECT_EQ(names_in(in), expected);
  EXPECT_TRUE(fs::exists(running.path() / "Pin [2].mp4.part"));
  EXPECT_TRUE(fs::exists(elsewhere.path() / "keep.txt"));
  for (char const* name : {".plumora-fotos", ".plumora-123"}) EXPECT_TRUE(fs::exists(in / name / "keep.txt")) << name;
}

TEST(StaleLeftovers, AMissingFolderIsNoFailure) {
  TempDir folder;
  EXPECT_NO_THROW(remove_stale_leftovers(folder.path() / "none"));
}

}  // namespace

}  // namespace plumora::download
