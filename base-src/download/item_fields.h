#pragma once
// Reading a stored captured item for a download. Stored rows may lack members
// or hold other types (the data file is taken as it is), so each read says
// what it accepts; a value it cannot use fails the item in hand.
#include "common/json.h"

#include <string>
#include <string_view>

namespace plumora::download {

// A text member used in a name: `fallback` when absent; raises for a
// non-text value.
[[nodiscard]] std::string name_field(Json const& item, std::string_view key, std::string_view fallback);

// A member that must be there: null counts as the empty text; raises when it
// is missing or not a text.
[[nodiscard]] std::string required_text(Json const& item, std::string_view key);

// The member unchanged, null when missing (for reply entries).
[[nodiscard]] Json stored_or_null(Json const& item, std::string_view key);

}  // namespace plumora::download
