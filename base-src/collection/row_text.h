#pragma once
// A stored row's text in the data file, and the check that a text read from
// the file is exactly that text, so that start-up keeps it without parsing.
#include "common/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace plumora::collection {

// The row's text as an element of the data file: two-space indent from the
// first level, ": " after names, members in order, non-ASCII as it is, only
// what JSON requires escaped, real numbers in Python's repr.
[[nodiscard]] std::string row_text(Json const& row, std::string_view line_break);

// The members of a row that the store reads without parsing its text.
inline constexpr std::string_view ROW_FIELDS[] = {"platform",    "post_id",     "id", "media_url",
                                                  "slide_index", "captured_at", "key"};

// When `text` is an object exactly as row_text writes it, nesting at most
// `max_depth` levels and naming no member twice, an object of its members
// that ROW_FIELDS names; nothing otherwise, also for texts that are no JSON
// or not well-formed UTF-8.
[[nodiscard]] std::optional<Json> row_text_fields(std::string_view text, std::string_view line_break, int max_depth);

}  // namespace plumora::collection
