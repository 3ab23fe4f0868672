#include "common/text.h"

#include <gtest/gtest.h>

namespace plumora {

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
      {"A\xff"
       "B",
       "a\xff"
       "b"},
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

TEST(Utf8, SequenceLengthsAndMaximalIllFormedParts) {
  struct Case {
    std::string_view text;
    int length;  // negated: the ill-formed part read as one U+FFFD
  };
  Case const cases[] = {
      {"a", 1},
      {"\u00e7", 2},
      {"\u2713", 3},
      {"\U0001F600", 4},
      {"\xe2\x9c", -2},
      {"\xf0\x9f\x98", -3},
      {"\xed\xa0\x80", -1},
      {"\xc0\xaf", -1},
      {"\xf4\x90\x80\x80", -1},
      {"\xe2"
       "a",
       -1},
  };
  for (auto const& c : cases) EXPECT_EQ(utf8_sequence_at(c.text, 0), c.length) << testing::PrintToString(c.text);
  size_t start = 0;
  EXPECT_EQ(code_point_before("a\U0001F600", 5, start), U'\U0001F600');
  EXPECT_EQ(start, 1u);
  std::string encoded;
  for (char32_t cp : std::u32string(U"a\u00e7\u2713\U0001F600")) append_utf8(encoded, cp);
  EXPECT_EQ(encoded, "a\u00e7\u2713\U0001F600");
}

TEST(ReplaceAll, ReplacesLeftToRightWithoutSearchingReplacedText) {
  EXPECT_EQ(replace_all("a{q}b{q}", "{q}", "720"), "a720b720");
  EXPECT_EQ(replace_all("aaaa", "aa", "a"), "aa");
  EXPECT_EQ(replace_all("xx", "x", "xx"), "xxxx");
  EXPECT_EQ(replace_all("none", "q", "z"), "none");
}

TEST(Base64, DecodesUpToThePaddingAndRefusesOtherCharacters) {
  EXPECT_EQ(base64_decoded("UGluOjEyMw=="), "Pin:123");
  EXPECT_EQ(base64_decoded("UGluOjEyMzQ"), "Pin:1234") << "padding may be left out";
  EXPECT_EQ(base64_decoded("+/8="), std::string("\xfb\xff"));
  EXPECT_EQ(base64_decoded(""), "");
  EXPECT_EQ(base64_decoded("UGlu OjEy"), std::nullopt) << "no white space inside";
  EXPECT_EQ(base64_decoded("UGlu-_"), std::nullopt) << "not the URL alphabet";
}

TEST(HexText, IsTwoLowerCaseDigitsPerByte) {
  EXPECT_EQ(hex_text(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(hex_text(""), "");
}

}  // namespace

}  // namespace plumora
