#include "common/json.h"

#include <gtest/gtest.h>

namespace plumora::common {

namespace {

TEST(ParseJson, RefusesWhatDoesNotParse) {
  for (auto const* text : {"", "{", "[1,]", "{'a':1}", "NaN", "[\"\xff\"]", "1 2"}) {
    EXPECT_FALSE(parse_json(text)) << text;
  }
}

TEST(ParseJson, BoundsNesting) {
  // One level below the bound; the next test covers the bound itself.
  std::string const deep_ok = std::string(MAX_JSON_DEPTH - 1, '[') + std::string(MAX_JSON_DEPTH - 1, ']');
  std::string const too_deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_TRUE(parse_json(deep_ok));
  EXPECT_FALSE(parse_json(too_deep));
}

TEST(ParseJson, KeepsMemberOrderAndTakesTheLastOfDuplicateNames) {
  auto const value = parse_json(R"({"z":1,"a":2,"z":3})");
  ASSERT_TRUE(value);
  EXPECT_EQ(dump_json(*value), R"({"z":3,"a":2})");
}

TEST(DumpJson, WritesNonAsciiAsItIs) {
  EXPECT_EQ(dump_json(Json("Publicação \"x\"\n")), "\"Publicação \\\"x\\\"\\n\"");
  EXPECT_EQ(dump_json(Json("\x01")), "\"\\u0001\"");
}

}  // namespace

}  // namespace plumora::common
