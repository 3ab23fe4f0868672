#include "collection/store.h"

#include "collection/item.h"
#include "collection/listing.h"
#include "collection/row_text.h"
#include "common/failure.h"
#include "tests/support/full_disk.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <regex>
#include <thread>

namespace plumora::collection {

namespace fs = std::filesystem;

namespace {

// The optional is dereferenced unchecked, so a text that does not parse must not be passed here.
Json parsed(std::string_view text) { return *parse_json(text); }

// The per-row callback for add_rows; it hands each row back unchanged, so the stored rows can be
// compared with the ones passed in.
std::optional<Json> as_is(Json const& row) { return row; }

// The keys are copied out inside the callback, so the result does not refer to the store's map
// once read has returned.
std::vector<std::string> keys_of(Store const& store) {
  std::vector<std::string> out;
  store.read([&](ItemMap const& items, Store::Counters) {
    for (auto const& row : items) out.push_back(row.key);
  });
  return out;
}

// Member order matters: file is built from the folder's path and store from file. Destruction runs
// the other way, so the store is gone before its folder.
class StoreTest : public ::testing::Test {
 protected:
  TempDir folder;
  fs::path const file = folder.path() / "captured_items.json";
  Store store{file};

  // With false as second argument the rows already held stay; the failed-save test passes true to
  // replace them all. add_rows saves by itself, so the file holds the row when this returns.
  void add(std::string_view row_json) { (void)store.add_rows(Json::array({parsed(row_json)}), false, as_is); }
  std::vector<std::string> keys() { return keys_of(store); }
  // at(0) throws if no row came back, which fails the test instead of reading past the end.
  Json row(std::string const& key) { return store.copy_rows({key}).at(0).second; }
  std::vector<fs::path> files() {
    std::vector<fs::path> out;
    for (auto const& entry : fs::directory_iterator(folder.path())) out.push_back(entry.path().filename());
    // Directory iteration has no set order, so the names are sorted before tests compare them.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(StoreTest, EmptyCollectionIsWrittenAsBrackets) {
  store.save_items();
  EXPECT_EQ(read_file(file), "[]");
}

TEST_F(StoreTest, FileLayoutIsTwoSpaceIndentColonSpaceNoFinalBreak) {
  // Empty containers stay on one line as {} and [], while a filled one puts each element on its
  // own line, two spaces deeper than its parent.
  add(R"({"platform":"instagram","title":"Ação \"x\" ✓","width":0,"nested":{"a":[1,{}],"b":[]},"duration":null})");
  // The member z comes before a and must stay there: members are written in the order given, not
  // sorted.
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
  // Whole reals keep a .0 up to 1e15, and from 1e16 the exponent form is used. At the small end
  // 0.0001 stays positional and 1e-5 becomes 1e-05, with two exponent digits. The integer -7 gets
  // no fraction.
  add(R"({"a":[1e15,1.5e15,123456789012345.6,1e16,12.0,-0.0,0.0001,1e-5,1e22,-7]})");
  store.save_items();
  EXPECT_EQ(
      read_file(file),
      "[\n  {\n    \"a\": [\n      1000000000000000.0,\n      1500000000000000.0,\n      123456789012345.6,\n"
      "      1e+16,\n      12.0,\n      -0.0,\n      0.0001,\n      1e-05,\n      1e+22,\n      -7\n    ]\n  }\n]");
}

TEST(FormatItems, WindowsLineBreaksAreUsedWhenAsked) {
  // The line break belongs to the map: it is given at construction, and format_items uses it
  // throughout, inside the rows as well as between them.
  ItemMap items("\r\n");
  (void)items.insert("a", parsed(R"({"a":1})"));
  EXPECT_EQ(format_items(items), "[\r\n  {\r\n    \"a\": 1\r\n  }\r\n]");
}

TEST_F(StoreTest, ARowChangedInPlaceIsWrittenAnewAtTheNextSave) {
  add(R"({"media_url":"a","media_type":"pending"})");
  add(R"({"media_url":"b"})");
  store.save_items();
  std::string const key = keys()[0];
  // Reads leave the kept texts alone.
  (void)store.copy_rows({key});
  (void)store.copy_rows_if("", [](Json const&) { return true; });
  // Updates made through a WriteBack are followed by its own save(), unlike add_rows, which saves
  // within the call.
  Store::WriteBack writes(store);
  // Assigning to a member that exists keeps its place and a new one goes last, hence media_url,
  // media_type, duration in the expected text.
  EXPECT_TRUE(writes.update_row(key, [](Json& row) {
    row["media_type"] = "video";
    row["duration"] = 12.5;
  }));
  // An unknown key gives false, and the callback must not run; ADD_FAILURE would report it if it
  // did.
  EXPECT_FALSE(writes.update_row("gone", [](Json&) { ADD_FAILURE(); }));
  writes.save();
  EXPECT_EQ(read_file(file),
            "[\n  {\n    \"media_url\": \"a\",\n    \"media_type\": \"video\",\n    \"duration\": 12.5\n  },\n"
            "  {\n    \"media_url\": \"b\"\n  }\n]");
}

TEST(FormatItems, ARowReplacedOrChangedIsWrittenAnew) {
  ItemMap items("\r\n");
  (void)items.insert("a", parsed(R"({"media_url":"a"})"));
  (void)items.insert("b", parsed(R"({"media_url":"b"})"));
  // Formatting once before the changes lets any text kept for a row come into being, so a stale
  // one would show up in the second comparison.
  EXPECT_EQ(format_items(items),
            "[\r\n  {\r\n    \"media_url\": \"a\"\r\n  },\r\n  {\r\n    \"media_url\": \"b\"\r\n  }\r\n]");
  (void)items.insert("a", parsed(R"({"media_url":"a","v":2})"), /*replace=*/true);
  // Row b is changed in place, where row a was replaced by an insert; both routes have to drop the
  // old text, and both rows keep their position.
  EXPECT_TRUE(items.change("b", [](Json& row) { row["w"] = 3; }));
  EXPECT_EQ(format_items(items),
            "[\r\n  {\r\n    \"media_url\": \"a\",\r\n    \"v\": 2\r\n  },\r\n  {\r\n    \"media_url\": \"b\",\r\n"
            "    \"w\": 3\r\n  }\r\n]");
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
  // The row with platform b was added first, so a load that sorted the rows instead of keeping the
  // file's order would swap these keys.
  auto const before = keys();
  Store again(file);
  again.load_items();
  EXPECT_EQ(again.item_count(), 2u);
  EXPECT_EQ(keys_of(again), before);
  EXPECT_EQ(again.copy_rows({before[1]}).at(0).second.dump(), R"({"platform":"a","media_url":"1","extra":[1,2]})");
}

TEST_F(StoreTest, MissingFileLeavesTheCollectionEmpty) {
  store.load_items();
  EXPECT_EQ(store.item_count(), 0u);
  // Loading must not create the file that it did not find.
  EXPECT_TRUE(files().empty());
}

TEST_F(StoreTest, LoadKeepsRowsAsStoredAndSkipsNonObjects) {
  write_file(file, R"([{"platform":"X","width":"12"}, 5, "text", null, [1], {"media_url":"u"}])");
  store.load_items();
  // Of the six elements only the two objects become rows; the number, text, null and array are
  // passed over without failing the load.
  ASSERT_EQ(keys().size(), 2u);
  EXPECT_EQ(keys()[0], "X::1:da39a3ee5e6b4b0d");
  // The width stays the text "12"; loading does not turn it into a number.
  EXPECT_EQ(row(keys()[0]).dump(), R"({"platform":"X","width":"12"})");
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
  // Three elements give two keys: the third has the first one's key and takes over its place, so
  // the order is a, b and not b, a.
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(row(order[0]).at("title"), "last");
  EXPECT_EQ(row(order[1]).at("media_url"), "b");
}

// A file as the store writes it is read on several threads, each row kept as
// written; a file with any other text in it is read element by element and
// those rows are written anew. Either way the rows are the file's, in order,
// a key met twice keeping its first place and last content.
TEST_F(StoreTest, LargeFilesLoadTheRowsTheyHold) {
  constexpr int ROWS = 6000;  // about 3 MB, shared among threads
  auto const row_of = [](int i) {
    return Json{{"platform", i % 3 == 0 ? "pinterest" : "instagram"},
                {"post_id", "p" + std::to_string(i / 4)},
                {"media_url", "https://m/" + std::to_string(i == 5000 ? 10 : i) + ".jpg"},
                {"slide_index", i == 5000 ? 11 : i % 4 + 1},
                {"title", "Publicação " + std::to_string(i) + std::string(400, 'x')},
                {"captured_at", 1700000000 + i}};
  };
  auto const file_of = [&](std::function<std::string(int)> const& text_of, std::string const& line_break) {
    std::string file = "[" + line_break + "  ";
    for (int i = 0; i < ROWS; ++i) file += (i == 0 ? "" : "," + line_break + "  ") + text_of(i);
    return file + line_break + "]";
  };
  auto const written = [&](int i) { return row_text(row_of(i), "\n"); };
  auto const with = [&](int at, std::string text) { return [=](int i) { return i == at ? text : written(i); }; };
  struct Case {
    char const* name;
    std::string file;
  };
  Case const readable[] = {
      {"as written", file_of(written, "\n")},
      {"one row compact", file_of(with(3000, row_of(3000).dump()), "\n")},
      {"one row spaced otherwise", file_of(with(4500, row_of(4500).dump(3)), "\n")},
      {"an empty row", file_of(with(2000, "{}"), "\n")},
      {"a row that is no object", file_of(with(2000, "[1, 2]"), "\n")},
      {"Windows line breaks", file_of([&](int i) { return row_text(row_of(i), "\r\n"); }, "\r\n")},
  };
  for (auto const& c : readable) {
    SCOPED_TRACE(c.name);
    ItemMap expected("\n");
    for (Json const& row : parsed(c.file)) {
      if (row.is_object()) (void)expected.insert(item_key(row), row, /*replace=*/true);
    }
    TempDir where;
    fs::path const data = where.path() / "captured_items.json";
    write_file(data, c.file);
    Store s(data);
    s.load_items();
    EXPECT_EQ(s.item_count(), expected.size());
    std::vector<std::string> expected_keys;
    for (auto const& row : expected) expected_keys.push_back(row.key);
    EXPECT_EQ(keys_of(s), expected_keys);
    s.save_items();
    EXPECT_TRUE(read_file(data) == format_items(expected)) << "the saved file holds the rows as written anew";
  }
  Case const unreadable[] = {
      {"a malformed last row", file_of(with(ROWS - 1, "{\"a\": }"), "\n")},
      {"invalid UTF-8 in a row", file_of(with(4000, "{\"a\": \"\xff\"}"), "\n")},
      {"a row nested too deep",
       file_of(with(1000, std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']')), "\n")},
  };
  for (auto const& c : unreadable) {
    SCOPED_TRACE(c.name);
    TempDir where;
    fs::path const data = where.path() / "captured_items.json";
    write_file(data, c.file);
    Store s(data);
    s.load_items();
    EXPECT_EQ(s.item_count(), 0u);
  }
}

TEST_F(StoreTest, CopiesPickRowsByTheirPlatformAsLowerCaseText) {
  for (char const* const row :
       {R"({"platform":"Pinterest","media_url":"1"})", R"({"platform":"pinterest","media_url":"2"})",
        R"({"platform":"PINTEREST","media_url":"3"})", R"({"platform":"instagram","media_url":"4"})",
        R"({"media_url":"5"})", R"({"platform":["pinterest"],"media_url":"6"})"}) {
    add(row);
  }
  std::vector<std::string> urls;
  for (auto const& [key, row] :
       store.copy_rows_if("pinterest", [](Json const& row) { return row.at("media_url") != "2"; })) {
    urls.push_back(row.at("media_url").get<std::string>());
  }
  EXPECT_EQ(urls, (std::vector<std::string>{"1", "3"}));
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
    // A valid one-row file is loaded first so that the collection is not empty. The second load
    // then shows whether the bad bytes clear it, giving 0, or leave it alone, giving 1 as for the
    // top-level object.
    write_file(data, R"([{"a":1}])");
    s.load_items();
    write_file(data, c.bytes);
    s.load_items();
    if (std::string_view(c.name) == "top-level object") {
      EXPECT_EQ(s.item_count(), 1u) << "a non-array file leaves the collection unchanged";
    } else {
      EXPECT_EQ(s.item_count(), 0u);
    }
    EXPECT_EQ(read_file(data), c.bytes) << "loading never writes the file";
    s.save_items();
    std::vector<fs::path> aside;
    for (auto const& entry : fs::directory_iterator(where.path())) {
      if (entry.path().filename() != "captured_items.json") aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(aside[0].filename().string(), std::regex(R"(captured_items\.json\.unreadable-\d{8}T\d{6}Z)")))
        << aside[0];
    EXPECT_EQ(read_file(aside[0]), c.bytes);
    // Only the first save moves anything aside.
    s.save_items();
    // The two entries are the data file and the single file kept aside, so the second save added
    // nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator(where.path()), fs::directory_iterator()), 2);
  }
}

TEST_F(StoreTest, AFolderInPlaceOfTheFileIsKeptAside) {
  // A file cannot be renamed over a directory, so the save only succeeds if the folder, contents
  // included, is moved out of the way first.
  fs::create_directories(file / "inside");
  store.load_items();
  EXPECT_EQ(store.item_count(), 0u);
  store.save_items();
  EXPECT_EQ(read_file(file), "[]");
  // One entry is the new file, the other the folder under its new name.
  EXPECT_EQ(files().size(), 2u);
}

TEST_F(StoreTest, LeftoverTemporaryFileIsRemovedAtLoad) {
  write_file(file, R"([{"media_url":"u"}])");
  // concat adds the suffix without a path separator, giving captured_items.json.tmp. It changes
  // the path it is called on, hence the copy of file.
  write_file(fs::path(file).concat(".tmp"), "[{\"media_url\":");
  store.load_items();
  EXPECT_EQ(store.item_count(), 1u);
  EXPECT_EQ(files(), std::vector<fs::path>{"captured_items.json"});
}

TEST_F(StoreTest, SaveLeavesNoTemporaryFileAndReplacesTheOldContent) {
  write_file(file, R"([{"media_url":"old"}])");
  store.load_items();
  // add keeps the rows already held, so the old one has to be cleared for the file to end up with
  // the new row alone.
  store.clear();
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
  // The add above had already replaced [] with the new row. Finding anything but [] here means the
  // failed save did not bring the earlier content back.
  EXPECT_NE(read_file(file), "[]");
  // With the obstacle gone the same store must be able to save again; one failure does not put it
  // out of use.
  fs::remove_all(fs::path(file).concat(".tmp"));
  store.save_items();
  EXPECT_NE(read_file(file), "[]");
}

// A change whose save fails is taken back whole, and the partial temporary
// file goes with it; the next save writes the collection as it was.
TEST_F(StoreTest, AFailedSavePutsTheCollectionBackAndRemovesItsTemporaryFile) {
  std::string const rows = R"([{"media_url":"a"},{"media_url":"b"},{"media_url":"c"}])";
  std::string const big(400, 'x');
  struct Case {
    char const* name;
    std::function<void(Store&, std::vector<std::string> const&)> change;
  };
  Case const cases[] = {
      {"add",
       [&](Store& s, auto const&) {
         (void)s.add_rows(parsed(R"([{"media_url":"d","t":")" + big + R"("}])"), false, as_is);
       }},
      {"add replacing all",
       [&](Store& s, auto const&) {
         (void)s.add_rows(parsed(R"([{"media_url":"d","t":")" + big + R"("}])"), true, as_is);
       }},
      {"delete",
       [](Store& s, auto const& keys) {
         (void)s.erase({keys[1], keys[0]});
       }},
      {"clear", [](Store& s, auto const&) { s.clear(); }},
      {"write-back",
       [&](Store& s, auto const& keys) {
         // Here it is save() that throws; the other four cases save inside the changing call
         // itself.
         Store::WriteBack writes(s);
         (void)writes.update_row(keys[1], [&](Json& row) { row["t"] = big; });
         writes.save();
       }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir where;
    fs::path const data = where.path() / "captured_items.json";
    write_file(data, rows);
    Store s(data);
    s.load_items();
    // Saving once brings the compact input into the store's own layout. Without this step the last
    // comparison would fail on spacing even with the right rows.
    s.save_items();
    std::string const before = read_file(data);
    auto const keys = keys_of(s);
    {
      // One byte is little enough to fail even the clear case, whose whole file is the two bytes
      // [].
      FullDisk const full(1);
      EXPECT_THROW(c.change(s, keys), Failure);
    }
    EXPECT_EQ(keys_of(s), keys);
    EXPECT_EQ(s.item_count(), 3u);
    // Loading and a plain save do not count as revisions, and a change that was taken back must
    // not leave its count behind either.
    EXPECT_EQ(s.revision(), 0);
    EXPECT_EQ(read_file(data), before);
    EXPECT_FALSE(fs::exists(fs::path(data).concat(".tmp")));
    s.save_items();
    EXPECT_EQ(read_file(data), before);
  }
}

TEST_F(StoreTest, ChangesAfterAFailedSaveAreSavedAndAWriteBackTakenBackRaises) {
  add(R"({"media_url":"a"})");
  std::string const key = keys()[0];
  Store::WriteBack writes(store);
  (void)writes.update_row(key, [](Json& row) { row["t"] = std::string(400, 'x'); });
  {
    // The two rows alone would take 62 bytes and fit. It is the 400-character member, updated but
    // not yet saved, that takes the file over 100 bytes, because the add's save writes the whole
    // collection.
    FullDisk const full(100);
    EXPECT_THROW(add(R"({"media_url":"b"})"), Failure);
  }
  EXPECT_EQ(keys(), std::vector<std::string>{key});
  EXPECT_FALSE(row(key).contains("t")) << "the failed save took the write-back too";
  // The WriteBack has to notice that its update was undone by another call's failed save.
  EXPECT_THROW(writes.save(), Failure) << "its request must not answer success";
  add(R"({"media_url":"c"})");
  EXPECT_EQ(parsed(read_file(file)).size(), 2u);
  // The adds of a and c count one each; the failed add of b and the lost update count nothing.
  EXPECT_EQ(store.revision(), 2);
}

// Many requests at once: each answers only once its rows are in the file,
// and a running save's followers share the next one.
TEST_F(StoreTest, ConcurrentAddsAreEachDurableWhenTheyAnswer) {
  constexpr int THREADS = 8;
  constexpr int ADDS = 25;
  // Atomic because all the threads may increment it at the same time.
  std::atomic<int> missing{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < ADDS; ++i) {
        std::string const url = "https://m/" + std::to_string(t) + "/" + std::to_string(i);
        auto const added = store.add_rows(Json::array({{{"media_url", url}}}), false, as_is);
        // The file is read straight after the answer, while other threads may be saving. A search
        // for .../1 cannot be satisfied by .../10, since the same thread adds that one later.
        if (added.added != 1 || read_file(file).find(url) == std::string::npos) ++missing;
      }
    });
  }
  // Destroying a jthread joins it, so all adds are finished before the totals are checked.
  threads.clear();
  EXPECT_EQ(missing, 0);
  // Eight threads with 25 adds each give 200: every add counts once, even where several share a
  // save.
  EXPECT_EQ(store.revision(), THREADS * ADDS);
  EXPECT_EQ(parsed(read_file(file)).size(), static_cast<size_t>(THREADS * ADDS));
}

TEST_F(StoreTest, TheKeptAsideFileNeverReplacesAnEarlierOne) {
  // Earlier kept-aside files for this second and the next ones.
  auto const stamp = [](std::chrono::system_clock::time_point at) {
    std::time_t const t = std::chrono::system_clock::to_time_t(at);
    std::tm parts{};
    // UTC, not local time, to match the names that end in Z.
    gmtime_r(&t, &parts);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &parts);
    return std::string(buf);
  };
  auto const now = std::chrono::system_clock::now();
  std::vector<fs::path> earlier;
  std::vector<std::string> clashing;  // what the kept name is when it meets them
  // The moment of the save is not known in advance, so names are taken for ten seconds starting
  // now.
  for (int s = 0; s < 10; ++s) {
    fs::path const base = fs::path(file).concat(".unreadable-" + stamp(now + std::chrono::seconds(s)));
    // With both the plain name and its -2 form in use, the next free name for that second ends in
    // -3.
    for (fs::path const& name : {base, fs::path(base).concat("-2")}) {
      write_file(name, "earlier " + name.filename().string());
      earlier.push_back(name);
    }
    clashing.push_back(base.filename().string() + "-3");
  }
  write_file(file, "{broken");
  store.load_items();
  store.save_items();
  for (fs::path const& name : earlier) EXPECT_EQ(read_file(name), "earlier " + name.filename().string());
  std::vector<std::string> kept;
  for (auto const& entry : fs::directory_iterator(folder.path())) {
    // The file is found by its content, because its name depends on the second in which the save
    // ran. The data file itself has been rewritten by then.
    if (read_file(entry.path()) == "{broken") kept.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(kept.size(), 1u);
  // A slow run may reach a second with no earlier file; then the plain name.
  bool const counted = std::find(clashing.begin(), clashing.end(), kept[0]) != clashing.end();
  EXPECT_TRUE(counted || std::regex_match(kept[0], std::regex(R"(captured_items\.json\.unreadable-\d{8}T\d{6}Z)")))
      << kept[0];
}

TEST(ItemMap, UndoTakesBackEveryLoggedChangeNewestFirst) {
  ItemMap items;
  for (char const* key : {"a", "b", "c", "d"}) (void)items.insert(key, Json(key));
  auto const state = [&] {
    std::string out;
    for (auto const& row : items) out += row.key + "=" + ItemMap::value(row).get<std::string>() + " ";
    return out;
  };
  // Marks the four inserts as kept, so undo_all returns to this state and not to an empty map.
  items.keep_through(items.changes());
  std::string const kept = state();
  EXPECT_TRUE(items.erase("b"));
  EXPECT_TRUE(items.change("c", [](Json& v) { v = "C"; }));
  EXPECT_TRUE(items.erase("c"));
  (void)items.insert("e", Json("e"));
  // Clearing is logged like the other changes. The inserts of b and a after it meet no existing
  // key, so both go in as new rows, b first.
  items.clear();
  (void)items.insert("b", Json("new b"));
  (void)items.insert("a", Json("A"), /*replace=*/true);
  EXPECT_EQ(state(), "b=new b a=A ");
  items.undo_all();
  // The state lists rows in order, so undoing must restore places as well as values: b returns
  // between a and c, and c has its old value again.
  EXPECT_EQ(state(), kept);
  EXPECT_TRUE(items.contains("c"));
  EXPECT_FALSE(items.contains("e"));

  // Only what is not kept is undone.
  (void)items.insert("e", Json("e"));
  items.keep_through(items.changes());
  EXPECT_TRUE(items.erase("a"));
  items.undo_all();
  // The insert of e was kept before the erase, so undoing brings a back to the front and leaves e
  // at the end.
  EXPECT_EQ(state(), kept + "e=e ");
}

TEST(ItemMap, KeepsInsertionOrderAcrossEraseAndReinsert) {
  ItemMap items;
  EXPECT_TRUE(items.insert("a", 1));
  EXPECT_TRUE(items.insert("b", 2));
  EXPECT_TRUE(items.insert("c", 3));
  EXPECT_FALSE(items.insert("a", 9));
  EXPECT_EQ(ItemMap::value(*items.find("a")), 1) << "an existing key is not updated";
  // The return value tells whether the key was new, not whether anything was stored: a replacing
  // insert changes the value and still answers false.
  EXPECT_FALSE(items.insert("a", 8, /*replace=*/true));
  EXPECT_EQ(ItemMap::value(*items.find("a")), 8);
  EXPECT_TRUE(items.erase("b"));
  EXPECT_FALSE(items.erase("b"));
  // An erased key has lost its place, so inserting b again puts it last and the order becomes a,
  // c, b.
  EXPECT_TRUE(items.insert("b", 4));
  std::string order;
  for (auto const& row : items) order += row.key;
  EXPECT_EQ(order, "acb");
  EXPECT_TRUE(items.contains("c"));
  // find answers null for a missing key, so its result may only be dereferenced for keys known to
  // be there.
  EXPECT_EQ(items.find("zz"), nullptr);
  items.clear();
  EXPECT_EQ(items.size(), 0u);
  EXPECT_FALSE(items.contains("a"));
}

// A listing made in pieces from any offset and of any size gives the same text.
TEST(Listing, PiecesFromAnyOffsetMakeTheWholeText) {
  ItemMap items;
  (void)items.insert("p:1:1:a", Json{{"captured_at", 1}, {"title", "um"}});
  (void)items.insert("p:2:1:b", Json{{"captured_at", 2}, {"key", "own"}});
  (void)items.insert("p:3:1:c", Json::object());
  (void)items.insert("p:\"4\":1:d", Json{{"captured_at", 2}, {"title", std::string(300, 'x')}});
  auto const stream = listing({items.begin(), items.end()}, "{\"items\":", "}");
  std::string whole;
  stream->write(0, stream->size(), whole);
  ASSERT_EQ(whole.size(), stream->size());
  Json const parsed_whole = parsed(whole);
  std::vector<std::string> keys;
  for (Json const& row : parsed_whole["items"]) keys.push_back(row["key"]);
  EXPECT_EQ(keys, (std::vector<std::string>{"p:2:1:b", "p:\"4\":1:d", "p:1:1:a", "p:3:1:c"}));
  EXPECT_EQ(parsed_whole["items"][0].size(), 2u) << "a stored key member is replaced in its place";
  for (size_t const budget : {1, 2, 7, 64, 100000}) {
    for (size_t start = 0; start < whole.size(); start += 13) {
      std::string pieces;
      for (size_t offset = start; offset < whole.size(); offset = start + pieces.size()) {
        size_t const before = pieces.size();
        stream->write(offset, budget, pieces);
        ASSERT_GT(pieces.size(), before);
        ASSERT_LE(pieces.size() - before, budget);
      }
      ASSERT_EQ(pieces, whole.substr(start)) << budget << " from " << start;
    }
  }
  std::string empty;
  auto const none = listing({});
  none->write(0, 100, empty);
  EXPECT_EQ(empty, "[]");
}

// Adds that shared a save can count their revisions in another order than
// they inserted; rows removed, or removed and added again, are not the old add's.
TEST(ItemMap, RowsAddedAfterARevisionComeInCollectionOrder) {
  ItemMap items;
  auto const added_after = [&](std::int64_t since) {
    std::string out;
    for (ItemMap::Row const* row : items.added_after(since)) out += row->key;
    return out;
  };
  for (char const* key : {"old", "a1", "a2", "b1"}) (void)items.insert(key, Json(key));
  items.confirm_added("b1", 5);
  items.confirm_added("a1", 6);
  items.confirm_added("a2", 6);
  EXPECT_EQ(added_after(0), "a1a2b1");
  EXPECT_EQ(added_after(5), "a1a2");
  EXPECT_EQ(added_after(6), "");
  (void)items.insert("c", Json("c"));
  items.confirm_added("c", ItemMap::UNCONFIRMED);
  EXPECT_EQ(added_after(0), "a1a2b1") << "an add whose save has not ended";
  EXPECT_TRUE(items.erase("a1"));
  EXPECT_TRUE(items.erase("b1"));
  (void)items.insert("b1", Json("again"));
  items.confirm_added("b1", 7);
  EXPECT_EQ(added_after(4), "a2b1");
  EXPECT_EQ(ItemMap::value(*items.added_after(6).at(0)), "again");
  items.forget_added_through(6);
  EXPECT_EQ(added_after(0), "b1");
}

}  // namespace

}  // namespace plumora::collection
