#include "common/json.h"

#include <gtest/gtest.h>

namespace plumora {

namespace {

TEST(ParseJson, RefusesWhatDoesNotParse) {
  for (auto const* text : {"", "{", "[1,]", "{'a':1}", "NaN", "[\"\xff\"]", "1 2"}) {
    EXPECT_FALSE(parse_json(text)) << text;
  }
}

TEST(ParseJson, BoundsNesting) {
  std::string const deep_ok = std::string(MAX_JSON_DEPTH - 1, '[') + std::string(MAX_JSON_DEPTH - 1, ']');
  std::string const too_deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_TRUE(parse_json(deep_ok));
  EXPECT_FALSE(parse_json(too_deep));
}

TEST(ParseJson, BoundsNestingOfObjectsAndArraysAlikeButNotBracketsInTexts) {
  std::string at_bound;
  for (int i = 0; i < MAX_JSON_DEPTH; ++i) at_bound += i % 2 == 0 ? R"({"a":)" : "[";
  std::string closing;
  for (int i = MAX_JSON_DEPTH - 1; i >= 0; --i) closing += i % 2 == 0 ? "}" : "]";
  EXPECT_TRUE(parse_json(at_bound + "1" + closing));
  EXPECT_FALSE(parse_json("[" + at_bound + "1" + closing + "]"));
  EXPECT_TRUE(parse_json(R"(["[[[[{{{{\"[["])", 2));
  EXPECT_FALSE(parse_json("[[[]]]", 2));
  EXPECT_TRUE(parse_json("[[]]", 2));
}

TEST(ParseJson, KeepsMemberOrderAndTakesTheLastOfDuplicateNames) {
  auto const value = parse_json(R"({"z":1,"a":2,"z":3})");
  ASSERT_TRUE(value);
  EXPECT_EQ(dump_json(*value), R"({"z":3,"a":2})");

  // Past the size where names are looked up by an index rather than a scan.
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"n" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("n3":"again","n39":"last","n0":{"n0":[]}})";
  auto const large = parse_json(text);
  ASSERT_TRUE(large);
  ASSERT_EQ(large->size(), 40u);
  EXPECT_EQ(large->begin().key(), "n0");
  EXPECT_EQ(large->at("n0"), Json::parse(R"({"n0":[]})"));
  EXPECT_EQ(large->at("n3"), "again");
  EXPECT_EQ(std::prev(large->end()).key(), "n39");
  EXPECT_EQ(large->at("n39"), "last");
}

TEST(ParseJson, ReadsEveryKindOfValueAsNlohmannDoes) {
  for (auto const* text : {R"([null,true,false,0,-7,18446744073709551615,1.5e300,-0.0,"a\u00e9\n",{},[],{"":{"":[]}}])",
                           "  \"texto solto\" ", "12", R"({"a":[{"b":[{"c":null}]}],"d":"é✓"})"}) {
    auto const value = parse_json(text);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(dump_json(*value), dump_json(Json::parse(text))) << text;
  }
}

// A large array is split at its elements, which are read apart: the result
// must be parse_json's for well-formed and malformed texts alike.
TEST(JsonArrayElements, ReadApartAgreeWithParseJson) {
  std::string many;
  for (int i = 0; i < 1500; ++i) {
    many += i == 0 ? "" : ",";
    many += R"({"t":"a, [b] {c} \"d\" \\","n":)" + std::to_string(i) + R"(,"l":[1,{"x":[]}]})";
  }
  std::string const deep = std::string(MAX_JSON_DEPTH - 1, '[') + std::string(MAX_JSON_DEPTH - 1, ']');
  std::string const too_deep = std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']');
  for (std::string const& text : std::vector<std::string>{
           " [" + many + "] ",
           "[" + many + ",7,\"x\",null,[]]",
           "[" + many + "," + deep + "]",
           "[" + many + "," + too_deep + "]",
           "[" + many + ",]",
           "[" + many + ",,1]",
           "[" + many + " 1]",
           "[" + many + "] x",
           "[" + many + ",\"open]",
           "[" + many + ",{\"a\":1]",
           "[" + many + ",\"\xff\"]",
           "[" + many + "}",
           "[1}2]",
           "[1,{}}",
           "[" + many,
           "[]",
           " [ ] ",
           "{\"a\":[" + many + "]}",
           "7",
       }) {
    auto const one = parse_json(text);
    std::optional<Json> apart;
    if (auto const elements = json_array_elements(text)) {
      apart = Json::array();
      for (std::string_view const element : *elements) {
        auto value = parse_json(element, MAX_JSON_DEPTH - 1);
        if (!value) {
          apart.reset();
          break;
        }
        apart->push_back(std::move(*value));
      }
    }
    ASSERT_EQ(one && one->is_array(), apart.has_value())
        << text.substr(0, 40) << "…" << text.substr(text.size() - std::min<size_t>(text.size(), 40));
    if (apart) {
      EXPECT_EQ(dump_json(*one), dump_json(*apart));
    }
  }
}

TEST(DumpJson, WritesNonAsciiAsItIs) {
  EXPECT_EQ(dump_json(Json("Publicação \"x\"\n")), "\"Publicação \\\"x\\\"\\n\"");
  EXPECT_EQ(dump_json(Json("\x01")), "\"\\u0001\"");
}

}  // namespace

}  // namespace plumora
