#include "social/handlers.h"

#include "download/ffmpeg.h"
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
    if (char const* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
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
  std::string const outtmpl = options.at("outtmpl");
  std::string folder = outtmpl.substr(0, outtmpl.rfind('/'));
  for (size_t at = folder.find("%%"); at != std::string::npos; at = folder.find("%%", at + 1)) folder.erase(at, 1);
  return folder;
}

void write_bytes(fs::path const& file, size_t size) { std::ofstream(file, std::ios::binary) << std::string(size, 'x'); }

class SocialEndpoint : public testing::Test {
 protected:
  TempDir temp;
  FakeExtractor extractor;
  server::Service service{api::Settings{.download_root = temp.path() / "Plumora"},
                          collection::Store(temp.path() / "items.json"), extractor};

  api::Reply post(api::Handler handler, Json body) {
    return handler(api::ApiRequest{"POST", "/api/social", std::move(body)}, service.state);
  }

  // Makes the fake download leave `name` of `size` bytes where the template points.
  void leaves_file(std::string name, size_t size) {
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
  api::Reply const reply = post(social_analyze, {{"url", "  https://www.tiktok.com/@a/video/1?lang=pt#comments \n"}});
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  EXPECT_EQ(reply.body["ok"], true);
  Json const& item = reply.body["item"];
  EXPECT_EQ(item["title"], "Dança");
  EXPECT_EQ(item["quality"], "1024p");
  EXPECT_EQ(extractor.only_call().url, "https://www.tiktok.com/@a/video/1?lang=pt");
  // The endpoint's three fields follow the summary's.
  std::vector<std::string> names;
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
    EXPECT_EQ(reply.body, record(R"({"ok":false,"error":"Informe um link."})"));
  }
  EXPECT_TRUE(extractor.calls().empty());
}

TEST_F(SocialAnalyze, RefusesOtherSitesWithThePlatformList) {
  for (char const* url : {"https://example.com/v.mp4", "youtube.com/watch?v=x", "https://user@youtube.com/x"}) {
    api::Reply const reply = post(social_analyze, {{"url", url}});
    EXPECT_EQ(reply.status, 400) << url;
    EXPECT_EQ(reply.body["error"],
              "Plataforma não reconhecida. Use YouTube, Facebook, Instagram, TikTok ou Pinterest.");
  }
  EXPECT_TRUE(extractor.calls().empty());
}

TEST_F(SocialAnalyze, ExtractorFailureIsA422WithItsText) {
  extractor.failure =
      platform::ExtractorFailure("ERROR: [generic] Unable to download webpage: timed out", "DownloadError", "");
  api::Reply const reply = post(social_analyze, {{"url", "https://youtu.be/x"}});
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body, record(R"({"ok":false,"error":"Não consegui analisar este link.",
                                   "technical":"ERROR: [generic] Unable to download webpage: timed out"})"));
}

TEST_F(SocialAnalyze, UnconvertibleHeightIsA422) {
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
    EXPECT_EQ(reply.body, (Json{{"ok", false}, {"error", "Link inválido."}, {"technical", c.technical}})) << c.url;
  }
  EXPECT_TRUE(extractor.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Endpoints, BadLink, testing::Values(&social_analyze, &social_download));

// ---- /api/social/download: the format selection ----

struct FormatCase {
  char const* name;
  char const* body;  // without url
  char const* url;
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
  ASSERT_TRUE(download::find_ffmpeg());
  EXPECT_EQ(options["ffmpeg_location"], *download::find_ffmpeg());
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
      "technical":"FFmpeg não foi localizado. Recrie o instalador executando GERAR_INSTALADOR_WINDOWS.bat."})"));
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

TEST_F(SocialEndpoint, DownloadRefusesMissingLinksAndOtherSites) {
  api::Reply const missing = post(social_download, {{"url", "   "}, {"output_dir", temp.path().string()}});
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, record(R"({"ok":false,"error":"Informe um link."})"));
  api::Reply const other = post(social_download, {{"url", "https://vimeo.com/1"}});
  EXPECT_EQ(other.status, 400);
  EXPECT_EQ(other.body, record(R"({"ok":false,"error":"Plataforma não reconhecida."})"));
  EXPECT_TRUE(extractor.calls().empty());
}

TEST_F(SocialEndpoint, ExtractorFailureIsA422WithItsText) {
  extractor.failure = platform::ExtractorFailure("ERROR: Postprocessing: Conversion failed!", "DownloadError", "");
  api::Reply const reply = post(social_download, {{"url", FB}});
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body["error"], "Não consegui concluir o download.");
  EXPECT_EQ(reply.body["technical"], "ERROR: Postprocessing: Conversion failed!");
}

TEST_F(SocialEndpoint, TargetFolderThatCannotBeMadeIsA422) {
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

TEST_F(SocialEndpoint, RelativeOutputFolderGivesAnAbsolutePath) {
  fs::path const before = fs::current_path();
  fs::current_path(temp.path());
  leaves_file("v.mp4", 100000);
  api::Reply const reply = post(social_download, {{"url", FB}, {"output_dir", "relativa"}});
  fs::current_path(before);
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  EXPECT_EQ(reply.body["path"], fs::canonical(temp.path() / "relativa/facebook/videos/v.mp4").string());
}

// ---- finding the result ----

class ResultSearch : public SocialEndpoint {
 protected:
  fs::path const videos = temp.path() / "Plumora/tiktok/videos";
  fs::path const audios = temp.path() / "Plumora/tiktok/audios";

  void SetUp() override {
    fs::create_directories(videos);
    fs::create_directories(audios);
  }

  // An older media file already in `folder`.
  void old_file(fs::path const& file, size_t size, int age_seconds) {
    write_bytes(file, size);
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
  }

  api::Reply download(bool audio_only = false) {
    return post(social_download, {{"url", "https://www.tiktok.com/@a/video/1"}, {"audio_only", audio_only}});
  }

  static std::string path_of(api::Reply const& reply) { return reply.body.value("path", ""); }
};

TEST_F(ResultSearch, NewFileWinsOverNewerOldOnes) {
  old_file(videos / "velho.mp4", 200000, 0);
  extractor.on_download = [&](std::string const&, Json const&) {
    old_file(videos / "novo.mkv", 200000, 100);  // new, though its time is older
  };
  std::string const reported = path_of(download());
  EXPECT_EQ(reported, fs::canonical(videos / "novo.mkv").string());
}

TEST_F(ResultSearch, WithoutNewFilesTheNewestMediaFileIsReported) {
  old_file(videos / "antigo.webm", 200000, 300);
  old_file(videos / "recente.MOV", 200000, 100);
  old_file(videos / "mais-recente.txt", 200000, 10);
  EXPECT_EQ(path_of(download()), fs::canonical(videos / "recente.MOV").string());
}

TEST_F(ResultSearch, SameNameRewrittenIsReported) {
  old_file(videos / "clip [1].mp4", 200000, 300);
  leaves_file("clip [1].mp4", 300000);
  api::Reply const reply = download();
  EXPECT_EQ(path_of(reply), fs::canonical(videos / "clip [1].mp4").string());
  EXPECT_EQ(reply.body["size"], 300000);
}

TEST_F(ResultSearch, NewestOfSeveralNewFiles) {
  extractor.on_download = [&](std::string const&, Json const&) {
    old_file(videos / "a.mp4", 200000, 50);
    old_file(videos / "b.m4a", 200000, 5);
    old_file(videos / "c.opus", 200000, 20);
  };
  std::string const reported = path_of(download());
  EXPECT_EQ(reported, fs::canonical(videos / "b.m4a").string());
}

TEST_F(ResultSearch, OnlyFilesDirectlyInTheFolderWithMediaExtensions) {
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
  leaves_file("som.mp3", 10240);
  api::Reply const reply = download(true);
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  EXPECT_EQ(path_of(reply), fs::canonical(audios / "som.mp3").string());
}

TEST_F(ResultSearch, LinksInThePathAreResolved) {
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
    EXPECT_EQ(reply.body, Json({{"ok", false}, {"error", "Operação cancelada."}}));
  }
}

}  // namespace plumora::social
