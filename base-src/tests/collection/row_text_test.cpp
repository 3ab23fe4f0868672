#include "collection/row_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace plumora::collection {

namespace {

Json parsed(std::string_view text) { return *parse_json(text); }

// The members of `row` that ROW_FIELDS names, in the row's order.
Json named_fields(Json const& row) {
  Json fields = Json::object();
  for (auto const& [name, value] : row.items()) {
    if (std::find(std::begin(ROW_FIELDS), std::end(ROW_FIELDS), name) != std::end(ROW_FIELDS)) fields[name] = value;
  }
  return fields;
}

// A written row is kept as it is: its fields are the row's own, of the same
// kinds, and the text is what writing its parsed value gives again.
TEST(RowText, AWrittenRowReadsBackWithItsFields) {
  for (char const* const row : {
           R"({"platform":"instagram","post_id":"p1","media_url":"https://m/1.jpg?a=1&b=2","width":1080,)"
           R"("slide_index":2,"title":"Publicação nº 1 ✓ 😀","captured_at":1700000000})",
           R"({"platform":"pin\"ter\\est","post_id":"\u0001\t","id":-5,"slide_index":"3","captured_at":1.5})",
           R"({"title":"abcdefgh\"ijklmnopq\\rstuvwxyzçãé\u001fabcdefghijklmnop\nx","media_url":"abcdefg😀"})",
           R"({"post_id":7,"slide_index":0,"captured_at":-12,"key":"stored","media_url":null})",
           R"({"id":18446744073709551615,"captured_at":-9223372036854775808,"platform":true})",
           R"({"platform":{"a":[1,{}],"b":[]},"post_id":[],"id":{},"slide_index":1e+16,"captured_at":-0.0})",
           R"({"nested":{"a":[1e15,1.5e15,123456789012345.6,12.0,0.0001,1e-5,1e22],"b":{"c":[[[]]]}},"x":"\u007f"})",
           R"({})",
       }) {
    SCOPED_TRACE(row);
    Json const value = parsed(row);
    for (std::string_view const line_break : {"\n", "\r\n"}) {
      std::string const text = row_text(value, line_break);
      auto const fields = row_text_fields(text, line_break, MAX_JSON_DEPTH);
      ASSERT_TRUE(fields.has_value()) << text;
      EXPECT_EQ(*fields, named_fields(value));
      for (auto const& [name, field] : fields->items()) EXPECT_EQ(field.type(), value.at(name).type()) << name;
      EXPECT_EQ(row_text(parsed(text), line_break), text);
    }
  }
}

// Anything else, JSON or not, is refused, so that start-up parses and writes
// it anew rather than keep a text the next save would not write.
TEST(RowText, AnyOtherTextIsRefused) {
  std::string const deep = std::string(R"({"a": )") + "[[[[[[]]]]]]" + "}";
  std::string const nested_duplicate = "{\n    \"a\": {\n      \"b\": 1,\n      \"b\": 2\n    }\n  }";
  struct Case {
    char const* name;
    std::string text;
  };
  Case const cases[] = {
      {"compact", R"({"a":1})"},
      {"space before the line break", "{\n    \"a\": 1 \n  }"},
      {"tab indent", "{\n\t\"a\": 1\n  }"},
      {"three-space indent", "{\n   \"a\": 1\n  }"},
      {"closing brace indented too deep", "{\n    \"a\": 1\n    }"},
      {"other line break", "{\r\n    \"a\": 1\r\n  }"},
      {"no space after the colon", "{\n    \"a\":1\n  }"},
      {"escaped slash", "{\n    \"a\": \"\\/\"\n  }"},
      {"escaped non-ASCII", "{\n    \"a\": \"\\u00e9\"\n  }"},
      {"escaped letter", "{\n    \"a\": \"\\u0041\"\n  }"},
      {"long form of a short escape", "{\n    \"a\": \"\\u000a\"\n  }"},
      {"capital hex digits", "{\n    \"a\": \"\\u001F\"\n  }"},
      {"unknown escape", "{\n    \"a\": \"\\x\"\n  }"},
      {"control character as it is", "{\n    \"a\": \"\x01\"\n  }"},
      {"control character after a long run", "{\n    \"a\": \"abcdefghijklmnop\x1f\"\n  }"},
      {"invalid UTF-8", "{\n    \"a\": \"abcdefghijklmnop\xff\"\n  }"},
      {"UTF-8 cut short", "{\n    \"a\": \"\xc3\"\n  }"},
      {"UTF-8 overlong", "{\n    \"a\": \"\xc0\xaf\"\n  }"},
      {"UTF-8 surrogate", "{\n    \"a\": \"\xed\xa0\x80\"\n  }"},
      {"unclosed text", "{\n    \"a\": \"x\n  }"},
      {"capital exponent", "{\n    \"a\": 1E5\n  }"},
      {"exponent Python writes positionally", "{\n    \"a\": 1e5\n  }"},
      {"trailing zero", "{\n    \"a\": 1.50\n  }"},
      {"negative zero as a whole number", "{\n    \"a\": -0\n  }"},
      {"leading zero", "{\n    \"a\": 01\n  }"},
      {"beyond 64 bits", "{\n    \"a\": 18446744073709551616\n  }"},
      {"below 64 bits", "{\n    \"a\": -9223372036854775809\n  }"},
      {"out of range", "{\n    \"a\": 1e400\n  }"},
      {"bare minus", "{\n    \"a\": -\n  }"},
      {"misspelt word", "{\n    \"a\": nul\n  }"},
      {"name given twice", "{\n    \"a\": 1,\n    \"a\": 2\n  }"},
      {"name given twice inside", nested_duplicate},
      {"trailing comma", "{\n    \"a\": 1,\n  }"},
      {"text after the row", "{\n    \"a\": 1\n  }x"},
      {"unclosed row", "{\n    \"a\": 1\n"},
      {"empty", ""},
      {"array", "[\n    1\n  ]"},
      {"text", "\"x\""},
      {"number", "1"},
  };
  for (auto const& c : cases) {
    EXPECT_FALSE(row_text_fields(c.text, "\n", MAX_JSON_DEPTH).has_value()) << c.name;
  }
  // Nesting: the row and six arrays inside it.
  std::string const seven = row_text(parsed(deep), "\n");
  EXPECT_TRUE(row_text_fields(seven, "\n", 7).has_value());
  EXPECT_FALSE(row_text_fields(seven, "\n", 6).has_value());
}

}  // namespace

}  // namespace plumora::collection
