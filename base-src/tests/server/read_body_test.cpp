#include "server/frame.h"

#include <gtest/gtest.h>

namespace plumora::server {

namespace {

TEST(ReadBody, ParsesOnlyJsonContentTypes) {
  struct Case {
    char const* content_type;
    bool parsed;
  };
  Case const cases[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"Application/JSON", true},
      {" application/json ;x=y", true},
      {"application/ld+json", true},
      {"application/vnd.api+json", true},
      {"text/plain", false},
      {"text/json", false},
      {"application/x-www-form-urlencoded", false},
      {"application/jsonp", false},
      {"", false},
      {"multipart/form-data; boundary=x", false},
  };
  for (auto const& c : cases) {
    Json const body = read_body(c.content_type, R"({"a":1})");
    EXPECT_EQ(body.contains("a"), c.parsed) << c.content_type;
    EXPECT_TRUE(body.is_object()) << c.content_type;
  }
}

TEST(ReadBody, AbsentOrBrokenBodiesAreAnEmptyObject) {
  for (auto const* text : {"", "null", "false", "0", "0.0", "\"\"", "[]", "{}", "{", "not json", "[\"\xff\"]", "NaN"}) {
    EXPECT_EQ(read_body("application/json", text), Json::object()) << text;
  }
  std::string const deep = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_EQ(read_body("application/json", deep), Json::object());
}

TEST(ReadBody, OtherValuesAreKeptForTheHandlerToRefuse) {
  EXPECT_EQ(read_body("application/json", "true"), Json(true));
  EXPECT_EQ(read_body("application/json", "\"text\""), Json("text"));
  EXPECT_EQ(read_body("application/json", "[1]"), Json::array({1}));
  EXPECT_EQ(read_body("application/json", " 7 "), Json(7));
  // Python's json.loads of request bytes skips a byte-order mark; so do we.
  EXPECT_EQ(read_body("application/json", "\xEF\xBB\xBF{\"a\":1}"), Json({{"a", 1}}));
}

}  // namespace

}  // namespace plumora::server
