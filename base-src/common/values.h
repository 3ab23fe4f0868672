#pragma once
// Reading members of outside JSON by the service's shared rules: what counts
// as absent, as true, and the Python-compatible text and number forms that
// stored files and clients rely on.
#include "common/json.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace plumora {

// Missing (nullptr), null, false, zero, "", [] and {} are absent.
[[nodiscard]] bool is_absent(Json const* value);
[[nodiscard]] inline bool is_absent(Json const& value) { return is_absent(&value); }

// Truth of a JSON value: everything that is not absent.
[[nodiscard]] inline bool is_true(Json const& value) { return !is_absent(&value); }

// The member `key` of `object`, or nullptr when `object` is no object or lacks it.
[[nodiscard]] Json const* member(Json const& object, std::string_view key);

// Text form: texts unchanged, numbers in decimal (12, 12.5, 1e+16), true and
// false as True and False, null as None, arrays and objects as compact JSON.
[[nodiscard]] std::string as_text(Json const& value);

// Whole number: numbers cut toward zero; texts holding an optionally signed
// decimal whole number with white space around it. Anything else raises.
[[nodiscard]] std::int64_t as_whole(Json const& value);

// Real number: numbers, or texts holding one. Anything else raises.
[[nodiscard]] double as_real(Json const& value);

// The member as text, or `fallback` when it is absent.
[[nodiscard]] std::string text_or(Json const& object, std::string_view key, std::string_view fallback);
// The member as a whole number, or `fallback` when it is absent.
[[nodiscard]] std::int64_t whole_or(Json const& object, std::string_view key, std::int64_t fallback);

}  // namespace plumora
