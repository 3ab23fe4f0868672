// The shared conversions must give the forms that Python gave, since stored
// files and clients hold values made by them.
#include "common/values.h"
#include "common/failure.h"

#include <gtest/gtest.h>

namespace plumora {

namespace {

Json parsed(std::string_view text) { return *parse_json(text); }

TEST(AsText, GivesPythonsTextForms) {
  struct Case {
    char const* json;
    char const* text;
  };
  Case const cases[] = {
      {R"("abc")", "abc"},
      {R"("  spaced  ")", "  spaced  "},
      {"12", "12"},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"12.5", "12.5"},
      {"12.0", "12.0"},
      {"0.1", "0.1"},
      {"1e16", "1e+16"},
      {"1e15", "1000000000000000.0"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"-2.5e-7", "-2.5e-07"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"true", "True"},
      {"false", "False"},
      {"null", "None"},
      {"[1,\"a\"]", "[1,\"a\"]"},
  };
  for (auto const& c : cases) EXPECT_EQ(as_text(parsed(c.json)), c.text) << c.json;
}

TEST(AsWhole, CutsNumbersAndReadsSignedDecimalTexts) {
  struct Case {
    char const* json;
    std::int64_t whole;
  };
  Case const cases[] = {
      {"12", 12},
      {"12.7", 12},
      {"-12.7", -12},
      {"true", 1},
      {R"("12")", 12},
      {R"("-3")", -3},
      {R"("+4")", 4},
      {R"(" 42 ")", 42},
      {R"("\t7\n")", 7},
      {R"("007")", 7},
      {"\"\u00a05\u3000\"", 5},
      {R"("-9223372036854775808")", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
  };
  for (auto const& c : cases) EXPECT_EQ(as_whole(parsed(c.json)), c.whole) << c.json;
}

TEST(AsWhole, RaisesOnFractionsLettersAndContainers) {
  char const* const bad[] = {R"("12.5")",
                             R"("abc")",
                             R"("1 2")",
                             R"("")",
                             R"("+")",
                             R"("--1")",
                             R"("0x10")",
                             R"("1e3")",
                             "[1]",
                             "{\"a\":1}",
                             "null",
                             R"("9223372036854775808")",
                             "18446744073709551615",
                             "1e300"};
  for (auto const* json : bad) EXPECT_THROW((void)as_whole(parsed(json)), Failure) << json;
}

TEST(AsReal, ReadsNumbersAndNumericTexts) {
  EXPECT_DOUBLE_EQ(as_real(parsed("3")), 3.0);
  EXPECT_DOUBLE_EQ(as_real(parsed("2.5")), 2.5);
  EXPECT_DOUBLE_EQ(as_real(parsed(R"(" 2.5 ")")), 2.5);
  EXPECT_DOUBLE_EQ(as_real(parsed(R"("+1e3")")), 1000.0);
  EXPECT_DOUBLE_EQ(as_real(parsed(R"("-0.5")")), -0.5);
  EXPECT_DOUBLE_EQ(as_real(parsed("false")), 0.0);
  for (auto const* json : {R"("abc")", R"("")", R"("1,5")", R"("+-1")", R"x("nan(1)")x", "[]", "null"}) {
    EXPECT_THROW((void)as_real(parsed(json)), Failure) << json;
  }
}

TEST(IsAbsent, MissingNullFalseZeroAndEmptiesAreAbsent) {
  EXPECT_TRUE(is_absent(nullptr));
  for (auto const* json : {"null", "false", "0", "0.0", "-0.0", R"("")", "[]", "{}"}) {
    EXPECT_TRUE(is_absent(parsed(json))) << json;
  }
  for (auto const* json : {"true", "1", "-1", "0.5", R"("0")", R"("false")", R"(" ")", "[0]", R"({"a":null})"}) {
    EXPECT_FALSE(is_absent(parsed(json))) << json;
    EXPECT_TRUE(is_true(parsed(json))) << json;
  }
}

TEST(MemberDefaults, AbsentMembersTakeTheFallback) {
  Json const row = parsed(R"({"title": "", "width": 0, "name": 5, "count": "7"})");
  EXPECT_EQ(text_or(row, "title", "Publicação"), "Publicação");
  EXPECT_EQ(text_or(row, "missing", "x"), "x");
  EXPECT_EQ(text_or(row, "name", "x"), "5");
  EXPECT_EQ(whole_or(row, "width", 1), 1);
  EXPECT_EQ(whole_or(row, "count", 1), 7);
  EXPECT_EQ(text_or(parsed("[1]"), "title", "fallback"), "fallback");
  EXPECT_EQ(member(parsed("[1]"), "title"), nullptr);
}

}  // namespace

}  // namespace plumora
