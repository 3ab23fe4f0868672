#include "collection/store.h"

#include "collection/item.h"
#include "common/failure.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <regex>

namespace plumora::collection {

namespace fs = std::filesystem;

namespace {

Json parsed(std::string_view text) { return *parse_json(text); }

class StoreTest : public ::testing::Test {
 protected:
  TempDir folder;
  fs::path const file = folder.path() / "captured_items.json";
  Store store{file};

  void add(std::string_view row_json) {
    Json row = parsed(row_json);
    std::string key = item_key(row);
    std::lock_guard lock(store.items_lock);
    (void)store.items.insert(std::move(key), std::move(row));
    store.note_size();
  }
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    std::lock_guard lock(store.items_lock);
    for (auto const& [key, row] : store.items) out.push_back(key);
    return out;
  }
  std::vector<fs::path> files() {
    std::vector<fs::path> out;
    for (auto const& entry : fs::directory_iterator(folder.path())) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(StoreTest, EmptyCollectionIsWrittenAsBrackets) {
  store.save_items();
  EXPECT_EQ(read_file(file), "[]");
}

TEST_F(StoreTest, FileLayoutIsTwoSpaceIndentColonSpaceNoFinalBreak) {
  add(R"({"platform":"instagram","title":"Ação \"x\" ✓","width":0,"nested":{"a":[1,{}],"b":[]},"duration":null})");
  add(R"({"platform":"pinterest","media_url":"m","z":1.5,"a":true})");
  store.save_items();
  EXPECT_EQ(read_file(file),
            "[\n"
            "  {\n"
            "    \"platform\": \"instagram\",\n"
            "    \"title\": \"Ação \\\"x\\\" ✓\",\n"
            "    \"width\": 0,\n"
            "    \"nested\": {\n"
            "      \"a\": [\n"
            "        1,\n"
            "        {}\n"
            "      ],\n"
            "      \"b\": []\n"
            "    },\n"
            "    \"duration\": null\n"
            "  },\n"
            "  {\n"
            "    \"platform\": \"pinterest\",\n"
            "    \"media_url\": \"m\",\n"
            "    \"z\": 1.5,\n"
            "    \"a\": true\n"
            "  }\n"
            "]");
}

TEST_F(StoreTest, RealNumbersAreWrittenInTheirShortestPythonForm) {
  add(R"({"a":[1e15,1.5e15,123456789012345.6,1e16,12.0,-0.0,0.0001,1e-5,1e22,-7]})");
  store.save_items();
  EXPECT_EQ(read_file(file),
            "[\n  {\n    \"a\": [\n      1000000000000000.0,\n      1500000000000000.0,\n      123456789012345.6,\n"
            "      1e+16,\n      12.0,\n      -0.0,\n      0.0001,\n      1e-05,\n      1e+22,\n      -7\n    ]\n  }\n]");
}

TEST_F(StoreTest, WindowsLineBreaksAreUsedWhenAsked) {
  add(R"({"a":1})");
  std::lock_guard lock(store.items_lock);
  EXPECT_EQ(format_items(store.items, "\r\n"), "[\r\n  {\r\n    \"a\": 1\r\n  }\r\n]");
}

TEST_F(StoreTest, ARowChangedInPlaceIsWrittenAnewAtTheNextSave) {
  add(R"({"media_url":"a","media_type":"pending"})");
  add(R"({"media_url":"b"})");
  store.save_items();
  std::string const key = keys()[0];
  {
    std::lock_guard lock(store.items_lock);
    Json* row = store.items.find(key);
    (*row)["media_type"] = "video";
    (*row)["duration"] = 12.5;
  }
  store.save_items();
  EXPECT_EQ(read_file(file),
            "[\n  {\n    \"media_url\": \"a\",\n    \"media_type\": \"video\",\n    \"duration\": 12.5\n  },\n"
            "  {\n    \"media_url\": \"b\"\n  }\n]");
  {
    std::lock_guard lock(store.items_lock);
    (void)store.items.insert(key, parsed(R"({"media_url":"a","v":2})"), /*replace=*/true);
    EXPECT_EQ(format_items(store.items, "\r\n"),
              "[\r\n  {\r\n    \"media_url\": \"a\",\r\n    \"v\": 2\r\n  },\r\n  {\r\n    \"media_url\": \"b\"\r\n  }\r\n]");
  }
}

TEST_F(StoreTest, TextsAreEscapedOnlyWhereJsonRequires) {
  add(R"({"t":"quote \" back \\ slash / tab \t nl \n cr \r bs \b ff \f ctl \u0001 \u001f del \u007f é 😀"})");
  store.save_items();
  EXPECT_EQ(read_file(file),
            "[\n  {\n    \"t\": \"quote \\\" back \\\\ slash / tab \\t nl \\n cr \\r bs \\b ff \\f ctl \\u0001 "
            "\\u001f del \x7f é 😀\"\n  }\n]");
}

TEST_F(StoreTest, SavedRowsLoadBackWithTheirKeysAndOrder) {
  add(R"({"platform":"b","media_url":"2"})");
  add(R"({"platform":"a","media_url":"1","extra":[1,2]})");
  store.save_items();
  auto const before = keys();
  Store again(file);
  again.load_items();
  EXPECT_EQ(again.item_count(), 2u);
  std::vector<std::string> after;
  for (auto const& [key, row] : again.items) after.push_back(key);
  EXPECT_EQ(after, before);
  EXPECT_EQ(again.items.find(before[1])->dump(), R"({"platform":"a","media_url":"1","extra":[1,2]})");
}

TEST_F(StoreTest, MissingFileLeavesTheCollectionEmpty) {
  store.load_items();
  EXPECT_EQ(store.item_count(), 0u);
  EXPECT_TRUE(files().empty());
}

TEST_F(StoreTest, LoadKeepsRowsAsStoredAndSkipsNonObjects) {
  write_file(file, R"([{"platform":"X","width":"12"}, 5, "text", null, [1], {"media_url":"u"}])");
  store.load_items();
  ASSERT_EQ(keys().size(), 2u);
  EXPECT_EQ(keys()[0], "X::1:da39a3ee5e6b4b0d");
  EXPECT_EQ(store.items.find(keys()[0])->dump(), R"({"platform":"X","width":"12"})");
}

TEST_F(StoreTest, ReadersAcceptCrLfFiles) {
  write_file(file, "[\r\n  {\r\n    \"media_url\": \"u\"\r\n  }\r\n]");
  store.load_items();
  EXPECT_EQ(store.item_count(), 1u);
}

TEST_F(StoreTest, DuplicateKeysKeepTheFirstPlaceAndTheLastContent) {
  write_file(file, R"([{"media_url":"a","title":"first"},{"media_url":"b"},{"media_url":"a","title":"last"}])");
  store.load_items();
  auto const order = keys();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(store.items.find(order[0])->at("title"), "last");
  EXPECT_EQ(store.items.find(order[1])->at("media_url"), "b");
}

// Each of these loads as an empty collection, and its bytes are kept aside
// under a time-stamped name before the first save replaces the file.
TEST_F(StoreTest, UnreadableFilesGiveAnEmptyCollectionAndAreKeptAside) {
  struct Case {
    char const* name;
    std::string bytes;
  };
  Case const cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF[{\"media_url\":\"u\"}]"},
      {"invalid UTF-8", "[{\"title\":\"\xff\"}]"},
      {"invalid JSON", "[{\"media_url\":\"u\"},]"},
      {"empty file", ""},
      {"top-level object", R"({"items":[{"media_url":"u"}]})"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir where;
    fs::path const data = where.path() / "captured_items.json";
    write_file(data, c.bytes);
    Store s(data);
    {
      std::lock_guard lock(s.items_lock);
      (void)s.items.insert("old", parsed(R"({"a":1})"));
    }
    s.load_items();
    if (std::string_view(c.name) == "top-level object") {
      EXPECT_EQ(s.items.size(), 1u) << "a non-array file leaves the collection unchanged";
    } else {
      EXPECT_EQ(s.items.size(), 0u);
    }
    EXPECT_EQ(read_file(data), c.bytes) << "loading never writes the file";
    s.save_items();
    std::vector<fs::path> aside;
    for (auto const& entry : fs::directory_iterator(where.path())) {
      if (entry.path().filename() != "captured_items.json") aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(std::regex_match(aside[0].filename().string(),
                                 std::regex(R"(captured_items\.json\.unreadable-\d{8}T\d{6}Z)")))
        << aside[0];
    EXPECT_EQ(read_file(aside[0]), c.bytes);
    // Only the first save moves anything aside.
    s.save_items();
    EXPECT_EQ(std::distance(fs::directory_iterator(where.path()), fs::directory_iterator()), 2);
  }
}

TEST_F(StoreTest, AFolderInPlaceOfTheFileIsKeptAside) {
  fs::create_directories(file / "inside");
  store.load_items();
  EXPECT_EQ(store.item_count(), 0u);
  store.save_items();
  EXPECT_EQ(read_file(file), "[]");
  EXPECT_EQ(files().size(), 2u);
}

TEST_F(StoreTest, LeftoverTemporaryFileIsRemovedAtLoad) {
  write_file(file, R"([{"media_url":"u"}])");
  write_file(fs::path(file).concat(".tmp"), "[{\"media_url\":");
  store.load_items();
  EXPECT_EQ(store.item_count(), 1u);
  EXPECT_EQ(files(), std::vector<fs::path>{"captured_items.json"});
}

TEST_F(StoreTest, SaveLeavesNoTemporaryFileAndReplacesTheOldContent) {
  write_file(file, R"([{"media_url":"old"}])");
  store.load_items();
  {
    std::lock_guard lock(store.items_lock);
    store.items.clear();
  }
  add(R"({"media_url":"new"})");
  store.save_items();
  EXPECT_EQ(read_file(file), "[\n  {\n    \"media_url\": \"new\"\n  }\n]");
  EXPECT_EQ(files(), std::vector<fs::path>{"captured_items.json"});
}

TEST_F(StoreTest, AFailedSaveRaisesAndLeavesTheOldFile) {
  write_file(file, "[]");
  store.load_items();
  add(R"({"media_url":"u"})");
  // A folder where the temporary file goes makes the write fail, even for root.
  fs::create_directories(fs::path(file).concat(".tmp") / "blocker");
  EXPECT_THROW(store.save_items(), Failure);
  EXPECT_EQ(read_file(file), "[]");
  fs::remove_all(fs::path(file).concat(".tmp"));
  store.save_items();
  EXPECT_NE(read_file(file), "[]");
}

TEST(ItemMap, KeepsInsertionOrderAcrossEraseAndReinsert) {
  ItemMap items;
  EXPECT_TRUE(items.insert("a", 1));
  EXPECT_TRUE(items.insert("b", 2));
  EXPECT_TRUE(items.insert("c", 3));
  EXPECT_FALSE(items.insert("a", 9));
  EXPECT_EQ(*items.find("a"), 1) << "an existing key is not updated";
  EXPECT_FALSE(items.insert("a", 8, /*replace=*/true));
  EXPECT_EQ(*items.find("a"), 8);
  EXPECT_TRUE(items.erase("b"));
  EXPECT_FALSE(items.erase("b"));
  EXPECT_TRUE(items.insert("b", 4));
  std::string order;
  for (auto const& [key, row] : items) order += key;
  EXPECT_EQ(order, "acb");
  EXPECT_TRUE(items.contains("c"));
  EXPECT_EQ(items.find("zz"), nullptr);
  items.clear();
  EXPECT_EQ(items.size(), 0u);
  EXPECT_FALSE(items.contains("a"));
}

}  // namespace

}  // namespace plumora::collection
