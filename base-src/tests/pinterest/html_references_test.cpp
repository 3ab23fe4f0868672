#include "pinterest/html_references.h"

#include <gtest/gtest.h>

namespace plumora::pinterest {

namespace {

struct Case {
  char const* name;
  char const* text;
  char const* decoded;  // what Python's html.unescape gives
};

Case const CASES[] = {
    {"no_reference", "sem referências", "sem referências"},
    {"named_with_and_without_semicolon", "caf&eacute; &amp; ch&aacutea", "café & cháa"},
    {"double_escape_decodes_once", "&amp;amp;", "&amp;"},
    {"longest_prefix_of_unknown_name", "&ampxyz;", "&xyz;"},
    {"prefix_without_semicolon", "&notit;", "\u00ACit;"},
    {"full_name_beats_prefix", "&notin;", "\u2209"},
    {"decimal_and_hexadecimal", "&#233;&#xE9;&#XE9", "ééé"},
    {"null_becomes_replacement", "&#0;", "\uFFFD"},
    {"windows_1252_fixup", "&#128;", "\u20AC"},
    {"c1_control_kept_by_fixup", "&#x81;", "\u0081"},
    {"surrogate_becomes_replacement", "&#xD800;", "\uFFFD"},
    {"beyond_unicode_becomes_replacement", "&#1114112;", "\uFFFD"},
    {"huge_number_becomes_replacement", "&#99999999999999999999;", "\uFFFD"},
    {"invalid_code_point_dropped", "&#1;", ""},
    {"noncharacter_dropped", "&#xfffe;", ""},
    {"vertical_tab_dropped", "&#11;", ""},
    {"form_feed_kept", "&#12;", "\f"},
    {"carriage_return_fixup", "&#x0d;", "\r"},
    {"astral_code_point", "&#x1F600;", "\U0001F600"},
    {"hash_without_digits", "&#;", "&#;"},
    {"hex_without_digits", "&#x;", "&#x;"},
    {"empty_name", "&;", "&;"},
    {"space_after_ampersand", "& amp;", "& amp;"},
    {"legacy_capital_name", "&AMP", "&"},
    {"names_are_case_sensitive", "&Amp;", "&Amp;"},
    {"adjacent_legacy_names", "&lt&gt", "<>"},
    {"longest_name", "&CounterClockwiseContourIntegral;", "\u2233"},
    {"name_beyond_32_characters_kept", "&CounterClockwiseContourIntegralX;", "&CounterClockwiseContourIntegralX;"},
    {"non_ascii_name_kept", "&éacute;", "&éacute;"},
    {"non_ascii_after_prefix_kept", "&aé;", "&aé;"},
    {"digits_end_numeric_reference", "&#65abc", "Aabc"},
    {"legacy_name_before_digits", "&copy2024", "©2024"},
    {"unknown_name_kept", "&xyz", "&xyz"},
    {"repeated_ampersands", "&&amp;", "&&"},
    {"numeric_ampersand_not_decoded_again", "&#38;amp;", "&amp;"},
};

class HtmlReferences : public testing::TestWithParam<Case> {};

TEST_P(HtmlReferences, DecodesAsPythonDoes) { EXPECT_EQ(decode_html_references(GetParam().text), GetParam().decoded); }

INSTANTIATE_TEST_SUITE_P(Table, HtmlReferences, testing::ValuesIn(CASES),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace plumora::pinterest
