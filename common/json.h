#pragma once
// One JSON type for the whole program: member order is kept as first set,
// which the data file, the records and the replies rely on.
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace plumora {

using Json = nlohmann::ordered_json;

// Nesting beyond this is refused by every parse of outside text, so that no
// later recursive walk or dump can run out of stack.
inline constexpr int MAX_JSON_DEPTH = 256;

// Parses `text` as one JSON document; nothing when it does not parse or nests
// deeper than `max_depth`.
[[nodiscard]] std::optional<Json> parse_json(std::string_view text, int max_depth = MAX_JSON_DEPTH);

// The same as parse_json; the elements of a large top-level array are read on
// several threads, for the data file of a large collection.
[[nodiscard]] std::optional<Json> parse_json_parallel(std::string_view text, int max_depth = MAX_JSON_DEPTH);

// Compact or indented text of `value` with non-ASCII written as it is; invalid
// UTF-8 inside texts is replaced rather than thrown on.
[[nodiscard]] std::string dump_json(Json const& value, int indent = -1);

}  // namespace plumora
