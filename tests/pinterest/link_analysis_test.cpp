// /api/analyze-url and /api/pinterest-diagnostic, called directly with the
// extractor stand-in and Pin pages served locally. The endpoint only asks
// for "pinterest." somewhere in the link, so local pages pass its check.
#include "pinterest/handlers.h"

#include "pinterest/diagnostic_log.h"
#include "pinterest/link_analysis.h"
#include "server/service.h"
#include "tests/pinterest/pin_pages.h"
#include "tests/support/fake_extractor.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace plumora::pinterest {

namespace fs = std::filesystem;

namespace {

constexpr char const* IMAGE = "https://i.pinimg.com/736x/a/b/pin.jpg";
// Closes every block in the log, so tests look for it as the last line. It has to match the
// writer's line in length too.
constexpr char const* SEPARATOR = "----------------------------------------------------------------------------";

// Reads the bytes as they are, with no translation of line breaks. A file that cannot be opened
// gives an empty text, not an error.
std::string read_file(fs::path const& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A line break at the end of the text adds no extra line: "a\n" gives one line and "a\n\n" gives
// two, the second empty. The line counts in the log tests rest on this.
std::vector<std::string> lines_of(std::string const& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Builds a row as the store keeps it. The capture time is the same in all of them, so it cannot be
// what ranks one row above another.
Json captured(std::string const& post_id, std::string const& post_url, std::string const& kind,
              std::string const& media_url, std::string const& platform = "pinterest") {
  return {{"platform", platform},   {"post_id", post_id}, {"post_url", post_url},
          {"media_url", media_url}, {"media_type", kind}, {"captured_at", 1700000000}};
}

// Stores rows as they are, keyed by their contents.
std::optional<Json> as_is(Json const& row) { return row; }

class AnalyzeUrl : public testing::Test {
 protected:
  TempDir temp;
  FakeExtractor extractor;
  // Members are initialised in the order they are declared. The folder and the extractor must
  // therefore stand above the service that is built from them, and the pages above the link made
  // from their address.
  server::Service service{
      api::Settings{.diagnostic_dir = temp.path() / "diagnostics",
                    .pinterest_diagnostic_file = temp.path() / "diagnostics" / "pinterest_analysis.log"},
      collection::Store(temp.path() / "items.json"), extractor};
  PinPages pages;
  // A local Pin link that the endpoint takes for Pinterest's.
  std::string const pin_link = pages.url("/pinterest.page/pin/123/");

  // Makes only the folder. The log file stays absent until something writes it, which lets tests
  // take its existence as a sign that a block was written.
  void SetUp() override { fs::create_directories(service.settings.diagnostic_dir); }

  // Calls the handler in place, with no server or routing between, so the path is a filler that
  // serves both endpoints.
  api::Reply post(api::Handler handler, Json body) {
    return handler(api::ApiRequest{"POST", "/api", std::move(body)}, service.state);
  }

  // Goes through as_is, so the stored row is the given one and can be compared whole with what the
  // fallback returns.
  void add(Json row) { (void)service.store.add_rows(Json::array({std::move(row)}), false, as_is); }

  // Must run before the post. The extractor throws, and the page at pin_link's own path answers
  // 404, so the joined message has a known start for each half.
  void both_strategies_fail() {
    extractor.failure = platform::ExtractorFailure("ERROR: Unsupported URL: x", "DownloadError", "Traceback ...");
    pages.serve("/pinterest.page/pin/123/", "<html></html>", 404);
  }

  [[nodiscard]] std::string log_text() const { return read_file(service.settings.pinterest_diagnostic_file); }
};

TEST_F(AnalyzeUrl, RefusesBlankAndForeignLinks) {
  struct Case {
    Json body;
    char const* error;
  };
  for (Case const& c :
       {Case{Json::object(), "Informe um link do Pinterest."}, Case{{{"url", "  \n"}}, "Informe um link do Pinterest."},
        Case{{{"url", "https://example.com/pin/1"}}, "Este analisador profundo é destinado ao Pinterest."},
        Case{{{"url", "https://pinterest/pin/1"}}, "Este analisador profundo é destinado ao Pinterest."}}) {
    api::Reply const reply = post(analyze_url, c.body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body.dump(), Json({{"ok", false}, {"error", c.error}, {"code", "bad_input"}}).dump());
  }
  EXPECT_TRUE(extractor.calls().empty());
  EXPECT_FALSE(fs::exists(service.settings.pinterest_diagnostic_file));
}

// Calls the check alone, as the whole endpoint would go on to probe these addresses.
TEST_F(AnalyzeUrl, AcceptsShortLinksAndPinterestHostsInAnyCase) {
  for (char const* link : {"https://pin.it/AbC", "https://WWW.Pinterest.COM/pin/1/"}) {
    EXPECT_NO_THROW((void)checked_pinterest_link(link)) << link;
  }
}

TEST_F(AnalyzeUrl, SuccessAnswersTheItemAndDiagnostic) {
  extractor.failure = platform::ExtractorFailure("ERROR: Unsupported URL: x", "DownloadError", "");
  pages.serve("/pinterest.page/pin/123/", image_pin_page(IMAGE));
  // The spaces, query and fragment set the two addresses apart: original_url loses just the outer
  // spaces, while normalized_url, post_url and the extractor's call have the clean link.
  api::Reply const reply = post(analyze_url, {{"url", "  " + pin_link + "?utm=1#x "}});
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  Json const& item = reply.body["item"];
  EXPECT_EQ(item["download_url"], IMAGE);
  EXPECT_EQ(item["post_id"], "123");
  EXPECT_EQ(item["platform"], "pinterest");
  EXPECT_EQ(item["post_url"], pin_link);
  EXPECT_EQ(item["slide_index"], 1);
  EXPECT_EQ(item["author"], "");
  // The endpoint adds its own fields after those of the probe, so author closes the item.
  EXPECT_EQ(std::prev(item.end()).key(), "author");
  Json const& diagnostic = reply.body["diagnostic"];
  // The dump fixes the order of the keys as well as their values. The extractor's error stays
  // visible even though the page succeeded.
  EXPECT_EQ(diagnostic.dump(), Json({{"original_url", pin_link + "?utm=1#x"},
                                     {"normalized_url", pin_link},
                                     {"stage", "concluido"},
                                     {"yt_dlp_version", "2023.03.04"},
                                     {"analysis_source", "pinterest-html"},
                                     {"yt_dlp_error", "ERROR: Unsupported URL: x"},
                                     {"html_error", ""}})
                                   .dump());
  EXPECT_EQ(extractor.only_call().url, pin_link);
  EXPECT_FALSE(fs::exists(service.settings.pinterest_diagnostic_file));
}

TEST_F(AnalyzeUrl, UnknownExtractorVersion) {
  extractor.version_text = "";
  // An item url without formats already makes an image record, so the extractor succeeds and no
  // page has to be served.
  extractor.info = Json::parse(R"({"url": "https://i.pinimg.com/originals/a.jpg"})");
  api::Reply const reply = post(analyze_url, {{"url", pin_link}});
  EXPECT_EQ(reply.body["diagnostic"]["yt_dlp_version"], "desconhecida");
  EXPECT_EQ(reply.body["diagnostic"]["analysis_source"], "yt-dlp");
}

TEST_F(AnalyzeUrl, FailureWithoutFallbackLogsOneBlock) {
  both_strategies_fail();
  api::Reply const reply = post(analyze_url, {{"url", pin_link}});
  ASSERT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body["ok"], false);
  EXPECT_EQ(reply.body["error"], "Não consegui obter a mídia pelas estratégias disponíveis.");
  EXPECT_EQ(reply.body["code"], "failed");
  std::string const technical = reply.body["technical"];
  EXPECT_EQ(technical.rfind("yt-dlp: ERROR: Unsupported URL: x | HTML Pinterest: 404", 0), 0u) << technical;
  EXPECT_EQ(reply.body["diagnostic_file"], service.settings.pinterest_diagnostic_file.string());
  EXPECT_FALSE(reply.body.contains("fallback_item"));
  Json const& diagnostic = reply.body["diagnostic"];
  EXPECT_EQ(diagnostic["stage"], "analise-hibrida");
  EXPECT_EQ(diagnostic["error_type"], "PinterestProbeError");
  EXPECT_EQ(diagnostic["technical"], technical);
  EXPECT_FALSE(diagnostic.contains("fallback"));
  std::vector<std::string> const trace = lines_of(diagnostic["traceback"]);
  ASSERT_GE(trace.size(), 3u);
  EXPECT_LE(trace.size(), 10u);
  EXPECT_EQ(trace.front(), "Traceback (most recent call last):");
  EXPECT_EQ(trace[1], "  analyze_url: " + pin_link);
  EXPECT_EQ(trace.back(), "PinterestProbeError: " + technical);

  std::vector<std::string> const log = lines_of(log_text());
  ASSERT_EQ(log.size(), 5 + trace.size() + 1);
  EXPECT_EQ(log[0].size(), 21u);
  EXPECT_EQ(log[0].front(), '[');
  EXPECT_EQ(log[0][11], 'T');
  EXPECT_EQ(log[1], "URL: " + pin_link);
  EXPECT_EQ(log[2], "ETAPA: analise-hibrida");
  EXPECT_EQ(log[3], "MENSAGEM: " + technical);
  EXPECT_EQ(log[4], "DETALHES:");
  EXPECT_EQ(std::vector<std::string>(log.begin() + 5, log.end() - 1), trace);
  EXPECT_EQ(log.back(), SEPARATOR);
}

TEST_F(AnalyzeUrl, FailureOffersTheCapturedEntry) {
  both_strategies_fail();
  // The weaker row goes in first, so taking the first match would give the wrong one. "x" equals
  // no link, which leaves the id 123 from pin_link as the only way to match.
  add(captured("123", "x", "pending", "https://i.pinimg.com/p.jpg"));
  add(captured("123", "x", "image", "https://i.pinimg.com/i.jpg"));
  api::Reply const reply = post(analyze_url, {{"url", pin_link}});
  ASSERT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body["error"], "A análise direta falhou, mas encontrei este Pin na captura do navegador.");
  EXPECT_EQ(reply.body["fallback_available"], true);
  EXPECT_EQ(reply.body["fallback_item"], captured("123", "x", "image", "https://i.pinimg.com/i.jpg"));
  EXPECT_EQ(reply.body["diagnostic"]["fallback"], "captura-do-navegador");
  // With a fallback to offer, the reply does not name the log file, yet the block is still
  // written, as the next check shows.
  EXPECT_FALSE(reply.body.contains("diagnostic_file"));
  EXPECT_EQ(lines_of(log_text()).back(), SEPARATOR);
}

TEST_F(AnalyzeUrl, FailureWithoutDiagnosticsFolderStillAnswers) {
  both_strategies_fail();
  // Undoes SetUp, so the log cannot be written. The user's answer must not depend on that, and the
  // writer does not make the folder again.
  fs::remove_all(service.settings.diagnostic_dir);
  api::Reply const reply = post(analyze_url, {{"url", pin_link}});
  EXPECT_EQ(reply.status, 422);
  EXPECT_FALSE(fs::exists(service.settings.pinterest_diagnostic_file));
}

struct FallbackCase {
  char const* name;
  // Stored in this order, which settles ties between rows of the same kind.
  std::vector<Json> rows;
  char const* link;
  std::optional<size_t> chosen;  // index into rows
};

// Kinds rank video, image, pending, then anything else, and within one kind the earlier row wins.
// The platform is compared with its letter case, so "Pinterest" is passed over although its id and
// address both fit.
std::vector<FallbackCase> fallback_cases() {
  constexpr char const* PIN = "https://www.pinterest.com/pin/123/";
  return {
      {"image_beats_earlier_pending",
       {captured("123", "", "pending", "m1"), captured("123", "", "image", "m2")},
       PIN,
       1},
      {"earlier_of_equal_kind", {captured("123", "", "image", "m1"), captured("123", "", "image", "m2")}, PIN, 0},
      {"video_beats_image", {captured("123", "", "image", "m1"), captured("123", "", "video", "m2")}, PIN, 1},
      {"other_kind_ranks_lowest", {captured("123", "", "gif", "m1"), captured("123", "", "pending", "m2")}, PIN, 1},
      {"capital_platform_never", {captured("123", PIN, "video", "m1", "Pinterest")}, PIN, std::nullopt},
      {"post_url_up_to_trailing_slashes",
       {captured("999", "https://www.pinterest.com/pin/123///", "image", "m1")},
       PIN,
       0},
      {"short_link_only_by_post_url",
       {captured("pin", "https://pin.it/AbC", "image", "m1"), captured("AbC", "", "video", "m2")},
       "https://pin.it/AbC/",
       0},
      {"no_match", {captured("5", "https://www.pinterest.com/pin/5/", "image", "m1")}, PIN, std::nullopt},
      {"slug_link_matches_by_its_trailing_digits",
       {captured("123", "https://www.pinterest.com/pin/123/", "image", "m1")},
       "https://www.pinterest.com/pin/bolo-de-cenoura--123/",
       0},
  };
}

class CapturedFallback : public testing::TestWithParam<FallbackCase> {};

TEST_P(CapturedFallback, RanksTheMatches) {
  TempDir temp;
  collection::Store store(temp.path() / "items.json");
  (void)store.add_rows(Json(GetParam().rows), false, as_is);
  std::optional<Json> const found = find_captured_pinterest_fallback(store, GetParam().link);
  if (!GetParam().chosen) {
    EXPECT_FALSE(found.has_value());
  } else {
    // Stops before the empty optional would be dereferenced.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, GetParam().rows[*GetParam().chosen]);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CapturedFallback, testing::ValuesIn(fallback_cases()),
                         [](auto const& info) { return std::string(info.param.name); });

// ---- the log and its reading ----

using DiagnosticLog = AnalyzeUrl;

// Needed for pieces longer than one byte, such as "é" in UTF-8; the string constructor used beside
// it repeats a single char.
std::string repeated(std::string_view piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST_F(DiagnosticLog, TailIsTheLastTwelveThousandCharacters) {
  // 20000 characters, half of them two bytes long.
  std::ofstream(service.settings.pinterest_diagnostic_file, std::ios::binary)
      << repeated("é", 10000) + std::string(10000, 'a');
  api::Reply const reply = post(pinterest_diagnostic, Json::object());
  ASSERT_EQ(reply.status, 200);
  // The last 12000 characters are 2000 "é" and 10000 "a", which take 14000 bytes. A cut by bytes
  // would keep just 1000 "é".
  EXPECT_EQ(reply.body["content"], repeated("é", 2000) + std::string(10000, 'a'));
  EXPECT_EQ(reply.body["path"], service.settings.pinterest_diagnostic_file.string());
}

TEST_F(DiagnosticLog, ShortLogWholeWithLineBreaksAsLineFeeds) {
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the handler reads it. "\r\n" becomes one line feed, and so does a lone "\r".
  std::ofstream(service.settings.pinterest_diagnostic_file, std::ios::binary) << "a\r\nb\rc\n";
  EXPECT_EQ(post(pinterest_diagnostic, Json::object()).body["content"], "a\nb\nc\n");
}

// A log that was never written is a normal state, unlike one that exists and cannot be read.
TEST_F(DiagnosticLog, MissingLogIsEmpty) {
  api::Reply const reply = post(pinterest_diagnostic, Json::object());
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body["ok"], true);
  EXPECT_EQ(reply.body["content"], "");
}

TEST_F(DiagnosticLog, UnreadableLogIsServerError) {
  // The bytes FF and FE do not occur in UTF-8, so the text after "ok " cannot be decoded.
  std::ofstream(service.settings.pinterest_diagnostic_file, std::ios::binary) << "ok \xFF\xFE";
  api::Reply const bad_text = post(pinterest_diagnostic, Json::object());
  EXPECT_EQ(bad_text.status, 500);
  EXPECT_EQ(bad_text.body["ok"], false);
  EXPECT_FALSE(bad_text.body.contains("technical"));
  // The file has to go first, as a folder cannot be created under a name that is taken.
  fs::remove(service.settings.pinterest_diagnostic_file);
  fs::create_directories(service.settings.pinterest_diagnostic_file);  // a folder in its place
  api::Reply const folder = post(pinterest_diagnostic, Json::object());
  EXPECT_EQ(folder.status, 500);
  // The system's own words for reading a folder as a file must reach the error text.
  EXPECT_NE(folder.body["error"].get<std::string>().find("Is a directory"), std::string::npos);
}

TEST_F(DiagnosticLog, BlockKeepsTrailingLineBreakOfDetailsAsEmptyLine) {
  // The writer ends the details with a line break of its own, so one already there leaves an empty
  // line: five heading lines, "linha", the empty line and the separator make eight.
  write_pinterest_diagnostic(service.settings.pinterest_diagnostic_file, "u", "e", "m", "linha\n");
  std::vector<std::string> const log = lines_of(log_text());
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[5], "linha");
  EXPECT_EQ(log[6], "");
  EXPECT_EQ(log[7], SEPARATOR);
}

TEST_F(DiagnosticLog, ConcurrentBlocksStayWhole) {
  // Long details give the blocks more chance to overlap if they were written in pieces.
  std::string const details(20000, 'd');
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    // The number is captured by value, because the loop changes its variable while the threads are
    // running.
    writers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        write_pinterest_diagnostic(service.settings.pinterest_diagnostic_file, "url-" + std::to_string(t), "etapa",
                                   "mensagem", details);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  std::vector<std::string> const log = lines_of(log_text());
  // Eight threads write 25 blocks each, and a block has seven lines: five of heading, one of
  // details, one separator. That makes 1400 lines, and the exact count keeps the indexes below
  // within the list.
  ASSERT_EQ(log.size(), 8u * 25u * 7u);
  for (size_t at = 0; at < log.size(); at += 7) {
    // Blocks of different threads may come in any order, so only the start of the line is fixed.
    EXPECT_EQ(log[at + 1].rfind("URL: url-", 0), 0u);
    EXPECT_EQ(log[at + 5], details);
    EXPECT_EQ(log[at + 6], SEPARATOR);
  }
}

}  // namespace

}  // namespace plumora::pinterest
