#include "social/analysis.h"

#include "common/failure.h"
#include "tasks/progress.h"
#include "tests/support/fake_extractor.h"

#include <gtest/gtest.h>

namespace plumora::social {

namespace {

Json record(char const* text) { return Json::parse(text); }

// Only the members named in `expected` are compared.
void expect_fields(Json const& summary, Json const& expected) {
  for (auto const& [name, value] : expected.items()) {
    EXPECT_EQ(summary.at(name), value) << "field " << name << " of " << summary.dump();
  }
}

struct SummaryCase {
  char const* name;
  char const* metadata;
  char const* expected;
};

class SummarizeFormats : public testing::TestWithParam<SummaryCase> {};

TEST_P(SummarizeFormats, FillsTheSummary) {
  expect_fields(summarize_formats(record(GetParam().metadata)), record(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Records, SummarizeFormats,
    testing::Values(
        SummaryCase{"nothing_at_all", "{}",
                    R"({"media_type":"image","thumbnail":"","width":0,"height":0,"duration":null,"filesize":0,
                        "quality":"Melhor disponível","available_heights":[],"has_separate_audio":false,
                        "title":"Mídia","author":"","post_id":"media","webpage_url":""})"},
        SummaryCase{"duration_without_video_formats",
                    R"({"duration":12.5,"formats":[{"url":"u","vcodec":"none","acodec":"mp4a","filesize":5000}]})",
                    R"({"media_type":"video","duration":12.5,"quality":"Melhor disponível","filesize":0,
                        "has_separate_audio":true,"available_heights":[]})"},
        SummaryCase{"zero_duration_is_an_image", R"({"duration":0})", R"({"media_type":"image","duration":0})"},
        SummaryCase{"null_duration_is_an_image", R"({"duration":null})", R"({"media_type":"image","duration":null})"},
        SummaryCase{"text_duration_passes_unchanged", R"({"duration":"7"})",
                    R"({"media_type":"video","duration":"7"})"},
        SummaryCase{"heights_distinct_positive_highest_first",
                    R"({"formats":[{"url":"u","vcodec":"v","height":720},{"url":"u","vcodec":"v","height":2160},
                                   {"url":"u","vcodec":"v","height":1080},{"url":"u","vcodec":"v","height":1440},
                                   {"url":"u","vcodec":"v","height":1080},{"url":"u","vcodec":"v","height":0}]})",
                    R"({"available_heights":[2160,1440,1080,720],"height":2160,"quality":"2160p",
                        "media_type":"video"})"},
        SummaryCase{"only_the_twelve_highest_heights",
                    R"({"formats":[{"url":"u","vcodec":"v","height":100},{"url":"u","vcodec":"v","height":200},
                      {"url":"u","vcodec":"v","height":300},{"url":"u","vcodec":"v","height":400},
                      {"url":"u","vcodec":"v","height":500},{"url":"u","vcodec":"v","height":600},
                      {"url":"u","vcodec":"v","height":700},{"url":"u","vcodec":"v","height":800},
                      {"url":"u","vcodec":"v","height":900},{"url":"u","vcodec":"v","height":1000},
                      {"url":"u","vcodec":"v","height":1100},{"url":"u","vcodec":"v","height":1200},
                      {"url":"u","vcodec":"v","height":1300},{"url":"u","vcodec":"v","height":1400},
                      {"url":"u","vcodec":"v","height":1500}]})",
                    R"({"available_heights":[1500,1400,1300,1200,1100,1000,900,800,700,600,500,400]})"},
        SummaryCase{"bit_rate_breaks_a_dimension_tie",
                    R"({"formats":[{"url":"u","vcodec":"v","height":1080,"width":1920,"tbr":4000,"filesize":111},
                                   {"url":"u","vcodec":"v","height":1080,"width":1920,"tbr":2500,"filesize":222},
                                   {"url":"u","vcodec":"v","height":1080,"width":1920,"tbr":4000.5,"filesize":333}]})",
                    R"({"filesize":333})"},
        SummaryCase{"height_outranks_everything_else",
                    R"({"formats":[{"url":"u","vcodec":"v","height":720,"width":4000,"tbr":9000,"filesize":1},
                                   {"url":"u","vcodec":"v","height":1080,"width":1920,"filesize":2}]})",
                    R"({"filesize":2,"width":1920,"height":1080})"},
        SummaryCase{"width_breaks_a_height_tie",
                    R"({"formats":[{"url":"u","vcodec":"v","height":1080,"width":1440,"tbr":9000},
                                   {"url":"u","vcodec":"v","height":1080,"width":1920,"tbr":1}]})",
                    R"({"width":1920})"},
        SummaryCase{"size_then_approximate_size_ranks_last",
                    R"({"formats":[{"url":"u","vcodec":"v","height":480,"filesize":10},
                                   {"url":"u","vcodec":"v","height":480,"filesize_approx":30},
                                   {"url":"u","vcodec":"v","height":480,"filesize":20,"filesize_approx":99}]})",
                    R"({"filesize":30})"},
        // Equal keys: a text "0" height ranks as 0 like a missing one, but
        // shows in the summary, so the winner is visible.
        SummaryCase{"earlier_of_equal_keys_wins",
                    R"({"height":480,"formats":[{"url":"u","vcodec":"v","height":"0"},{"url":"u","vcodec":"v"}]})",
                    R"({"quality":"0p","height":0})"},
        SummaryCase{"earlier_of_equal_keys_wins_reversed",
                    R"({"height":480,"formats":[{"url":"u","vcodec":"v"},{"url":"u","vcodec":"v","height":"0"}]})",
                    R"({"quality":"Melhor disponível","height":480})"},
        SummaryCase{"best_without_height_falls_back_to_top_level",
                    R"({"height":360,"width":10,"formats":[{"url":"u","vcodec":"avc1","width":640}]})",
                    R"({"quality":"Melhor disponível","height":360,"width":640})"},
        SummaryCase{"top_level_dimensions_without_video_formats",
                    R"({"height":"1280","width":720.9,"formats":[{"url":"u","vcodec":"none","acodec":"opus"}]})",
                    R"({"height":1280,"width":720,"quality":"Melhor disponível","filesize":0,"media_type":"image"})"},
        SummaryCase{"numbers_in_texts_and_fractions_convert",
                    R"({"formats":[{"url":"u","vcodec":"v","height":"720","width":1279.9,"tbr":"1500.5",
                                    "filesize":"123456"}]})",
                    R"({"height":720,"width":1279,"quality":"720p","filesize":123456,"available_heights":[720]})"},
        SummaryCase{"format_classes",
                    R"({"formats":[1,"text",null,[],{"vcodec":"avc1","height":2160},{"url":"u","height":1440},
                                   {"url":"u","vcodec":null,"acodec":"mp4a","height":1200},
                                   {"url":"","vcodec":"avc1","height":1100},
                                   {"url":"u","vcodec":"","height":240},{"url":"u","vcodec":"none","acodec":"none"}]})",
                    R"({"available_heights":[240],"height":240,"has_separate_audio":true,"media_type":"video"})"},
        // A direct file link: the generic extractor names no codec, only the container.
        SummaryCase{"codecless_video_container_is_a_video",
                    R"({"formats":[{"url":"u","ext":"jpg","height":900},{"url":"u","ext":"mov","height":720},
                                   {"url":"u","ext":"webm","vcodec":"none","height":1080},
                                   {"url":"u","ext":"mkv","acodec":"opus","height":1440},{"url":"u","ext":"m4v"}]})",
                    R"({"media_type":"video","available_heights":[720],"height":720,"quality":"720p",
                        "has_separate_audio":true})"},
        SummaryCase{"codecless_direct_mp4", R"({"formats":[{"url":"u","ext":"mp4","vcodec":null}]})",
                    R"({"media_type":"video","quality":"Melhor disponível"})"},
        SummaryCase{"audio_codec_beside_a_video_codec_is_no_separate_audio",
                    R"({"formats":[{"url":"u","vcodec":"avc1","acodec":"mp4a","height":360}]})",
                    R"({"has_separate_audio":false})"},
        SummaryCase{"non_list_formats_mean_none", R"({"formats":{"url":"u","vcodec":"v"}})",
                    R"({"media_type":"image","available_heights":[]})"},
        SummaryCase{"text_fields_and_their_fallbacks",
                    R"({"fulltitle":"Full","channel":"Canal","creator":"Criador","id":12345,
                        "webpage_url":"https://example.com/v","thumbnail":"https://example.com/t.jpg"})",
                    R"({"title":"Full","author":"Canal","post_id":"12345","webpage_url":"https://example.com/v",
                        "thumbnail":"https://example.com/t.jpg"})"},
        SummaryCase{"title_passes_unconverted_author_as_text",
                    R"({"title":2024,"fulltitle":"Full","uploader":42,"channel":"Canal","id":"abc"})",
                    R"({"title":2024,"author":"42","post_id":"abc"})"},
        SummaryCase{"absent_texts_take_the_next", R"({"title":"","uploader":null,"creator":"Criador","id":0})",
                    R"({"title":"Mídia","author":"Criador","post_id":"media"})"}),
    [](testing::TestParamInfo<SummaryCase> const& info) { return std::string(info.param.name); });

TEST(SummarizeFormats, FieldsComeInTheirOrder) {
  Json const summary = summarize_formats(Json::object());
  std::vector<std::string> names;
  for (auto const& [name, value] : summary.items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"media_type", "thumbnail", "width", "height", "duration", "filesize",
                                             "quality", "available_heights", "has_separate_audio", "title", "author",
                                             "post_id", "webpage_url"}));
}

struct BadNumberCase {
  char const* name;
  char const* metadata;
};

class UnconvertibleNumber : public testing::TestWithParam<BadNumberCase> {};

TEST_P(UnconvertibleNumber, FailsTheSummary) {
  EXPECT_THROW((void)summarize_formats(record(GetParam().metadata)), Failure);
}

INSTANTIATE_TEST_SUITE_P(
    Records, UnconvertibleNumber,
    testing::Values(BadNumberCase{"video_height_text", R"({"formats":[{"url":"u","vcodec":"v","height":"alto"}]})"},
                    BadNumberCase{"video_width_text", R"({"formats":[{"url":"u","vcodec":"v","width":"1920px"}]})"},
                    BadNumberCase{"video_bit_rate_text", R"({"formats":[{"url":"u","vcodec":"v","tbr":"rápido"}]})"},
                    BadNumberCase{"video_size_text", R"({"formats":[{"url":"u","vcodec":"v","filesize":"1 MB"}]})"},
                    BadNumberCase{"best_size_not_whole", R"({"formats":[{"url":"u","vcodec":"v","filesize":"12.5"}]})"},
                    BadNumberCase{"top_level_height_text", R"({"height":"alto"})"},
                    BadNumberCase{"video_height_list", R"({"formats":[{"url":"u","vcodec":"v","height":[1]}]})"}),
    [](testing::TestParamInfo<BadNumberCase> const& info) { return std::string(info.param.name); });

TEST(UnconvertibleNumber, NamesTheValue) {
  try {
    (void)summarize_formats(record(R"({"formats":[{"url":"u","vcodec":"v","height":"alto"}]})"));
    FAIL() << "no failure";
  } catch (Failure const& failure) {
    EXPECT_STREQ(failure.what(), "invalid literal for int() with base 10: 'alto'");
  }
}

TEST(UnconvertibleNumber, OutsideVideoFormatsIsNeverRead) {
  Json const summary =
      summarize_formats(record(R"({"formats":[{"url":"u","vcodec":"none","acodec":"mp4a","height":"alto","tbr":"x"},
                            {"vcodec":"avc1","height":"alto"},{"url":"u","vcodec":"avc1","height":480}]})"));
  EXPECT_EQ(summary["available_heights"], Json::array({480}));
}

// The probe: options, the single-entry rule and its failures.
TEST(ProbeSocialMedia, AsksForMetadataOnlyWithTheAnalysisSettings) {
  FakeExtractor extractor;
  tasks::Progress progress;
  extractor.info = {{"id", "x"}};
  EXPECT_EQ(probe_social_media(extractor, "https://youtu.be/x", progress), extractor.info);
  auto const call = extractor.only_call();
  EXPECT_EQ(call.operation, "extract_info");
  EXPECT_EQ(call.url, "https://youtu.be/x");
  EXPECT_EQ(call.options, record(R"({"quiet":true,"no_warnings":true,"skip_download":true,"noplaylist":true,
                                     "socket_timeout":30,"retries":5,"extract_flat":false})"));
}

struct EntriesCase {
  char const* name;
  char const* metadata;
  char const* result;
};

class SingleEntryRule : public testing::TestWithParam<EntriesCase> {};

TEST_P(SingleEntryRule, PicksTheResult) {
  FakeExtractor extractor;
  tasks::Progress progress;
  extractor.info = record(GetParam().metadata);
  EXPECT_EQ(probe_social_media(extractor, "https://youtu.be/x", progress), record(GetParam().result));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SingleEntryRule,
    testing::Values(EntriesCase{"one_record", R"({"id":"list","entries":[{"id":"a"}]})", R"({"id":"a"})"},
                    EntriesCase{"one_record_among_others", R"({"id":"list","entries":[null,"b",{"id":"a"},3]})",
                                R"({"id":"a"})"},
                    EntriesCase{"two_records", R"({"id":"list","entries":[{"id":"a"},{"id":"b"}]})",
                                R"({"id":"list","entries":[{"id":"a"},{"id":"b"}]})"},
                    EntriesCase{"no_records", R"({"id":"list","entries":["a"]})", R"({"id":"list","entries":["a"]})"},
                    EntriesCase{"empty_list", R"({"id":"list","entries":[]})", R"({"id":"list","entries":[]})"}),
    [](testing::TestParamInfo<EntriesCase> const& info) { return std::string(info.param.name); });

TEST(SingleEntryRule, ListOfSeveralSummarisesAsAnImage) {
  FakeExtractor extractor;
  tasks::Progress progress;
  extractor.info = record(R"({"id":"list","entries":[{"id":"a","duration":3},{"id":"b","duration":4}]})");
  expect_fields(summarize_formats(probe_social_media(extractor, "https://youtu.be/x", progress)),
                record(R"({"media_type":"image","quality":"Melhor disponível","filesize":0,"available_heights":[],
                           "post_id":"list"})"));
}

class NotARecord : public testing::TestWithParam<char const*> {};

TEST_P(NotARecord, FailsWithTheMetadataMessage) {
  FakeExtractor extractor;
  tasks::Progress progress;
  extractor.info = record(GetParam());
  try {
    (void)probe_social_media(extractor, "https://youtu.be/x", progress);
    FAIL() << "no failure";
  } catch (Failure const& failure) {
    EXPECT_STREQ(failure.what(), "A plataforma não retornou metadados válidos.");
  }
}

INSTANTIATE_TEST_SUITE_P(Results, NotARecord, testing::Values("null", "[]", "[{\"id\":\"a\"}]", "\"text\"", "5"));

TEST(ProbeSocialMedia, PassesTheExtractorsTextUp) {
  FakeExtractor extractor;
  tasks::Progress progress;
  extractor.failure = platform::ExtractorFailure("ERROR: Unsupported URL: https://youtu.be/x", "DownloadError", "");
  try {
    (void)probe_social_media(extractor, "https://youtu.be/x", progress);
    FAIL() << "no failure";
  } catch (Failure const& failure) {
    EXPECT_STREQ(failure.what(), "ERROR: Unsupported URL: https://youtu.be/x");
  }
}

}  // namespace

}  // namespace plumora::social
