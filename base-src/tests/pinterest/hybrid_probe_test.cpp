#include "pinterest/hybrid_probe.h"

#include "common/failure.h"
#include "pinterest/page_probe.h"
#include "tasks/progress.h"
#include "tests/pinterest/pin_pages.h"
#include "tests/support/fake_extractor.h"

#include <gtest/gtest.h>

namespace plumora::pinterest {

namespace {

constexpr char const* IMAGE = "https://i.pinimg.com/736x/a/b/pin.jpg";
constexpr char const* NO_MEDIA = "A página do Pin abriu, mas não encontrei imagem ou vídeo principal nos metadados.";

// ---- normalize_pinterest_url ----

struct LinkCase {
  char const* name;
  char const* link;
  char const* normalized;
};

LinkCase const LINK_CASES[] = {
    {"spaces_query_and_fragment", "  https://www.pinterest.com/pin/123/?utm=x#top \n",
     "https://www.pinterest.com/pin/123/"},
    {"fragment_before_query", "https://www.pinterest.com/pin/123#a?b", "https://www.pinterest.com/pin/123/"},
    {"several_trailing_slashes", "https://www.pinterest.com/pin/123///", "https://www.pinterest.com/pin/123/"},
    {"slash_added", "https://www.pinterest.com/pin/123", "https://www.pinterest.com/pin/123/"},
    {"brazilian_host_moved", "https://br.pinterest.com/pin/9/", "https://www.pinterest.com/pin/9/"},
    {"brazilian_host_over_http_kept", "http://br.pinterest.com/pin/9/", "http://br.pinterest.com/pin/9/"},
    {"brazilian_host_without_slash_kept", "https://br.pinterest.com", "https://br.pinterest.com/"},
    {"other_regional_host_kept", "https://pt.pinterest.com/pin/9", "https://pt.pinterest.com/pin/9/"},
    {"host_case_matters", "https://BR.pinterest.com/pin/9", "https://BR.pinterest.com/pin/9/"},
    {"short_link", "https://pin.it/AbC", "https://pin.it/AbC/"},
    {"empty", "", ""},
    {"all_spaces", " \t\u00A0 ", ""},
};

class NormalizeLink : public testing::TestWithParam<LinkCase> {};

TEST_P(NormalizeLink, CleansAsTheRulesSay) {
  EXPECT_EQ(normalize_pinterest_url(GetParam().link), GetParam().normalized);
}

INSTANTIATE_TEST_SUITE_P(Table, NormalizeLink, testing::ValuesIn(LINK_CASES),
                         [](auto const& info) { return std::string(info.param.name); });

// ---- best_from_extractor ----

struct FormatCase {
  char const* name;
  char const* info;
  char const* record;  // without analysis_source
};

FormatCase const FORMAT_CASES[] = {
    {"no_video_format_gives_image",
     R"({"id": 55, "title": "Pin", "thumbnail": "https://i.pinimg.com/t.jpg", "width": 600, "height": "900",
         "formats": [{"url": "https://v/a", "vcodec": "none"}, {"url": "https://v/b"}]})",
     R"({"media_type":"image","download_url":"https://i.pinimg.com/t.jpg","media_url":"https://i.pinimg.com/t.jpg",
         "thumbnail":"https://i.pinimg.com/t.jpg","width":600,"height":900,"duration":null,
         "quality":"Melhor disponível","title":"Pin","post_id":"55"})"},
    {"item_url_before_thumbnail",
     R"({"url": "https://i.pinimg.com/originals/o.jpg", "thumbnail": "https://i.pinimg.com/t.jpg"})",
     R"({"media_type":"image","download_url":"https://i.pinimg.com/originals/o.jpg",
         "media_url":"https://i.pinimg.com/originals/o.jpg","thumbnail":"https://i.pinimg.com/t.jpg","width":0,
         "height":0,"duration":null,"quality":"Melhor disponível","title":"Pinterest","post_id":"pin"})"},
    {"nothing_at_all_is_an_empty_image", R"({})",
     R"({"media_type":"image","download_url":"","media_url":"","thumbnail":"","width":0,"height":0,
         "duration":null,"quality":"Melhor disponível","title":"Pinterest","post_id":"pin"})"},
    {"height_beats_bitrate",
     R"({"duration": 12.5, "thumbnail": "https://i.pinimg.com/t.jpg", "formats": [
         {"url": "https://v/720", "vcodec": "avc1", "height": 720, "width": 405, "tbr": 9000},
         {"url": "https://v/1080", "vcodec": "avc1", "height": 1080, "width": 608, "tbr": 100}]})",
     R"({"media_type":"video","download_url":"https://v/1080","media_url":"https://v/1080",
         "thumbnail":"https://i.pinimg.com/t.jpg","width":608,"height":1080,"duration":12.5,"quality":"1080p",
         "title":"Pinterest","post_id":"pin"})"},
    {"equal_formats_keep_first",
     R"({"formats": [{"url": "https://v/first", "vcodec": "avc1", "height": 720, "filesize": 10},
                     {"url": "https://v/second", "vcodec": "avc1", "height": 720, "filesize_approx": 10}]})",
     R"({"media_type":"video","download_url":"https://v/first","media_url":"https://v/first","thumbnail":"",
         "width":0,"height":720,"duration":null,"quality":"720p","title":"Pinterest","post_id":"pin"})"},
    {"size_breaks_ties_then_approximate_size",
     R"({"formats": [{"url": "https://v/a", "vcodec": "avc1", "height": 720, "filesize": 10},
                     {"url": "https://v/b", "vcodec": "avc1", "height": 720, "filesize_approx": 20}]})",
     R"({"media_type":"video","download_url":"https://v/b","media_url":"https://v/b","thumbnail":"",
         "width":0,"height":720,"duration":null,"quality":"720p","title":"Pinterest","post_id":"pin"})"},
    {"height_as_text_counts",
     R"({"formats": [{"url": "https://v/a", "vcodec": "avc1", "height": "720"},
                     {"url": "https://v/b", "vcodec": "avc1", "height": 480}]})",
     R"({"media_type":"video","download_url":"https://v/a","media_url":"https://v/a","thumbnail":"",
         "width":0,"height":720,"duration":null,"quality":"720p","title":"Pinterest","post_id":"pin"})"},
    {"sizeless_format_takes_item_size",
     R"({"width": 720, "height": 1280, "formats": [{"url": "https://v/a", "vcodec": "vp9"}]})",
     R"({"media_type":"video","download_url":"https://v/a","media_url":"https://v/a","thumbnail":"",
         "width":720,"height":1280,"duration":null,"quality":"Melhor disponível","title":"Pinterest",
         "post_id":"pin"})"},
};

class FormatChoice : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatChoice, GivesTheRecord) {
  EXPECT_EQ(best_from_extractor(Json::parse(GetParam().info)).dump(), Json::parse(GetParam().record).dump());
}

INSTANTIATE_TEST_SUITE_P(Table, FormatChoice, testing::ValuesIn(FORMAT_CASES),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(FormatChoice, UnreadableHeightFails) {
  Json const info = Json::parse(R"({"formats": [{"url": "https://v/a", "vcodec": "avc1", "height": "alta"}]})");
  EXPECT_THROW((void)best_from_extractor(info), Failure);
}

// ---- pinterest_hybrid_probe ----

class HybridProbe : public testing::Test {
 protected:
  FakeExtractor extractor;
  PinPages pages;
  tasks::Progress progress;

  void extractor_fails(std::string const& message = "ERROR: Unsupported URL") {
    extractor.failure = platform::ExtractorFailure(message, "DownloadError", "Traceback ...");
  }
};

TEST_F(HybridProbe, ExtractorSuccessSkipsThePage) {
  extractor.info =
      Json::parse(R"({"id": "7", "formats": [{"url": "https://v/a.mp4", "vcodec": "avc1", "height": 720}]})");
  std::string const url = pages.url("/pin/7/");
  HybridResult const result = pinterest_hybrid_probe(extractor, url, progress);
  EXPECT_EQ(result.record["media_type"], "video");
  EXPECT_EQ(result.record["post_id"], "7");
  EXPECT_EQ(result.record.items().begin().key(), "media_type");
  EXPECT_EQ(std::prev(result.record.end()).key(), "analysis_source");
  EXPECT_EQ(result.record["analysis_source"], "yt-dlp");
  EXPECT_EQ(result.diagnostic.dump(), R"({"yt_dlp_error":"","html_error":"","source":"yt-dlp"})");
  EXPECT_TRUE(pages.requests().empty());
  FakeExtractor::Call const call = extractor.only_call();
  EXPECT_EQ(call.url, url);
  EXPECT_EQ(
      call.options.dump(),
      R"({"quiet":true,"no_warnings":true,"skip_download":true,"noplaylist":true,"socket_timeout":30,"retries":5})");
}

TEST_F(HybridProbe, EmptyExtractorImageIsStillSuccess) {
  HybridResult const result = pinterest_hybrid_probe(extractor, pages.url("/pin/7/"), progress);
  EXPECT_EQ(result.record["media_type"], "image");
  EXPECT_EQ(result.record["download_url"], "");
  EXPECT_TRUE(pages.requests().empty());
}

TEST_F(HybridProbe, ExtractorFailureFallsToThePage) {
  extractor_fails();
  pages.serve("/pin/42/", image_pin_page(IMAGE));
  HybridResult const result = pinterest_hybrid_probe(extractor, pages.url("/pin/42/"), progress);
  EXPECT_EQ(result.record["analysis_source"], "pinterest-html");
  EXPECT_EQ(result.record["post_id"], "42");
  EXPECT_EQ(result.record["quality"], "600×900");
  EXPECT_EQ(result.diagnostic.dump(),
            R"({"yt_dlp_error":"ERROR: Unsupported URL","html_error":"","source":"pinterest-html"})");
}

TEST_F(HybridProbe, NonObjectMetadataFallsToThePage) {
  extractor.info = Json::array();
  pages.serve("/pin/42/", image_pin_page(IMAGE));
  HybridResult const result = pinterest_hybrid_probe(extractor, pages.url("/pin/42/"), progress);
  EXPECT_EQ(result.diagnostic["yt_dlp_error"], "O Pinterest não retornou metadados válidos.");
}

TEST_F(HybridProbe, UnreadableFormatFallsToThePage) {
  extractor.info = Json::parse(R"({"formats": [{"url": "https://v/a", "vcodec": "avc1", "height": "alta"}]})");
  pages.serve("/pin/42/", image_pin_page(IMAGE));
  HybridResult const result = pinterest_hybrid_probe(extractor, pages.url("/pin/42/"), progress);
  EXPECT_EQ(result.diagnostic["source"], "pinterest-html");
  EXPECT_NE(result.diagnostic["yt_dlp_error"], "");
}

TEST_F(HybridProbe, BothFailingJoinsTheirMessages) {
  extractor_fails("ERROR: nada");
  pages.serve("/pin/42/", "<html><head><title>vazio</title></head></html>");
  try {
    (void)pinterest_hybrid_probe(extractor, pages.url("/pin/42/"), progress);
    FAIL() << "resolved";
  } catch (Failure const& failure) {
    EXPECT_EQ(std::string(failure.what()), std::string("yt-dlp: ERROR: nada | HTML Pinterest: ") + NO_MEDIA);
  }
}

// The extractor's failure after a cancel is the cancel's: no page probe follows.
TEST_F(HybridProbe, ACancelDuringTheExtractorsCallEndsTheProbe) {
  extractor_fails("The download was cancelled");
  pages.serve("/pin/42/", image_pin_page(IMAGE));
  progress.cancel();
  EXPECT_THROW((void)pinterest_hybrid_probe(extractor, pages.url("/pin/42/"), progress), tasks::Cancelled);
  EXPECT_TRUE(pages.requests().empty());
}

TEST_F(HybridProbe, PageErrorStatusFailsWithClientText) {
  extractor_fails("ERROR: nada");
  pages.serve("/pin/42/", image_pin_page(IMAGE), 404);
  try {
    (void)pinterest_hybrid_probe(extractor, pages.url("/pin/42/"), progress);
    FAIL() << "resolved";
  } catch (Failure const& failure) {
    std::string const message = failure.what();
    EXPECT_EQ(message.rfind("yt-dlp: ERROR: nada | HTML Pinterest: 404", 0), 0u) << message;
  }
}

TEST_F(HybridProbe, PageRequestSendsTheFiveHeaders) {
  pages.serve("/pin/1/", image_pin_page(IMAGE));
  (void)pinterest_html_probe(pages.url("/pin/1/"));
  auto const requests = pages.requests();
  ASSERT_EQ(requests.size(), 1u);
  httplib::Request const& req = requests.front();
  EXPECT_EQ(req.get_header_value("User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/151.0.0.0 Safari/537.36");
  EXPECT_EQ(req.get_header_value("Accept"),
            "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8");
  EXPECT_EQ(req.get_header_value("Accept-Language"), "pt-BR,pt;q=0.9,en-US;q=0.8,en;q=0.7");
  EXPECT_EQ(req.get_header_value("Cache-Control"), "no-cache");
  EXPECT_EQ(req.get_header_value("Pragma"), "no-cache");
}

// Short links reach the Pin, or a profile, only by redirects: the page's
// own address decides whether it is a Pin's, and which.
TEST_F(HybridProbe, PinIdComesFromTheAddressTheRedirectsEndAt) {
  pages.serve("/pin/77/", image_pin_page(IMAGE));
  pages.serve("/some.profile/", image_pin_page(IMAGE));
  httplib::Server redirector;
  redirector.Get("/AbC",
                 [&](httplib::Request const&, httplib::Response& res) { res.set_redirect(pages.url("/pin/77/")); });
  redirector.Get(
      "/XyZ", [&](httplib::Request const&, httplib::Response& res) { res.set_redirect(pages.url("/some.profile/")); });
  int const port = redirector.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { redirector.listen_after_bind(); });
  std::string const short_links = "http://127.0.0.1:" + std::to_string(port);
  Json const record = pinterest_html_probe(short_links + "/AbC");
  std::string profile_failure;
  try {
    (void)pinterest_html_probe(short_links + "/XyZ");
  } catch (Failure const& failure) {
    profile_failure = failure.what();
  }
  redirector.stop();
  serving.join();
  EXPECT_EQ(record["download_url"], IMAGE);
  EXPECT_EQ(record["post_id"], "77");
  EXPECT_EQ(profile_failure,
            "Este endereço do Pinterest não é de um Pin (perfil, pasta ou busca): informe o link de um Pin.");
}

}  // namespace

}  // namespace plumora::pinterest
