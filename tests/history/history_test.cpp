// The history file: appends, pages, a torn last line, the bound, clearing,
// and which paths it names.
#include "history/history.h"

#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <fstream>

namespace plumora::history {

namespace fs = std::filesystem;

namespace {

class HistoryFile : public testing::Test {
 protected:
  fs::path file() const { return temp.path() / "history.jsonl"; }

  Record done(std::string const& title, std::optional<fs::path> saved = std::nullopt) const {
    return {.kind = KIND_LINK,
            .source = "https://vimeo.com/" + title,
            .title = title,
            .site = "Vimeo",
            .outcome = OUTCOME_DONE,
            .file = std::move(saved)};
  }

  static std::vector<std::string> titles(Page const& page) {
    std::vector<std::string> seen;
    for (Json const& entry : page.entries) seen.push_back(entry["title"]);
    return seen;
  }

  TempDir temp;
  History history;
};

TEST_F(HistoryFile, AppendsOneLineEachAndPagesNewestFirst) {
  history.load(file());
  EXPECT_EQ(history.size(), 0u);
  for (char const* title : {"um", "dois", "três", "quatro"}) ASSERT_TRUE(history.add(done(title)));
  std::string const text = read_file(file());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  Json const first = Json::parse(text.substr(0, text.find('\n')));
  EXPECT_EQ(first["title"], "um");
  EXPECT_EQ(first["outcome"], "done");
  EXPECT_EQ(first["kind"], "link");
  EXPECT_EQ(first["time"].get<std::string>().size(), 20u) << first["time"];

  EXPECT_EQ(titles(history.page(0, 2)), (std::vector<std::string>{"quatro", "três"}));
  Page const rest = history.page(2, 10);
  EXPECT_EQ(titles(rest), (std::vector<std::string>{"dois", "um"}));
  EXPECT_EQ(rest.total, 4u);
  EXPECT_TRUE(history.page(9, 10).entries.empty());
  EXPECT_EQ(titles(history.page(0, 10, " TRÊS ")), (std::vector<std::string>{"três"}));
  EXPECT_EQ(history.page(0, 10, "vimeo").total, 4u) << "the site and the link are searched too";

  History again;
  again.load(file());
  EXPECT_EQ(titles(again.page(0, 1)), (std::vector<std::string>{"quatro"}));
}

// A crash in the middle of an append leaves a line without its end: it is
// dropped, and what comes after starts on a line of its own.
TEST_F(HistoryFile, ATornLastLineIsDroppedAndLosesNothingElse) {
  history.load(file());
  ASSERT_TRUE(history.add(done("inteiro")));
  std::ofstream(file(), std::ios::app) << R"({"time":"2027-01-03T10:00:00Z","title":"cort)";
  History after;
  after.load(file());
  EXPECT_EQ(titles(after.page(0, 10)), (std::vector<std::string>{"inteiro"}));
  ASSERT_TRUE(after.add(done("depois")));
  History third;
  third.load(file());
  EXPECT_EQ(titles(third.page(0, 10)), (std::vector<std::string>{"depois", "inteiro"}));
}

TEST_F(HistoryFile, LinesThatDoNotParseAreSkippedOnReading) {
  write_file(file(), "{\"title\":\"a\"}\nnão é JSON\n[1]\n\n{\"title\":\"b\"}\n");
  history.load(file());
  EXPECT_EQ(titles(history.page(0, 10)), (std::vector<std::string>{"b", "a"}));
}

TEST_F(HistoryFile, KeepsTheNewestTwentyThousandAtStart) {
  std::string text;
  for (size_t i = 0; i < MAX_ENTRIES + 5; ++i) text += R"({"title":")" + std::to_string(i) + "\"}\n";
  write_file(file(), text);
  history.load(file());
  EXPECT_EQ(history.size(), MAX_ENTRIES);
  EXPECT_EQ(titles(history.page(MAX_ENTRIES - 1, 1)), (std::vector<std::string>{"5"}));
  History again;
  again.load(file());
  EXPECT_EQ(again.size(), MAX_ENTRIES) << "the file was rewritten without the oldest";
}

TEST_F(HistoryFile, ClearEmptiesTheFileAndKeepsTheFiles) {
  fs::path const saved = temp.path() / "v.mp4";
  write_file(saved, "video");
  history.load(file());
  ASSERT_TRUE(history.add(done("v", saved)));
  EXPECT_EQ(history.page(0, 1).entries[0]["size"], 5);
  history.clear();
  EXPECT_EQ(history.page(0, 10).total, 0u);
  EXPECT_EQ(read_file(file()), "");
  EXPECT_TRUE(fs::exists(saved));
}

TEST_F(HistoryFile, NamesItsSavedFilesAndTheirFoldersWhileTheyExist) {
  fs::path const folder = temp.path() / "Vimeo" / "vídeos \"x\"";
  fs::create_directories(folder);
  fs::path const saved = folder / "Clipe [1].mp4";
  write_file(saved, "video");
  history.load(file());
  ASSERT_TRUE(history.add(done("Clipe", saved)));
  ASSERT_TRUE(history.add({.kind = KIND_LINK, .title = "falhou", .outcome = OUTCOME_FAILED, .reason = "404"}));
  EXPECT_TRUE(history.names(saved));
  EXPECT_TRUE(history.names(folder));
  EXPECT_TRUE(history.names(folder / ""));
  EXPECT_FALSE(history.names(temp.path()));
  EXPECT_FALSE(history.names(folder / "outro.mp4"));
  EXPECT_FALSE(history.names("/etc/passwd"));
  fs::remove(saved);
  EXPECT_FALSE(history.names(saved));
  EXPECT_FALSE(history.names(folder));
}

TEST_F(HistoryFile, AnUnwritableFileLeavesTheHistoryAsItWas) {
  fs::create_directories(file());  // a folder where the file should be
  EXPECT_THROW(history.load(file()), std::exception);
  History unloaded;
  EXPECT_FALSE(unloaded.add(done("x")));
  EXPECT_EQ(unloaded.size(), 0u);
}

}  // namespace
}  // namespace plumora::history
