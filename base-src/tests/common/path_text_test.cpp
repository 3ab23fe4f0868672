#include "common/path_text.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace plumora {

namespace fs = std::filesystem;

namespace {

class PathText : public testing::Test {
 protected:
  TempDir temp_;
  fs::path const folder_ = temp_.path();
};

// What the system lists under the folder, each name as UTF-8.
std::vector<std::string> listed(fs::path const& folder) {
  std::vector<std::string> names;
  for (auto const& entry : fs::directory_iterator(folder)) names.push_back(utf8_of(entry.path().filename()));
  return names;
}

TEST_F(PathText, NamesReachTheDiskAndComeBackAsTheSameText) {
  for (std::string const name : {"São Vídeo [123]_slide_1.mp4", "Pasta Vídeos", "ação 🎬 日本語", "plain.txt"}) {
    SCOPED_TRACE(name);
    fs::path const file = folder_ / path_from_utf8(name);
    std::ofstream(file) << "x";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(listed(folder_), std::vector<std::string>{name});
    EXPECT_EQ(utf8_of(file), utf8_of(folder_) + utf8_of(fs::path("/").make_preferred()) + name);
    fs::remove(file);
  }
}

TEST_F(PathText, NestedFoldersKeepEachPart) {
  fs::path const nested = folder_ / path_from_utf8("Mídia/Pinterest ção");
  fs::create_directories(nested);
  EXPECT_EQ(listed(folder_), std::vector<std::string>{"Mídia"});
  EXPECT_EQ(listed(folder_ / path_from_utf8("Mídia")), std::vector<std::string>{"Pinterest ção"});
  EXPECT_EQ(utf8_of(nested.filename()), "Pinterest ção");
}

#ifdef _WIN32
TEST(PathTextWindows, TextBecomesTheWideNameWindowsStores) {
  EXPECT_EQ(path_from_utf8("São Vídeo 🎬").native(), L"S\u00e3o V\u00eddeo \U0001f3ac");
  EXPECT_EQ(utf8_of(fs::path(L"Pasta V\u00eddeos")), "Pasta Vídeos");
}
#endif

}  // namespace

}  // namespace plumora
