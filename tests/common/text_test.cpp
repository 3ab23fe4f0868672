#include "common/text.h"

#include <gtest/gtest.h>

namespace plumora::common {

namespace {

TEST(StripSpaces, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    char const* text;
    char const* stripped;
  };
  Case const cases[] = {
      {"  https://a/b  ", "https://a/b"},
      {"\t\n\v\f\rx\r\n", "x"},
      {"\u00a0\u2003x y\u3000\u2028", "x y"},
      {"\x1c\x1d\x1e\x1fx", "x"},
      {"\u200bx", "\u200bx"},  // zero-width space is no white space in Python either
      {"   ", ""},
      {"", ""},
      {"a \u00a0 b", "a \u00a0 b"},
  };
  for (auto const& c : cases) EXPECT_EQ(strip_spaces(c.text), c.stripped) << c.text;
}

TEST(StripSpaces, KeepsInvalidBytesAsText) { EXPECT_EQ(strip_spaces(" \xff "), "\xff"); }

TEST(Lower, IsUnicodeAware) {
  struct Case {
    char const* text;
    char const* lowered;
  };
  Case const cases[] = {
      {"Pinterest", "pinterest"},
      {"INSTAGRAM", "instagram"},
      {"ÉCOLE Ção", "école ção"},
      {"ΣΟΦΙΑ", "σοφια"},
      {"ДОМ", "дом"},
      {"already lower 123", "already lower 123"},
      {"A\xff" "B", "a\xff" "b"},
      // Python's full mapping and final sigma rule.
      {"İSTANBUL", "i\u0307stanbul"},
      {"ΟΔΟΣ", "οδος"},
      {"Σ", "σ"},
      {"ΑΣ.", "ας."},
      {"ΑΣ'Β", "ασ'β"},
      {"ΑΣΑ", "ασα"},
      {"Α Σ", "α σ"},
      {"ΑΣ Β", "ας β"},
      {"ΑΣ\u0301", "ας\u0301"},
      {"ⒶΣ", "ⓐς"},
  };
  for (auto const& c : cases) EXPECT_EQ(lower(c.text), c.lowered) << c.text;
  EXPECT_EQ(ascii_lower("ÉA"), "Éa");
}

TEST(Utf8, ValidityAndCodePoints) {
  EXPECT_TRUE(is_valid_utf8("Publicação ✓ 😀"));
  EXPECT_FALSE(is_valid_utf8("\xc3"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // an encoded surrogate
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong '/'
  EXPECT_EQ(to_code_points("aç😀"), std::u32string(U"aç😀"));
  EXPECT_EQ(to_utf8(to_code_points("a\xff")), "a\uFFFD");
}

}  // namespace

}  // namespace plumora::common
