#include "pinterest/page_reader.h"

#include "common/failure.h"
#include "pinterest/pin_link.h"

#include <gtest/gtest.h>

#include <optional>

namespace plumora::pinterest {

namespace {

constexpr char const* PIN_URL = "https://www.pinterest.com/pin/123/";
constexpr char const* NO_MEDIA = "A página do Pin abriu, mas não encontrei imagem ou vídeo principal nos metadados.";
constexpr char const* NOT_A_PIN =
    "Este endereço do Pinterest não é de um Pin (perfil, pasta ou busca): informe o link de um Pin.";

std::string meta(std::string_view property, std::string_view content) {
  return "<meta property=\"" + std::string(property) + "\" content=\"" + std::string(content) + "\">\n";
}

std::string page(std::string_view head, std::string_view body = "") {
  return "<!DOCTYPE html><html><head>\n" + std::string(head) + "</head><body>\n" + std::string(body) + "</body></html>";
}

std::string ld_json(std::string_view json) {
  return "<script type=\"application/ld+json\">" + std::string(json) + "</script>\n";
}

std::string json_script(std::string_view json) {
  return "<script id=\"initial-state\" type=\"application/json\">" + std::string(json) + "</script>\n";
}

// Pin data as pages since 2024 hand it over: a call with the query, then the JSON.
std::string relay_script(std::string_view json) {
  return "<script data-relay-completed-request=\"true\" type=\"text/javascript\">"
         "window.__PWS_RELAY_REGISTER_COMPLETED_REQUEST__(\"%7B%22pinId%22%3A%22123%22%7D\", " +
         std::string(json) + ");</script>\n";
}

// Matched by the second pass only: no type, a JSON object naming "pin".
std::string pin_script(std::string_view json) { return "<script>" + std::string(json) + "</script>\n"; }

std::string image_json(std::string_view url, int width, int height) {
  return R"({"url": ")" + std::string(url) + R"(", "width": )" + std::to_string(width) + R"(, "height": )" +
         std::to_string(height) + "}";
}

constexpr char const* META_IMAGE = "https://i.pinimg.com/736x/aa/bb/meta.jpg";
constexpr char const* BIG_IMAGE = "https://i.pinimg.com/1200x/aa/bb/big.jpg";
constexpr char const* ORIGINAL = "https://i.pinimg.com/originals/aa/bb/orig.jpg";
constexpr char const* SMALL_MP4 = "https://v1.pinimg.com/videos/720p/a.mp4";

struct Expected {
  std::string media_type;
  std::string url;
  std::string thumbnail;
  std::int64_t width;
  std::int64_t height;
  std::string quality;
  std::string title = "Pinterest";
  std::string post_id = "123";
};

Expected image(std::string url, std::int64_t width, std::int64_t height, std::string quality) {
  return {"image", url, url, width, height, std::move(quality)};
}

struct Case {
  std::string name;
  std::string html;
  std::optional<Expected> expected;  // nothing: the failure below
  std::string url = PIN_URL;
  char const* failure = NO_MEDIA;
};

std::string const MEDIA_600x900 =
    meta("og:image", META_IMAGE) + meta("og:image:width", "600") + meta("og:image:height", "900");

std::vector<Case> page_cases() {
  Expected titled = image(META_IMAGE, 0, 0, "Melhor imagem disponível");
  std::vector<Case> cases = {
      {"meta_image_with_size", page(MEDIA_600x900), image(META_IMAGE, 600, 900, "600×900")},
      {"fractional_meta_width_reads_as_zero",
       page(meta("og:image", META_IMAGE) + meta("og:image:width", "600.0") + meta("og:image:height", "900")),
       image(META_IMAGE, 0, 900, "Melhor imagem disponível")},
      {"twitter_image_when_no_og_image", page(meta("twitter:image", META_IMAGE)), titled},
      {"no_media_at_all", page(meta("og:title", "Sem mídia")), std::nullopt},
      {"relative_meta_image_is_no_media", page(meta("og:image", "/img/a.jpg")), std::nullopt},
  };

  Expected og = titled;
  og.title = "Bolo de cenoura";
  cases.push_back(
      {"og_title_before_twitter_title",
       page(meta("twitter:title", "Outro") + meta("og:title", "Bolo de cenoura") + meta("og:image", META_IMAGE)), og});
  Expected twitter = titled;
  twitter.title = "Título do Twitter";
  cases.push_back(
      {"empty_og_title_does_not_match",
       page(meta("og:title", "") + meta("twitter:title", "Título do Twitter") + meta("og:image", META_IMAGE)),
       twitter});
  cases.push_back({"empty_titles_give_fixed_title", page(meta("og:title", "") + meta("og:image", META_IMAGE)), titled});

  Expected name_first = titled;
  name_first.title = "Nome antes";
  cases.push_back({"content_first_tag_used_only_without_name_first_tag",
                   page("<meta content=\"Conteúdo antes\" property=\"og:title\">\n" + meta("og:title", "Nome antes") +
                        meta("og:image", META_IMAGE)),
                   name_first});
  Expected content_first = titled;
  content_first.title = "Conteúdo antes";
  cases.push_back({"content_first_tag_alone",
                   page("<meta content=\"Conteúdo antes\" name=\"og:title\">\n" + meta("og:image", META_IMAGE)),
                   content_first});
  Expected any_case = titled;
  any_case.title = "Maiúsculas";
  cases.push_back({"tag_and_name_in_any_letter_case",
                   page("<META\n  PROPERTY='OG:Title'\n  CONTENT='Maiúsculas'>\n" + meta("og:image", META_IMAGE)),
                   any_case});

  // Tags the search passes over or must still find: a value crossing ">",
  // an opening inside an earlier tag, a tag without content.
  struct TitleCase {
    char const* name;
    char const* head;
    char const* title;
  };
  for (TitleCase const& c : std::initializer_list<TitleCase>{
           {"value_crossing_tag_end", "<meta property=\"og:title\" content=\"a > b\">", "a > b"},
           {"content_first_value_crossing_tag_end", "<meta content=\"a>b\" property=\"og:title\">", "a>b"},
           {"opening_inside_earlier_tag", "<meta x <meta property=\"og:title\" content=\"Dentro\">", "Dentro"},
           {"tag_without_content_passed_over",
            "<meta property=\"og:title\">\n<meta property=\"og:title\" content=\"Depois\">", "Depois"}}) {
    Expected titled_case = titled;
    titled_case.title = c.title;
    cases.push_back({c.name, page(c.head + meta("og:image", META_IMAGE)), titled_case});
  }

  Expected cut = titled;
  cut.title = "Bolo d";
  cases.push_back({"value_cut_at_literal_quote",
                   page("<meta property=\"og:title\" content=\"Bolo d'Água\">\n" + meta("og:image", META_IMAGE)), cut});
  Expected quoted = titled;
  quoted.title = "Bolo \"caseiro\" d'Água";
  cases.push_back({"quote_written_as_reference_stays",
                   page(meta("og:title", "Bolo &quot;caseiro&quot; d&#39;Água") + meta("og:image", META_IMAGE)),
                   quoted});
  Expected decoded = titled;
  decoded.title = "Café & chá é A";
  cases.push_back({"references_decoded",
                   page(meta("og:title", "Caf&eacute; &amp; ch&aacute &#233; &#x41;") + meta("og:image", META_IMAGE)),
                   decoded});
  std::string const doubled = "https://i.pinimg.com/736x/a.jpg?w=1&h=2";
  cases.push_back({"double_escaped_ampersand_ends_plain",
                   page(meta("og:image", "https://i.pinimg.com/736x/a.jpg?w=1&amp;amp;h=2")),
                   image(doubled, 0, 0, "Melhor imagem disponível")});

  // Embedded documents.
  cases.push_back({"first_pass_json_image_beats_smaller_meta_image",
                   page(MEDIA_600x900, ld_json(image_json(BIG_IMAGE, 1200, 1800))),
                   image(BIG_IMAGE, 1200, 1800, "1200×1800")});
  cases.push_back({"second_pass_json_image_beats_smaller_meta_image",
                   page(MEDIA_600x900, pin_script(R"({"pin": {"images": )" + image_json(BIG_IMAGE, 1200, 1800) + "}}")),
                   image(BIG_IMAGE, 1200, 1800, "1200×1800")});
  std::string const equal = "https://i.pinimg.com/600x/equal.jpg";
  cases.push_back({"json_image_of_equal_area_replaces_meta_image",
                   page(MEDIA_600x900, ld_json(image_json(equal, 900, 600))), image(equal, 900, 600, "900×600")});
  cases.push_back({"smaller_json_image_keeps_meta_image",
                   page(MEDIA_600x900, ld_json(image_json("https://i.pinimg.com/236x/s.jpg", 236, 354))),
                   image(META_IMAGE, 600, 900, "600×900")});
  cases.push_back({"larger_image_across_documents",
                   page("", ld_json(image_json("https://i.pinimg.com/236x/s.jpg", 236, 354)) +
                                ld_json(image_json(BIG_IMAGE, 1200, 1800)) +
                                ld_json(image_json("https://i.pinimg.com/474x/m.jpg", 474, 711))),
                   image(BIG_IMAGE, 1200, 1800, "1200×1800")});
  cases.push_back({"sizeless_original_replaces_meta_image_keeping_meta_size",
                   page(MEDIA_600x900, ld_json(R"({"url": ")" + std::string(ORIGINAL) + R"("})")),
                   image(ORIGINAL, 600, 900, "600×900")});
  cases.push_back({"original_beats_larger_image_in_another_document",
                   page("", ld_json(image_json(BIG_IMAGE, 1200, 1800)) + ld_json(image_json(ORIGINAL, 10, 10))),
                   image(ORIGINAL, 10, 10, "10×10")});
  cases.push_back({"sizeless_plain_json_image_ignored",
                   page(MEDIA_600x900, ld_json(R"({"url": "https://i.pinimg.com/736x/other.jpg"})")),
                   image(META_IMAGE, 600, 900, "600×900")});
  cases.push_back({"sizeless_plain_json_image_alone_is_no_media",
                   page("", ld_json(R"({"url": "https://i.pinimg.com/736x/other.jpg"})")), std::nullopt});
  cases.push_back({"image_outside_pinterest_cdn_ignored",
                   page("", ld_json(image_json("https://example.com/originals/a.jpg", 1200, 1800))), std::nullopt});
  cases.push_back(
      {"unparsable_script_skipped",
       page("", ld_json(R"({"url": ")" + std::string(BIG_IMAGE) + "\",}") + ld_json(image_json(ORIGINAL, 10, 10))),
       image(ORIGINAL, 10, 10, "10×10")});
  std::string deep(100000, '[');
  cases.push_back({"document_nested_too_deep_skipped",
                   page("", ld_json(deep + image_json(BIG_IMAGE, 1200, 1800) + std::string(100000, ']')) +
                                ld_json(image_json(ORIGINAL, 10, 10))),
                   image(ORIGINAL, 10, 10, "10×10")});
  cases.push_back(
      {"script_text_references_decoded",
       page("", ld_json(R"({&quot;url&quot;: &quot;https://i.pinimg.com/originals/a.jpg?x=1&amp;y=2&quot;})")),
       image("https://i.pinimg.com/originals/a.jpg?x=1&y=2", 0, 0, "Melhor imagem disponível")});
  cases.push_back({"plain_script_without_pin_not_read",
                   page("", "<script>{\"images\": " + image_json(BIG_IMAGE, 1200, 1800) + "}</script>"), std::nullopt});

  // Videos.
  // A video's size is its own, never the poster's.
  Expected video{"video", SMALL_MP4, META_IMAGE, 0, 0, "Melhor disponível"};
  cases.push_back({"meta_video_with_image", page(meta("og:video", SMALL_MP4) + MEDIA_600x900), video});
  Expected sized_meta_video{"video", SMALL_MP4, META_IMAGE, 720, 1280, "1280p"};
  cases.push_back({"meta_video_size_from_video_tags",
                   page(meta("og:video", SMALL_MP4) + meta("og:video:width", "720") + meta("og:video:height", "1280") +
                        MEDIA_600x900),
                   sized_meta_video});
  Expected secure = video;
  secure.url = "https://v1.pinimg.com/videos/secure.mp4";
  cases.push_back({"secure_url_first_of_video_names",
                   page(meta("og:video", SMALL_MP4) + meta("og:video:secure_url", secure.url) + MEDIA_600x900),
                   secure});
  Expected imageless{"video", SMALL_MP4, "", 0, 0, "Melhor disponível"};
  cases.push_back({"video_without_image", page(meta("twitter:player:stream", SMALL_MP4)), imageless});
  Expected from_json = video;
  from_json.url = "https://v1.pinimg.com/videos/1080p/longer-name.mp4";
  cases.push_back({"json_video_when_no_meta_video",
                   page(MEDIA_600x900, ld_json(R"({"v": {"a": ")" + std::string(SMALL_MP4) + R"(", "b": ")" +
                                               from_json.url + R"("}})")),
                   from_json});
  Expected rendition{"video", SMALL_MP4, META_IMAGE, 720, 1280, "1280p"};
  cases.push_back({"json_video_size_from_its_rendition",
                   page(MEDIA_600x900, ld_json(R"({"video_list": {"V_720P": {"url": ")" + std::string(SMALL_MP4) +
                                               R"(", "width": 720, "height": 1280}}})")),
                   rendition});
  cases.push_back({"video_object_size_with_unit",
                   page(MEDIA_600x900, ld_json(R"({"@type": "VideoObject", "contentUrl": ")" + std::string(SMALL_MP4) +
                                               R"(", "width": "720 px", "height": "1280 px"})")),
                   rendition});
  cases.push_back(
      {"first_document_with_video_decides",
       page(MEDIA_600x900, ld_json(R"({"video_url": ")" + std::string(SMALL_MP4) + R"("})") +
                               ld_json(R"({"video_url": "https://v1.pinimg.com/videos/much-longer-one.mp4"})")),
       video});
  cases.push_back({"relative_meta_video_hides_json_video",
                   page(meta("og:video", "/videos/a.mp4") + MEDIA_600x900,
                        ld_json(R"({"video_url": ")" + std::string(SMALL_MP4) + R"("})")),
                   image(META_IMAGE, 600, 900, "600×900")});
  cases.push_back(
      {"relative_meta_video_without_image_is_no_media",
       page(meta("og:video", "/videos/a.mp4"), ld_json(R"({"video_url": ")" + std::string(SMALL_MP4) + R"("})")),
       std::nullopt});

  // The address the page was found at: a Pin's, which gives its id.
  Expected queried = titled;
  queried.post_id = "987654";
  cases.push_back({"pin_id_stops_at_query", page(meta("og:image", META_IMAGE)), queried,
                   "https://www.pinterest.com/pin/987654?utm=x"});
  Expected slug = titled;
  slug.post_id = "784541197597093985";
  cases.push_back({"slug_link_gives_trailing_digits", page(meta("og:image", META_IMAGE)), slug,
                   "https://au.pinterest.com/pin/butchery-shop-design--784541197597093985/"});
  cases.push_back({"short_link_not_followed_is_no_pin", page(meta("og:image", META_IMAGE)), std::nullopt,
                   "https://pin.it/AbC12", NOT_A_PIN});
  cases.push_back({"profile_page_is_no_pin",
                   page(meta("og:type", "profile") + meta("og:image", "https://i.pinimg.com/280x280_RS/41/49/p.jpg"),
                        ld_json(image_json(ORIGINAL, 1792, 2400))),
                   std::nullopt, "https://www.pinterest.com/some.profile/", NOT_A_PIN});
  cases.push_back({"board_page_is_no_pin", page(meta("og:image", META_IMAGE)), std::nullopt,
                   "https://www.pinterest.com/some.profile/recipes/", NOT_A_PIN});
  cases.push_back({"search_link_to_a_pin_is_no_pin", page(meta("og:image", META_IMAGE)), std::nullopt,
                   "https://www.pinterest.com/search/pins/?q=cat&next=/pin/123/", NOT_A_PIN});
  cases.push_back(
      {"generic_share_image_is_no_media",
       page(meta("og:image", "https://s.pinimg.com/images/facebook_share_image.png"),
            ld_json(R"({"logo": {"url": "https://s.pinimg.com/webapp/logo.png", "width": 512, "height": 512}})")),
       std::nullopt});

  // Whose data: the Pin's own objects, never another Pin's.
  std::string const own_orig = "https://i.pinimg.com/originals/0a/own.jpg";
  std::string const own_736 = "https://i.pinimg.com/736x/0a/own.jpg";
  std::string const other_orig = "https://i.pinimg.com/originals/9f/other.jpg";
  std::string const other_hls = "https://v1.pinimg.com/videos/hls/9f/other.m3u8";
  std::string const own_meta =
      meta("og:image", own_736) + meta("og:image:width", "500") + meta("og:image:height", "625");
  std::string const other_pin_feed =
      R"({"id": "999", "type": "pin", "images": {"orig": )" + image_json(other_orig, 1200, 1800) +
      R"(}, "videos": {"video_list": {"V_HLSV3": )" + image_json(other_hls, 720, 1280) + "}}}";
  cases.push_back(
      {"related_pin_feed_beside_the_pin",
       page(own_meta, json_script(R"({"resourceResponses": [{"response": {"data": {"id": "123", "type": "pin",)"
                                  R"( "videos": null, "images": {"736x": )" +
                                  image_json(own_736, 500, 625) + R"(, "orig": )" + image_json(own_orig, 500, 625) +
                                  R"(}}}}, {"response": {"data": [)" + other_pin_feed + "]}}]}")),
       image(own_orig, 500, 625, "500×625")});
  cases.push_back({"document_of_other_pins_only_skipped",
                   page(own_meta, json_script(R"({"feed": [)" + other_pin_feed + "]}")),
                   image(own_736, 500, 625, "500×625")});
  std::string const relay_pin =
      R"({"data": {"v3GetPinQuery": {"data": {"__typename": "Pin", "entityId": "123", "id": "UGluOjEyMw==", )"
      R"("images_736x": )" +
      image_json(own_736, 500, 625) + R"(, "imageSpec_orig": {"url": ")" + own_orig +
      R"("}, )"
      R"("board": {"id": "Qm9hcmQ6NTU=", "coverImage": )" +
      image_json(other_orig, 1200, 1800) +
      R"(}, )"
      R"("pinner": {"id": "VXNlcjo3Nw==", "avatar": {"url": "https://i.pinimg.com/originals/av/avatar.jpg"}}, )"
      R"("related": [{"__typename": "Pin", "entityId": "999", "videos": {"video_list": {"V_HLSV3": {"url": ")" +
      other_hls + R"("}}}}]}}}})";
  cases.push_back({"relay_script_pin_without_its_board_pinner_or_related_pins", page(own_meta, relay_script(relay_pin)),
                   image(own_orig, 500, 625, "500×625")});
  std::string const mp4 = "https://v1.pinimg.com/videos/iht/expMp4/0a/own_720w.mp4";
  std::string const poster_orig = "https://i.pinimg.com/originals/0b/poster.jpg";
  std::string const relay_video =
      R"({"data": {"v3GetPinQuery": {"data": {"entityId": "123", "imageSpec_orig": {"url": ")" + poster_orig +
      R"("}, "board": {"id": "Qm9hcmQ6NTU=", "cover": )" + image_json(other_orig, 1200, 1800) +
      R"(}, "storyPinData": {"__typename": "StoryPinData", "id": "U3Rvcnk6MQ==", "pages": [{"videoList": {)"
      R"("vHLSV3MOBILE": {"url": "https://v1.pinimg.com/videos/iht/hls/0a/own.m3u8", "width": 720, "height": 1280}, )"
      R"("v720P": {"url": ")" +
      mp4 + R"(", "width": 720, "height": 1280}}}]}}}}})";
  cases.push_back({"relay_video_pin_sized_by_its_rendition",
                   page(meta("og:image", "https://i.pinimg.com/736x/0b/poster.jpg") + meta("og:image:width", "736") +
                            meta("og:image:height", "1308"),
                        relay_script(relay_video)),
                   Expected{"video", mp4, poster_orig, 720, 1280, "1280p"}});
  cases.push_back({"json_string_holding_quot_reference_parsed_raw",
                   page("", json_script(R"({"id": "123", "description": "um &quot;bolo&quot;", "images": {"orig": )" +
                                        image_json(own_orig, 500, 625) + "}}")),
                   image(own_orig, 500, 625, "500×625")});
  cases.push_back(
      {"ld_json_image_string_of_the_pin",
       page(meta("og:image", own_736) + meta("og:image:width", "736") + meta("og:image:height", "552"),
            ld_json(
                R"({"@type": "SocialMediaPosting", "image": ")" + own_orig +
                R"(", "mainEntityOfPage": {"@type": "WebPage", "@id": "https://au.pinterest.com/pin/bolo--123/"}})")),
       image(own_orig, 736, 552, "736×552")});
  cases.push_back({"ld_json_of_another_pin_skipped",
                   page(own_meta, ld_json(R"({"@type": "SocialMediaPosting", "image": ")" + other_orig +
                                          R"(", "mainEntityOfPage": {"@id": "https://www.pinterest.com/pin/999/"}})")),
                   image(own_736, 500, 625, "500×625")});
  cases.push_back({"relay_call_without_its_argument_skipped",
                   page(own_meta,
                        "<script data-relay-completed-request=\"true\">f(\"%7B%7D\");</script>"
                        "<script data-relay-completed-request=\"true\">f();</script>"),
                   image(own_736, 500, 625, "500×625")});
  cases.push_back(
      {"pin_data_beats_a_larger_image_elsewhere",
       page("", ld_json(image_json(BIG_IMAGE, 1200, 1800)) +
                    json_script(R"({"id": "123", "images": {"736x": )" + image_json(own_736, 500, 625) + "}}")),
       image(own_736, 500, 625, "500×625")});

  // Ill-formed bytes in the reply become replacement characters.
  Expected replaced = titled;
  replaced.title = "Bolo \uFFFD";
  cases.push_back(
      {"ill_formed_utf8_replaced", page(meta("og:title", "Bolo \xC3") + meta("og:image", META_IMAGE)), replaced});
  return cases;
}

class PageReader : public testing::TestWithParam<Case> {};

TEST_P(PageReader, ResolvesAsTheRulesSay) {
  Case const& c = GetParam();
  if (!c.expected) {
    try {
      (void)read_pinterest_page(c.html, c.url);
      FAIL() << "resolved a page without the Pin's media";
    } catch (Failure const& failure) {
      EXPECT_STREQ(failure.what(), c.failure);
    }
    return;
  }
  Json const record = read_pinterest_page(c.html, c.url);
  Expected const& e = *c.expected;
  SCOPED_TRACE(record.dump());
  EXPECT_EQ(record["media_type"], e.media_type);
  EXPECT_EQ(record["download_url"], e.url);
  EXPECT_EQ(record["media_url"], e.url);
  EXPECT_EQ(record["thumbnail"], e.thumbnail);
  EXPECT_EQ(record["width"], e.width);
  EXPECT_EQ(record["height"], e.height);
  EXPECT_TRUE(record["duration"].is_null());
  EXPECT_EQ(record["quality"], e.quality);
  EXPECT_EQ(record["title"], e.title);
  EXPECT_EQ(record["post_id"], e.post_id);
  EXPECT_EQ(record["analysis_source"], "pinterest-html");
}

INSTANTIATE_TEST_SUITE_P(Table, PageReader, testing::ValuesIn(page_cases()),
                         [](auto const& info) { return info.param.name; });

TEST(PageRecord, HasElevenKeysInOrder) {
  Json const record = read_pinterest_page(page(MEDIA_600x900 + meta("og:title", "T")), PIN_URL);
  EXPECT_EQ(record.dump(),
            R"({"media_type":"image","download_url":"https://i.pinimg.com/736x/aa/bb/meta.jpg",)"
            R"("media_url":"https://i.pinimg.com/736x/aa/bb/meta.jpg",)"
            R"("thumbnail":"https://i.pinimg.com/736x/aa/bb/meta.jpg","width":600,"height":900,"duration":null,)"
            R"("quality":"600×900","title":"T","post_id":"123","analysis_source":"pinterest-html"})");
}

// A second-pass script whose text is `characters` long, written with
// two-byte letters so that bytes and characters differ.
std::string second_pass_page(size_t characters) {
  std::string const head = R"({"pin": 1, "images": {"url": "https://i.pinimg.com/originals/a.jpg"}, "pad": ")";
  std::string const tail = "\"}";
  size_t const fill = characters - head.size() - tail.size();
  std::string padding;
  for (size_t i = 0; i < fill; ++i) padding += "é";
  return page("", pin_script(head + padding + tail));
}

TEST(SecondPassCap, TextOfExactlyTwoMillionCharactersIsRead) {
  Json const record = read_pinterest_page(second_pass_page(2'000'000), PIN_URL);
  EXPECT_EQ(record["download_url"], "https://i.pinimg.com/originals/a.jpg");
}

TEST(SecondPassCap, TextOneCharacterLongerIsSkipped) {
  EXPECT_THROW((void)read_pinterest_page(second_pass_page(2'000'001), PIN_URL), Failure);
}

TEST(SecondPassCap, FirstPassHasNoCap) {
  std::string const json =
      R"({"url": "https://i.pinimg.com/originals/a.jpg", "pad": ")" + std::string(2'100'000, 'x') + "\"}";
  Json const record = read_pinterest_page(page("", ld_json(json)), PIN_URL);
  EXPECT_EQ(record["download_url"], "https://i.pinimg.com/originals/a.jpg");
}

TEST(PinIdInLink, IsTheTrailingDigitsOfThePinSegment) {
  struct {
    char const* link;
    char const* id;
  } const cases[] = {
      {"https://www.pinterest.com/pin/123/", "123"},
      {"https://au.pinterest.com/pin/butchery-shop-design--784541197597093985/", "784541197597093985"},
      {"https://www.pinterest.com/pin/123/sent/?invite=/pin/9/", "123"},
      {"https://www.pinterest.com/pin/123#comments", "123"},
      {"https://www.pinterest.com/pin/AbCdEf/", ""},
      {"https://pin.it/AbC12", ""},
      {"https://www.pinterest.com/search/pins/?q=/pin/5/", ""},
      {"https://www.pinterest.com/some.profile/", ""},
  };
  for (auto const& c : cases) EXPECT_EQ(pin_id_in_link(c.link), c.id) << c.link;
}

TEST(MetaValue, FirstMatchingTagInPageCounts) {
  std::string const html = meta("og:title", "Primeiro") + meta("og:title", "Segundo");
  EXPECT_EQ(pinterest_meta_value(html, "og:title"), "Primeiro");
}

TEST(MetaValue, NameIsMatchedLiterally) {
  std::string const html = meta("ogXtitle", "Errado") + meta("og.title", "Certo");
  EXPECT_EQ(pinterest_meta_value(html, "og.title"), "Certo");
  EXPECT_EQ(pinterest_meta_value(html, "og:title"), "");
}

TEST(MetaValue, ValueMayHoldAngleBracket) {
  EXPECT_EQ(pinterest_meta_value("<meta name=\"og:title\" content=\"a > b\">", "og:title"), "a > b");
}

// --- The two walks over one document ---------------------------------

struct Parsed {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  explicit Parsed(std::string_view json) {
    if (parser.parse(json.data(), json.size()).get(root) != simdjson::SUCCESS) throw std::runtime_error("bad JSON");
  }
};

struct ImageWalkCase {
  char const* name;
  char const* json;
  char const* url;
  std::int64_t width;
  std::int64_t height;
};

ImageWalkCase const IMAGE_WALK_CASES[] = {
    {"nothing_qualifies", R"({"a": [1, "x", {"url": "https://example.com/a.jpg", "width": 9, "height": 9}]})", "", 0,
     0},
    {"http_prefix_is_case_sensitive", R"({"url": "HTTPS://i.pinimg.com/a.jpg", "width": 9, "height": 9})", "", 0, 0},
    {"larger_area_wins", R"([{"url": "https://i.pinimg.com/s.jpg", "width": 10, "height": 10},
                           {"url": "https://i.pinimg.com/l.jpg", "width": 20, "height": 20}])",
     "https://i.pinimg.com/l.jpg", 20, 20},
    {"equal_area_keeps_earlier", R"([{"url": "https://i.pinimg.com/a.jpg", "width": 10, "height": 20},
                                    {"url": "https://i.pinimg.com/b.jpg", "width": 20, "height": 10}])",
     "https://i.pinimg.com/a.jpg", 10, 20},
    {"sizeless_taken_when_nothing_yet", R"({"url": "https://i.pinimg.com/a.jpg"})", "https://i.pinimg.com/a.jpg", 0, 0},
    {"original_displaces_larger", R"([{"url": "https://i.pinimg.com/l.jpg", "width": 20, "height": 20},
                                     {"url": "https://i.pinimg.com/originals/o.jpg"}])",
     "https://i.pinimg.com/originals/o.jpg", 0, 0},
    {"larger_displaces_original", R"([{"url": "https://i.pinimg.com/originals/o.jpg", "width": 5, "height": 5},
                                     {"url": "https://i.pinimg.com/l.jpg", "width": 20, "height": 20}])",
     "https://i.pinimg.com/l.jpg", 20, 20},
    {"object_judged_before_nested", R"({"url": "https://i.pinimg.com/outer.jpg", "width": 10, "height": 10,
                                       "inner": {"url": "https://i.pinimg.com/inner.jpg", "width": 10, "height": 10}})",
     "https://i.pinimg.com/outer.jpg", 10, 10},
    {"src_when_no_url", R"({"src": "https://i.pinimg.com/s.jpg", "original": "https://i.pinimg.com/o.jpg"})",
     "https://i.pinimg.com/s.jpg", 0, 0},
    {"empty_url_falls_to_original", R"({"url": "", "original": "https://i.pinimg.com/o.jpg"})",
     "https://i.pinimg.com/o.jpg", 0, 0},
    {"non_text_url_hides_src", R"({"url": 7, "src": "https://i.pinimg.com/s.jpg"})", "", 0, 0},
    {"sizes_as_text_and_fraction", R"({"url": "https://i.pinimg.com/a.jpg", "width": " 640 ", "height": 480.9})",
     "https://i.pinimg.com/a.jpg", 640, 480},
    {"unreadable_sizes_count_zero", R"({"url": "https://i.pinimg.com/a.jpg", "width": "64x", "height": [1]})",
     "https://i.pinimg.com/a.jpg", 0, 0},
    {"repeated_key_keeps_last_value", R"({"url": "https://example.com/a.jpg", "url": "https://i.pinimg.com/b.jpg"})",
     "https://i.pinimg.com/b.jpg", 0, 0},
};

class ImageWalk : public testing::TestWithParam<ImageWalkCase> {};

TEST_P(ImageWalk, PicksBestCandidate) {
  Parsed const doc(GetParam().json);
  ImageCandidate const best = pinterest_find_best_image_in_json(doc.root);
  EXPECT_EQ(best.url, GetParam().url);
  EXPECT_EQ(best.width, GetParam().width);
  EXPECT_EQ(best.height, GetParam().height);
  EXPECT_EQ(best.area, GetParam().width * GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(Table, ImageWalk, testing::ValuesIn(IMAGE_WALK_CASES),
                         [](auto const& info) { return std::string(info.param.name); });

struct VideoWalkCase {
  char const* name;
  char const* json;
  char const* video;
};

VideoWalkCase const VIDEO_WALK_CASES[] = {
    {"none", R"({"a": "https://v.pinimg.com/a.webm", "b": ["https://v.pinimg.com/b.mp4"]})", ""},
    {"longer_mp4_first", R"({"a": "https://v.pinimg.com/a.mp4", "b": "https://v.pinimg.com/longer.mp4"})",
     "https://v.pinimg.com/longer.mp4"},
    {"equal_length_keeps_discovery_order", R"({"a": "https://v.pinimg.com/1.mp4", "b": "https://v.pinimg.com/2.mp4"})",
     "https://v.pinimg.com/1.mp4"},
    {"mp4_before_longer_m3u8",
     R"({"h": "https://v.pinimg.com/videos/hls/long/playlist.m3u8", "m": "https://v.pinimg.com/a.mp4"})",
     "https://v.pinimg.com/a.mp4"},
    {"extension_in_any_case", R"({"a": "https://v.pinimg.com/A.MP4"})", "https://v.pinimg.com/A.MP4"},
    {"video_list_key", R"({"Video_List": "https://v.pinimg.com/stream"})", "https://v.pinimg.com/stream"},
    {"video_key", R"({"VIDEO": "https://v.pinimg.com/v"})", "https://v.pinimg.com/v"},
    {"content_url_key", R"({"nested": [{"content_url": "https://v.pinimg.com/c"}]})", "https://v.pinimg.com/c"},
    {"other_key_needs_extension", R"({"videos": "https://v.pinimg.com/v"})", ""},
    {"relative_link_ignored", R"({"video_url": "/v/a.mp4"})", ""},
    {"length_in_characters", R"({"a": "https://v.pinimg.com/ééé.mp4", "b": "https://v.pinimg.com/abcd.mp4"})",
     "https://v.pinimg.com/abcd.mp4"},
};

class VideoWalk : public testing::TestWithParam<VideoWalkCase> {};

TEST_P(VideoWalk, PicksPreferredCandidate) {
  Parsed const doc(GetParam().json);
  EXPECT_EQ(pinterest_find_direct_video_in_json(doc.root), GetParam().video);
}

INSTANTIATE_TEST_SUITE_P(Table, VideoWalk, testing::ValuesIn(VIDEO_WALK_CASES),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace plumora::pinterest
