#pragma once
// One JSON type for the whole program: member order is kept as first set,
// which the data file, the records and the replies rely on.
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace plumora {

using Json = nlohmann::ordered_json;

// Nesting beyond this is refused by every parse of outside text, so that no
// later recursive walk or dump can run out of stack.
inline constexpr int MAX_JSON_DEPTH = 256;

// Parses `text` as one JSON document; nothing when it does not parse or nests
// deeper than `max_depth`.
[[nodiscard]] std::optional<Json> parse_json(std::string_view text, int max_depth = MAX_JSON_DEPTH);

// The texts of the elements of the top-level array `text` holds, without the
// white space around them, found by one scan that follows texts and nesting
// but reads no value: each parses as parse_json with one level less would,
// so that a large array can be read on several threads. Nothing when `text`
// holds no array, nests deeper than `max_depth` or is malformed around its
// elements.
[[nodiscard]] std::optional<std::vector<std::string_view>> json_array_elements(std::string_view text,
                                                                               int max_depth = MAX_JSON_DEPTH);

// Compact or indented text of `value` with non-ASCII written as it is; invalid
// UTF-8 inside texts is replaced rather than thrown on.
[[nodiscard]] std::string dump_json(Json const& value, int indent = -1);

}  // namespace plumora
