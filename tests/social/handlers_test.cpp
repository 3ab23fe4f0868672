#include "social/handlers.h"

#include "engine/ffmpeg.h"
#include "server/service.h"
#include "tests/support/fake_extractor.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace plumora::social {

namespace fs = std::filesystem;

namespace {

Json record(char const* text) { return Json::parse(text); }

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(char const* name, std::string const& value) : name_(name) {
    // The old value is copied at once, because the pointer from getenv may not survive the setenv
    // that follows.
    if (char const* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // An unset variable is kept apart from an empty one: without an old value it is removed again,
    // not set to empty text.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  char const* name_;
  std::optional<std::string> old_;
};

// The folder part of an output template, unescaped, as the extractor reads it.
fs::path template_folder(Json const& options) {
  // Cutting at the last slash drops the file name with its fields, and each doubled percent sign
  // becomes a single one: "/100%% real/x/%(id)s" gives "/100% real/x". The search goes on behind
  // the sign that was kept, so that it is not paired with the next one and four signs become two.
  std::string const outtmpl = options.at("outtmpl");
  std::string folder = outtmpl.substr(0, outtmpl.rfind('/'));
  for (size_t at = folder.find("%%"); at != std::string::npos; at = folder.find("%%", at + 1)) folder.erase(at, 1);
  return folder;
}

// The stream is a temporary, closed at the end of the statement, so the full size is on disk when
// the handler measures it. It creates no folders: in a missing one nothing is written.
void write_bytes(fs::path const& file, size_t size) { std::ofstream(file, std::ios::binary) << std::string(size, 'x'); }

class SocialEndpoint : public testing::Test {
 protected:
  // The order of these members matters: the service takes its paths from temp and keeps using the
  // extractor, which the tests go on configuring after the service is built. Both must be made
  // before it and outlive it.
  TempDir temp;
  FakeExtractor extractor;
  server::Service service{api::Settings{.download_root = temp.path() / "Plumora"},
                          collection::Store(temp.path() / "items.json"), extractor};

  api::Reply post(api::Handler handler, Json body) {
    return handler(api::ApiRequest{"POST", "/api/social", std::move(body)}, service.state);
  }

  // Makes the fake download leave `name` of `size` bytes where the template points.
  void leaves_file(std::string name, size_t size) {
    // The callback owns its copy of the name and stays in place for later downloads, so one call
    // serves a test that posts several times.
    extractor.on_download = [name = std::move(name), size](std::string const&, Json const& options) {
      write_bytes(template_folder(options) / name, size);
    };
  }

  [[nodiscard]] Json download_options() const { return extractor.only_call().options; }
};

// ---- /api/social/analyze ----

using SocialAnalyze = SocialEndpoint;

TEST_F(SocialAnalyze, AnswersTheSummaryOfTheNormalisedLink) {
  extractor.info = record(R"({"id":"v1","title":"Dança","formats":[{"url":"u","vcodec":"h264","height":1024}]})");
  // The link is trimmed and loses its fragment but keeps its query: the extractor is given
  // ...video/1?lang=pt, without #comments. The reply repeats that form, not the text that was
  // posted.
  api::Reply const reply = post(social_analyze, {{"url", "  https://www.tiktok.com/@a/video/1?lang=pt#comments \n"}});
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  EXPECT_EQ(reply.body["ok"], true);
  Json const& item = reply.body["item"];
  EXPECT_EQ(item["title"], "Dança");
  EXPECT_EQ(item["quality"], "1024p");
  EXPECT_EQ(extractor.only_call().url, "https://www.tiktok.com/@a/video/1?lang=pt");
  // The endpoint's three fields follow the summary's.
  std::vector<std::string> names;
  // This check relies on Json keeping its members in the order of insertion; with sorted names the
  // last three would be others.
  for (auto const& [name, value] : item.items()) names.push_back(name);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
            (std::vector<std::string>{"platform", "post_url", "url"}));
  EXPECT_EQ(item["platform"], "tiktok");
  EXPECT_EQ(item["post_url"], "https://www.tiktok.com/@a/video/1?lang=pt");
  EXPECT_EQ(item["url"], "https://www.tiktok.com/@a/video/1?lang=pt");
}

TEST_F(SocialAnalyze, RefusesAMissingLinkBeforeAnyWork) {
  for (Json const& body : {Json::object(), record(R"({"url":""})"), record(R"({"url":"  \t "})"),
                           record(R"({"url":null})"), record(R"({"url":0})"), record(R"({"url":false})")}) {
    api::Reply const reply = post(social_analyze, body);
    EXPECT_EQ(reply.status, 400) << body.dump();
    EXPECT_EQ(reply.body, record(R"({"ok":false,"error":"Informe um link.","code":"bad_input"})"));
  }
  EXPECT_TRUE(extractor.calls().empty());
}

// Links of no listed platform go to the extractor as they stand; only web
// links are taken.
TEST_F(SocialAnalyze, RefusesWhatIsNoWebLink) {
  for (char const* url : {"file:///etc/passwd", "ftp://example.com/v.mp4", "javascript:alert(1)", "mailto:a@b.com",
                          "https://", "http://:80/x", "localhost:8080/x"}) {
    api::Reply const reply = post(social_analyze, {{"url", url}});
    EXPECT_EQ(reply.status, 400) << url;
    EXPECT_EQ(reply.body, record(R"({"ok":false,"error":"Link inválido.","code":"bad_input"})")) << url;
  }
  EXPECT_TRUE(extractor.calls().empty());
}

struct SiteCase {
  char const* pasted;
  char const* extractor_key;
  char const* asked;  // the link the extractor gets
  char const* platform;
};

TEST_F(SocialAnalyze, OtherSitesAreNamedByTheExtractor) {
  for (SiteCase const& c :
       {SiteCase{"  https://vimeo.com/1 ", "Vimeo", "https://vimeo.com/1", "Vimeo"},
        SiteCase{"example.com/v.mp4", "Generic", "https://example.com/v.mp4", "generic"},
        SiteCase{"HTTP://example.com/a#b", "", "HTTP://example.com/a#b", "generic"},
        SiteCase{"127.0.0.1:9/m.mpd", "Generic", "https://127.0.0.1:9/m.mpd", "generic"},
        // A listed platform without its scheme keeps its own rules.
        SiteCase{"youtube.com/watch?v=x", "Youtube", "https://youtube.com/watch?v=x", "youtube"},
        SiteCase{"br.pinterest.com/pin/1/?a=b", "Pinterest", "https://www.pinterest.com/pin/1/", "pinterest"}}) {
    FakeExtractor asked;
    server::Service other{api::Settings{.download_root = temp.path()}, collection::Store(temp.path() / "i.json"),
                          asked};
    asked.info = {{"id", "v"}, {"extractor_key", c.extractor_key}, {"formats", Json::array()}};
    api::Reply const reply =
        social_analyze(api::ApiRequest{"POST", "/api/social/analyze", {{"url", c.pasted}}}, other.state);
    ASSERT_EQ(reply.status, 200) << c.pasted << reply.body.dump();
    EXPECT_EQ(reply.body["kind"], "item");
    EXPECT_EQ(reply.body["item"]["platform"], c.platform) << c.pasted;
    EXPECT_EQ(asked.only_call().url, c.asked);
    EXPECT_EQ(reply.body["item"]["url"], c.asked);
  }
}

TEST_F(SocialAnalyze, ExtractorFailureIsA422WithItsText) {
  extractor.failure =
      platform::ExtractorFailure("ERROR: [generic] Unable to download webpage: timed out", "DownloadError", "");
  api::Reply const reply = post(social_analyze, {{"url", "https://youtu.be/x"}});
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body, record(R"({"ok":false,"error":"Não consegui analisar este link.",
                                   "technical":"ERROR: [generic] Unable to download webpage: timed out",
                                   "code":"failed"})"));
}

TEST_F(SocialAnalyze, UnconvertibleHeightIsA422) {
  // Here the extractor succeeds and the summary fails: "alto" cannot become a number. That must
  // give the same 422 as a failed extraction, with the conversion's own message in technical.
  extractor.info = record(R"({"formats":[{"url":"u","vcodec":"h264","height":"alto"}]})");
  api::Reply const reply = post(social_analyze, {{"url", "https://youtu.be/x"}});
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body["technical"], "invalid literal for int() with base 10: 'alto'");
}

TEST_F(SocialAnalyze, MetadataThatIsNoRecordIsA422) {
  extractor.info = Json::array();
  api::Reply const reply = post(social_analyze, {{"url", "https://youtu.be/x"}});
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body["technical"], "A plataforma não retornou metadados válidos.");
}

// ---- both endpoints: failures left to the frame's internal-error reply ----

class InternalError : public SocialEndpoint, public testing::WithParamInterface<api::Handler> {};

TEST_P(InternalError, BodyThatIsNoObjectEscapes) {
  // All four are valid JSON, so parsing the request would not stop them. The type of the exception
  // is left open.
  for (Json const& body : {record("[1]"), record("\"https://youtu.be/x\""), record("true"), record("3")}) {
    EXPECT_ANY_THROW((void)post(GetParam(), body)) << body.dump();
  }
  EXPECT_TRUE(extractor.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Endpoints, InternalError, testing::Values(&social_analyze, &social_download));

// ---- both endpoints: a link the URL parser refuses is bad input ----

class BadLink : public SocialEndpoint, public testing::WithParamInterface<api::Handler> {};

TEST_P(BadLink, IsA400WithTheParsersText) {
  struct Case {
    char const* url;
    char const* technical;
  } const cases[] = {
      {"https://[www.youtube.com/watch?v=x", "Invalid IPv6 URL"},
      {"https://youtu.be]/x", "Invalid IPv6 URL"},
      {"https://[1.2.3.4]/x", "An IPv4 address cannot be in brackets"},
  };
  for (auto const& c : cases) {
    api::Reply const reply = post(GetParam(), {{"url", c.url}});
    EXPECT_EQ(reply.status, 400) << c.url;
    EXPECT_EQ(reply.body,
              (Json{{"ok", false}, {"error", "Link inválido."}, {"technical", c.technical}, {"code", "bad_input"}}))
        << c.url;
  }
  EXPECT_TRUE(extractor.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Endpoints, BadLink, testing::Values(&social_analyze, &social_download));

// ---- /api/social/download: the format selection ----

struct FormatCase {
  char const* name;
  char const* body;  // without url
  char const* url;
  // The selector in yt-dlp's syntax: alternatives between slashes are tried from left to right and
  // a plus joins two streams. b is the best file with picture and sound together, bv* the best one
  // with a picture, ba the best sound alone.
  char const* format;
};

class DownloadFormat : public SocialEndpoint, public testing::WithParamInterface<FormatCase> {};

TEST_P(DownloadFormat, SelectsByPlatformQualityAndMode) {
  leaves_file("clip.mp4", 200000);
  Json body = record(GetParam().body);
  body["url"] = GetParam().url;
  api::Reply const reply = post(social_download, body);
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  Json const options = download_options();
  EXPECT_EQ(options["format"], GetParam().format);
  EXPECT_EQ(options["merge_output_format"], "mp4");
  EXPECT_FALSE(options.contains("postprocessors"));
}

constexpr char const* YT = "https://www.youtube.com/watch?v=abc";
constexpr char const* FB = "https://www.facebook.com/watch?v=1";

// In speed mode YouTube tries a ready MP4 first, in quality mode separate streams. A missing
// quality means 1080, and so does the number 0, which counts as absent. Text without a usable
// height, such as "000", means 2160 in quality mode, 1080 in speed mode and no limit on other
// platforms. Leading zeros go, so " 0720p " gives 720, and the digits are never squeezed into an
// integer type, so a run of 23 passes through whole. speed_mode follows truthiness: null is off,
// the text "false" is on.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFormat,
    testing::Values(FormatCase{"youtube_speed_default", "{}", YT,
                               "b[ext=mp4][height<=1080]/bv*[ext=mp4][height<=1080]+ba[ext=m4a]/b[height<=1080]/"
                               "bv*[height<=1080]+ba/b"},
                    FormatCase{"youtube_quality_default_is_still_1080", R"({"speed_mode":false})", YT,
                               "bv*[height<=1080]+ba/b[height<=1080]/bv*+ba/b"},
                    FormatCase{"youtube_speed_zero_text", R"({"quality":"0"})", YT,
                               "b[ext=mp4][height<=1080]/bv*[ext=mp4][height<=1080]+ba[ext=m4a]/b[height<=1080]/"
                               "bv*[height<=1080]+ba/b"},
                    FormatCase{"youtube_quality_zero_text_is_2160", R"({"quality":"000","speed_mode":false})", YT,
                               "bv*[height<=2160]+ba/b[height<=2160]/bv*+ba/b"},
                    FormatCase{"youtube_quality_no_digits_is_2160", R"({"quality":"máxima","speed_mode":false})", YT,
                               "bv*[height<=2160]+ba/b[height<=2160]/bv*+ba/b"},
                    FormatCase{"youtube_null_speed_mode_is_quality_mode", R"({"quality":"720p","speed_mode":null})", YT,
                               "bv*[height<=720]+ba/b[height<=720]/bv*+ba/b"},
                    FormatCase{"youtube_text_speed_mode_is_true", R"({"quality":"720p","speed_mode":"false"})", YT,
                               "b[ext=mp4][height<=720]/bv*[ext=mp4][height<=720]+ba[ext=m4a]/b[height<=720]/"
                               "bv*[height<=720]+ba/b"},
                    FormatCase{"youtube_number_zero_is_absent", R"({"quality":0,"speed_mode":false})", YT,
                               "bv*[height<=1080]+ba/b[height<=1080]/bv*+ba/b"},
                    FormatCase{"short_youtube_link_number_quality", R"({"quality":480})", "https://youtu.be/abc",
                               "b[ext=mp4][height<=480]/bv*[ext=mp4][height<=480]+ba[ext=m4a]/b[height<=480]/"
                               "bv*[height<=480]+ba/b"},
                    FormatCase{"other_platform_with_height", R"({"quality":" 0720p "})", FB,
                               "b[ext=mp4][height<=720]/bv*[height<=720]+ba/b[height<=720]/best"},
                    FormatCase{"other_platform_default_height", "{}", "https://www.instagram.com/reel/x/",
                               "b[ext=mp4][height<=1080]/bv*[height<=1080]+ba/b[height<=1080]/best"},
                    FormatCase{"other_platform_ignores_speed_mode", R"({"quality":"360","speed_mode":false})",
                               "https://vm.tiktok.com/ZM1/",
                               "b[ext=mp4][height<=360]/bv*[height<=360]+ba/b[height<=360]/best"},
                    FormatCase{"other_platform_without_digits", R"({"quality":"auto"})", "https://pin.it/abc",
                               "b[ext=mp4]/bv*+ba/best"},
                    FormatCase{"other_platform_zero_text", R"({"quality":"0"})", FB, "b[ext=mp4]/bv*+ba/best"},
                    FormatCase{"audio_only_false_is_video", R"({"audio_only":false,"quality":"240"})", FB,
                               "b[ext=mp4][height<=240]/bv*[height<=240]+ba/b[height<=240]/best"},
                    FormatCase{"digit_run_beyond_any_integer", R"({"quality":"99999999999999999999999"})", FB,
                               "b[ext=mp4][height<=99999999999999999999999]/bv*[height<=99999999999999999999999]+ba/"
                               "b[height<=99999999999999999999999]/best"}),
    [](testing::TestParamInfo<FormatCase> const& info) { return std::string(info.param.name); });

TEST_F(SocialEndpoint, AudioOnlyConvertsToMp3WhateverTheHeightAndMode) {
  leaves_file("song.mp3", 10000);
  // Non-empty text and a number other than zero switch audio on just as true does, even the text
  // "no". Each pass rewrites the same song.mp3, and it must be found again although its name is no
  // longer new.
  for (Json const& flag : {Json(true), Json("no"), Json(1)}) {
    Json const body = {{"url", YT}, {"audio_only", flag}, {"quality", "144"}, {"speed_mode", false}};
    api::Reply const reply = post(social_download, body);
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["path"], fs::canonical(temp.path() / "Plumora/youtube/audios/song.mp3").string());
  }
  for (auto const& call : extractor.calls()) {
    EXPECT_EQ(call.options["format"], "bestaudio/best");
    EXPECT_FALSE(call.options.contains("merge_output_format"));
    EXPECT_EQ(call.options["postprocessors"],
              record(R"([{"key":"FFmpegExtractAudio","preferredcodec":"mp3","preferredquality":"0"}])"));
  }
}

TEST_F(SocialEndpoint, PassesTheFixedSettingsAndTheEscapedTemplate) {
  fs::path const output = temp.path() / "100% real";
  leaves_file("x [1].mp4", 100000);
  api::Reply const reply = post(social_download, {{"url", FB}, {"output_dir", output.string()}});
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  Json options = download_options();
  EXPECT_EQ(options["outtmpl"], temp.path().string() + "/100%% real/facebook/videos/%(title).90B [%(id)s].%(ext)s");
  ASSERT_TRUE(engine::find_ffmpeg());
  EXPECT_EQ(options["ffmpeg_location"], *engine::find_ffmpeg());
  for (char const* varying : {"outtmpl", "ffmpeg_location", "format", "merge_output_format"}) options.erase(varying);
  EXPECT_EQ(options, record(R"({"quiet":true,"no_warnings":true,"retries":10,"fragment_retries":10,
                                "concurrent_fragment_downloads":8,"continuedl":true,"nopart":false,
                                "socket_timeout":30,"noplaylist":true,"windowsfilenames":true,"overwrites":true})"));
}

TEST_F(SocialEndpoint, WithoutFfmpegVideoRunsAndAudioIsRefused) {
  TempDir empty;
  ScopedEnv const path("PATH", empty.path().string());
  leaves_file("clip.mp4", 150000);
  api::Reply const video = post(social_download, {{"url", FB}});
  ASSERT_EQ(video.status, 200) << video.body.dump();
  EXPECT_FALSE(extractor.only_call().options.contains("ffmpeg_location"));

  api::Reply const audio = post(social_download, {{"url", FB}, {"audio_only", true}});
  EXPECT_EQ(audio.status, 422);
  EXPECT_EQ(audio.body, record(R"({"ok":false,"error":"Não consegui concluir o download.",
      "technical":"FFmpeg não foi localizado. Recrie o instalador executando GERAR_INSTALADOR_WINDOWS.bat.",
      "code":"failed"})"));
  EXPECT_EQ(extractor.calls().size(), 1u);  // nothing downloaded for the refused one
  EXPECT_TRUE(fs::is_directory(temp.path() / "Plumora/facebook/audios"));
}

// ---- /api/social/download: the other replies ----

TEST_F(SocialEndpoint, RepliesWithTheFinalFile) {
  leaves_file("Meu vídeo [abc].mp4", 123456);
  api::Reply const reply = post(social_download, {{"url", "https://www.instagram.com/reel/abc/#x"}});
  ASSERT_EQ(reply.status, 200);
  fs::path const file = fs::canonical(temp.path() / "Plumora/instagram/videos/Meu vídeo [abc].mp4");
  EXPECT_EQ(reply.body, Json({{"ok", true},
                              {"platform", "instagram"},
                              {"path", file.string()},
                              {"filename", "Meu vídeo [abc].mp4"},
                              {"size", 123456}}));
  EXPECT_EQ(extractor.only_call().url, "https://www.instagram.com/reel/abc/");
}

TEST_F(SocialEndpoint, DownloadRefusesMissingLinksAndWhatIsNoWebLink) {
  api::Reply const missing = post(social_download, {{"url", "   "}, {"output_dir", temp.path().string()}});
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, record(R"({"ok":false,"error":"Informe um link.","code":"bad_input"})"));
  api::Reply const other = post(social_download, {{"url", "file:///etc/passwd"}});
  EXPECT_EQ(other.status, 400);
  EXPECT_EQ(other.body, record(R"({"ok":false,"error":"Link inválido.","code":"bad_input"})"));
  EXPECT_TRUE(extractor.calls().empty());
}

// The site the analysis named (sent back by the page) names the folder;
// without it the extractor is asked first.
TEST_F(SocialEndpoint, OtherSitesDownloadIntoTheirSitesFolder) {
  leaves_file("clip [clip].mp4", 150000);
  api::Reply const sent = post(social_download, {{"url", "https://vimeo.com/1"}, {"site", "Vimeo"}});
  ASSERT_EQ(sent.status, 200) << sent.body.dump();
  EXPECT_EQ(sent.body["platform"], "Vimeo");
  EXPECT_EQ(sent.body["path"], fs::canonical(temp.path() / "Plumora/Vimeo/videos/clip [clip].mp4").string());
  EXPECT_EQ(extractor.only_call().options["format"],
            "b[ext=mp4][height<=1080]/bv*[height<=1080]+ba/b[height<=1080]/best");

  extractor.info = {{"id", "clip"}, {"extractor_key", "Generic"}};
  api::Reply const asked = post(social_download, {{"url", "https://example.com/clip.mp4"}, {"site", "../.."}});
  ASSERT_EQ(asked.status, 200) << asked.body.dump();
  EXPECT_EQ(asked.body["platform"], "midia") << "a site text is only a folder name";
  api::Reply const probed = post(social_download, {{"url", "https://example.com/clip.mp4"}});
  ASSERT_EQ(probed.status, 200) << probed.body.dump();
  EXPECT_EQ(probed.body["path"], fs::canonical(temp.path() / "Plumora/generic/videos/clip [clip].mp4").string());
  auto const calls = extractor.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2].operation, "extract_info");
  EXPECT_EQ(calls[3].operation, "download");
}

TEST_F(SocialEndpoint, ExtractorFailureIsA422WithItsText) {
  extractor.failure = platform::ExtractorFailure("ERROR: Postprocessing: Conversion failed!", "DownloadError", "");
  api::Reply const reply = post(social_download, {{"url", FB}});
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body["error"], "Não consegui concluir o download.");
  EXPECT_EQ(reply.body["technical"], "ERROR: Postprocessing: Conversion failed!");
  EXPECT_EQ(reply.body["code"], "failed");
}

TEST_F(SocialEndpoint, TargetFolderThatCannotBeMadeIsA422) {
  // A plain file stands where the output folder should be, so no subfolder can be made below it.
  // The system words the error, hence the search for the file's name alone; the extractor must not
  // have been reached.
  write_bytes(temp.path() / "a-file", 1);
  api::Reply const reply = post(social_download, {{"url", FB}, {"output_dir", (temp.path() / "a-file").string()}});
  EXPECT_EQ(reply.status, 422);
  EXPECT_NE(reply.body["technical"].get<std::string>().find("a-file"), std::string::npos) << reply.body.dump();
  EXPECT_TRUE(extractor.calls().empty());
}

// ---- the output folder ----

TEST_F(SocialEndpoint, OutputFolderIsTrimmedAndExpanded) {
  ScopedEnv const home("HOME", (temp.path() / "home").string());
  fs::create_directories(temp.path() / "home");
  ScopedEnv const path("PATH", "/usr/bin:/bin");
  struct Case {
    Json output_dir;
    fs::path folder;
  };
  // Null, empty text and blanks fall back to the configured root. Other text is trimmed at both
  // ends, and a leading ~ becomes HOME, so "~/Vídeos" ends up in home/Vídeos below the temporary
  // folder.
  for (Case const& c : {Case{Json(nullptr), temp.path() / "Plumora"}, Case{Json(""), temp.path() / "Plumora"},
                        Case{Json("  \t"), temp.path() / "Plumora"},
                        Case{Json("  " + (temp.path() / "out").string() + " "), temp.path() / "out"},
                        Case{Json("~"), temp.path() / "home"}, Case{Json("~/Vídeos"), temp.path() / "home/Vídeos"}}) {
    leaves_file("v.mp4", 100000);
    api::Reply const reply = post(social_download, {{"url", FB}, {"output_dir", c.output_dir}});
    ASSERT_EQ(reply.status, 200) << c.output_dir.dump() << reply.body.dump();
    EXPECT_EQ(reply.body["path"], fs::canonical(c.folder / "facebook/videos/v.mp4").string()) << c.output_dir.dump();
  }
}

// A relative folder would land wherever the service happened to start.
TEST_F(SocialEndpoint, ARelativeOutputFolderIsRefusedBeforeAnythingIsMade) {
  fs::path const before = fs::current_path();
  fs::current_path(temp.path());
  leaves_file("v.mp4", 100000);
  api::Reply const reply = post(social_download, {{"url", FB}, {"output_dir", "relativa"}});
  fs::current_path(before);
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(
      reply.body,
      Json({{"ok", false}, {"error", "Escolha uma pasta real no computador antes de baixar."}, {"code", "bad_input"}}));
  EXPECT_FALSE(fs::exists(temp.path() / "relativa"));
}

// ---- finding the result ----

class ResultSearch : public SocialEndpoint {
 protected:
  fs::path const videos = temp.path() / "Plumora/tiktok/videos";
  fs::path const audios = temp.path() / "Plumora/tiktok/audios";

  void SetUp() override {
    // Tests put old files here before the handler runs, so the folders cannot wait for the handler
    // to make them.
    fs::create_directories(videos);
    fs::create_directories(audios);
  }

  // An older media file already in `folder`.
  void old_file(fs::path const& file, size_t size, int age_seconds) {
    write_bytes(file, size);
    // Set after the write, which would itself move the time to now.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
  }

  api::Reply download(bool audio_only = false) {
    return post(social_download, {{"url", "https://www.tiktok.com/@a/video/1"}, {"audio_only", audio_only}});
  }

  // A failed reply has no path; the empty default turns that into a failed comparison instead of
  // an exception.
  static std::string path_of(api::Reply const& reply) { return reply.body.value("path", ""); }
};

TEST_F(ResultSearch, NewFileWinsOverNewerOldOnes) {
  // velho.mp4 is dated now and novo.mkv 100 seconds back, so a search by time alone would report
  // the wrong one. What counts is that novo.mkv was not in the folder before the call.
  old_file(videos / "velho.mp4", 200000, 0);
  extractor.on_download = [&](std::string const&, Json const&) {
    old_file(videos / "novo.mkv", 200000, 100);  // new, though its time is older
  };
  // The call has its own statement because canonical throws for a missing file and the order in
  // which arguments are evaluated is not fixed: the download must have written the file first.
  std::string const reported = path_of(download());
  EXPECT_EQ(reported, fs::canonical(videos / "novo.mkv").string());
}

TEST_F(ResultSearch, WithoutNewFilesTheNewestMediaFileIsReported) {
  // The fake writes nothing in this test. The text file is the newest at 10 seconds but is no
  // media file, so recente.MOV at 100 seconds beats antigo.webm at 300; its extension counts in
  // capitals too.
  old_file(videos / "antigo.webm", 200000, 300);
  old_file(videos / "recente.MOV", 200000, 100);
  old_file(videos / "mais-recente.txt", 200000, 10);
  EXPECT_EQ(path_of(download()), fs::canonical(videos / "recente.MOV").string());
}

TEST_F(ResultSearch, SameNameRewrittenIsReported) {
  // The name was there before the call, so the file does not count as new by its name. The size of
  // 300000 shows that the rewritten content was measured.
  old_file(videos / "clip [1].mp4", 200000, 300);
  leaves_file("clip [1].mp4", 300000);
  api::Reply const reply = download();
  EXPECT_EQ(path_of(reply), fs::canonical(videos / "clip [1].mp4").string());
  EXPECT_EQ(reply.body["size"], 300000);
}

TEST_F(ResultSearch, NewestOfSeveralNewFiles) {
  extractor.on_download = [&](std::string const&, Json const&) {
    // The ages are 50, 5 and 20 seconds, so b.m4a wins. Neither the order of writing nor that of
    // the names decides, and sound files count in the videos folder as well.
    old_file(videos / "a.mp4", 200000, 50);
    old_file(videos / "b.m4a", 200000, 5);
    old_file(videos / "c.opus", 200000, 20);
  };
  std::string const reported = path_of(download());
  EXPECT_EQ(reported, fs::canonical(videos / "b.m4a").string());
}

TEST_F(ResultSearch, OnlyFilesDirectlyInTheFolderWithMediaExtensions) {
  // Each entry fails for a reason of its own: one lies a level deeper, one is a picture, one ends
  // in .part, one is called mp4 but has no extension, and one is a folder. The files are above the
  // minimum size, so size is not what rules them out.
  extractor.on_download = [&](std::string const&, Json const&) {
    fs::create_directories(videos / "sub");
    write_bytes(videos / "sub/deep.mp4", 200000);
    write_bytes(videos / "thumb.jpg", 200000);
    write_bytes(videos / "clip.mp4.part", 200000);
    write_bytes(videos / "mp4", 200000);
    fs::create_directories(videos / "pasta.mp4");
  };
  api::Reply const reply = download();
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body["technical"], "O download terminou, mas o arquivo final não foi encontrado.");
}

TEST_F(ResultSearch, VideoBelowTheMinimumFailsAndStays) {
  // One byte below the limit of 100000. The request fails, but the file is not deleted.
  leaves_file("curto.mp4", 99999);
  api::Reply const reply = download();
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body["technical"], "O arquivo final é pequeno demais para ser um vídeo válido.");
  EXPECT_TRUE(fs::exists(videos / "curto.mp4"));
}

TEST_F(ResultSearch, VideoOfExactlyTheMinimumPasses) {
  leaves_file("justo.mp4", 100000);
  api::Reply const reply = download();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body["size"], 100000);
}

TEST_F(ResultSearch, SmallAudioPasses) {
  // Far below the 100000 bytes asked of a video: the minimum does not apply to sound.
  leaves_file("som.mp3", 10240);
  api::Reply const reply = download(true);
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  EXPECT_EQ(path_of(reply), fs::canonical(audios / "som.mp3").string());
}

TEST_F(ResultSearch, LinksInThePathAreResolved) {
  // The output folder is reached through a symbolic link, and the reply must name the real one.
  fs::create_directories(temp.path() / "real");
  fs::create_directory_symlink(temp.path() / "real", temp.path() / "link");
  leaves_file("v.mp4", 100000);
  api::Reply const reply = post(social_download, {{"url", FB}, {"output_dir", (temp.path() / "link").string()}});
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(path_of(reply), fs::canonical(temp.path() / "real/facebook/videos/v.mp4").string());
  EXPECT_EQ(path_of(reply).find("/link/"), std::string::npos);
}

}  // namespace

// ---- cancel ----

TEST_F(SocialEndpoint, ACancelledAnalysisOrDownloadAnswersOperacaoCanceladaWithoutTechnical) {
  extractor.info = record(R"({"id":"v1","title":"T","formats":[]})");
  leaves_file("v.mp4", 200000);
  for (api::Handler const handler : std::initializer_list<api::Handler>{social_analyze, social_download}) {
    tasks::Progress progress;
    progress.cancel();
    api::ApiRequest request{"POST", "/api/social", {{"url", "https://www.tiktok.com/@a/video/1"}}};
    request.task = &progress;
    api::Reply const reply = handler(request, service.state);
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.body, Json({{"ok", false}, {"error", "Operação cancelada."}, {"code", "cancelled"}}));
  }
}

}  // namespace plumora::social

namespace plumora::social {
namespace {

// ---- /api/social/download-list, and what each download leaves in the history ----

class ListDownload : public SocialEndpoint {
 protected:
  void SetUp() override {
    service.history.load(temp.path() / "history.jsonl");
    // Each entry's link names the file it leaves; "falha" fails.
    extractor.on_download = [](std::string const& url, Json const& options) {
      std::string const id = url.substr(url.rfind('/') + 1);
      if (id == "falha") throw platform::ExtractorFailure("ERROR: HTTP Error 404: Not Found", "DownloadError", "");
      write_bytes(template_folder(options) / ("Título " + id + " [" + id + "].mp4"), 150000);
    };
  }

  static Json entry(std::string const& id) {
    return {{"id", id}, {"title", "Título " + id}, {"link", "https://vimeo.com/" + id}};
  }

  Json history_entries() const { return service.history.page(0, 100).entries; }
};

TEST_F(ListDownload, DownloadsTheChosenEntriesIntoTheListsFolder) {
  fs::path const folder = temp.path() / "Plumora/Vimeo/Minha lista 2";
  fs::create_directories(folder);
  write_bytes(folder / "Antigo [b].mp4", 150000);
  Json const body = {
      {"url", "https://vimeo.com/showcase/9"},
      {"site", "Vimeo"},
      {"title", "Minha lista: 2"},
      {"entries", {entry("a"), entry("b"), entry("falha"), {{"id", "x"}, {"link", "file:///etc/passwd"}}}}};
  api::Reply const reply = post(social_download_list, body);
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  EXPECT_EQ(reply.body["folder"], folder.string());
  EXPECT_EQ(reply.body["done"], 1);
  EXPECT_EQ(reply.body["exists"], 1);
  EXPECT_EQ(reply.body["failed"], 2);
  Json const& results = reply.body["results"];
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0]["outcome"], "done");
  EXPECT_EQ(results[0]["path"], fs::canonical(folder / "Título a [a].mp4").string());
  EXPECT_EQ(results[0]["size"], 150000);
  EXPECT_EQ(results[1]["outcome"], "exists");
  EXPECT_EQ(results[1]["path"], fs::canonical(folder / "Antigo [b].mp4").string());
  EXPECT_EQ(results[2]["outcome"], "failed");
  EXPECT_EQ(results[2]["error"], "A mídia não foi encontrada no site; pode ter sido removida (HTTP 404).")
      << results[2].dump();
  EXPECT_EQ(results[2]["technical"], "ERROR: HTTP Error 404: Not Found");
  EXPECT_EQ(results[2]["code"], "failed");
  EXPECT_EQ(results[3]["outcome"], "failed");
  EXPECT_EQ(results[3]["error"], "Link inválido.");
  EXPECT_EQ(results[3]["code"], "bad_input");
  for (int at : {0, 1}) EXPECT_FALSE(results[at].contains("code")) << results[at].dump();
  // Only the entries not there already reached the extractor.
  auto const calls = extractor.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].url, "https://vimeo.com/a");
  EXPECT_EQ(calls[1].url, "https://vimeo.com/falha");

  // Newest first; each one retried alone, into the same folder.
  Json const history = history_entries();
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[1]["outcome"], "failed");
  EXPECT_EQ(history[1]["kind"], "list_entry");
  EXPECT_EQ(history[1]["site"], "Vimeo");
  EXPECT_EQ(history[1]["source"], "https://vimeo.com/falha");
  EXPECT_EQ(history[3]["path"], results[0]["path"]);
  EXPECT_EQ(history[3]["size"], 150000);
  Json const& retry = history[1]["retry"];
  EXPECT_EQ(retry["path"], "/api/social/download-list");
  extractor.on_download = [](std::string const&, Json const& options) {
    write_bytes(template_folder(options) / "De novo [falha].mp4", 150000);
  };
  api::Reply const again = post(social_download_list, retry["body"]);
  ASSERT_EQ(again.status, 200) << again.body.dump();
  EXPECT_EQ(again.body["done"], 1);
  EXPECT_EQ(again.body["results"][0]["path"], fs::canonical(folder / "De novo [falha].mp4").string());
}

TEST_F(ListDownload, CancelStopsBeforeTheNextEntry) {
  tasks::Progress progress;
  extractor.on_download = [&progress](std::string const&, Json const& options) {
    write_bytes(template_folder(options) / "Um [1].mp4", 150000);
    progress.cancel();
  };
  api::ApiRequest request{"POST",
                          "/api/social/download-list",
                          {{"url", "https://www.youtube.com/playlist?list=PL1"},
                           {"title", "PL"},
                           {"entries", {entry("1"), entry("2"), entry("3")}}}};
  request.task = &progress;
  api::Reply const reply = social_download_list(request, service.state);
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  // The entry under way ended before the cancel reached it.
  EXPECT_EQ(reply.body["done"], 1);
  EXPECT_EQ(reply.body["cancelled"], 2);
  EXPECT_EQ(extractor.calls().size(), 1u);
  EXPECT_EQ(extractor.only_call().options["format"],
            "b[ext=mp4][height<=1080]/bv*[ext=mp4][height<=1080]+ba[ext=m4a]/b[height<=1080]/bv*[height<=1080]+ba/b")
      << "a YouTube list's entries take YouTube's rules";
  EXPECT_TRUE(fs::is_directory(temp.path() / "Plumora/youtube/PL"));
}

// A long list cut short by a crash keeps in the history what it did.
TEST_F(ListDownload, EachEntryIsInTheHistoryAsItEnds) {
  std::vector<size_t> seen;
  extractor.on_download = [&](std::string const& url, Json const& options) {
    seen.push_back(service.history.size());
    write_bytes(template_folder(options) / ("x [" + url.substr(url.rfind('/') + 1) + "].mp4"), 150000);
  };
  api::Reply const reply = post(social_download_list, {{"url", "https://vimeo.com/showcase/9"},
                                                       {"entries", {entry("1"), entry("2"), entry("3")}}});
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(service.history.size(), 3u);
}

TEST_F(ListDownload, RefusesAListWithoutEntries) {
  for (Json const& entries : {Json(), Json::array(), Json("a"), Json::array({1, "b"})}) {
    api::Reply const reply =
        post(social_download_list, {{"url", "https://vimeo.com/showcase/9"}, {"entries", entries}});
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body["error"], "Escolha ao menos um item da lista.");
    EXPECT_EQ(reply.body["code"], "bad_input");
  }
  EXPECT_TRUE(extractor.calls().empty());
}

TEST_F(ListDownload, ALinkDownloadIsRecordedWithWhatRetriesIt) {
  leaves_file("Clipe [c].mp4", 150000);
  api::Reply const done =
      post(social_download, {{"url", "https://vimeo.com/c"}, {"site", "Vimeo"}, {"title", "Clipe"}});
  ASSERT_EQ(done.status, 200) << done.body.dump();
  extractor.failure = platform::ExtractorFailure("ERROR: HTTP Error 403: Forbidden", "DownloadError", "");
  api::Reply const failed = post(social_download, {{"url", FB}, {"audio_only", true}});
  EXPECT_EQ(failed.status, 422);
  Json const history = history_entries();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1]["outcome"], "done");
  EXPECT_EQ(history[1]["title"], "Clipe");
  EXPECT_EQ(history[1]["site"], "Vimeo");
  EXPECT_EQ(history[1]["path"], done.body["path"]);
  EXPECT_EQ(history[0]["outcome"], "failed");
  EXPECT_EQ(history[0]["site"], "facebook");
  EXPECT_EQ(history[0]["reason"], "O site recusou o acesso à mídia (HTTP 403).") << history[0].dump();
  EXPECT_EQ(history[0]["retry"], Json::parse(R"({"path":"/api/social/download","body":{"quality":"1080",
      "audio_only":true,"speed_mode":true,"output_dir":")" +
                                             (temp.path() / "Plumora").string() +
                                             R"(","url":"https://www.facebook.com/watch?v=1","site":"facebook"}})"));
}

}  // namespace
}  // namespace plumora::social
