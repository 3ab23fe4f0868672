#pragma once
// What the page and GET /api/extractor show of the loaded yt-dlp.
#include "common/json.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace plumora::platform {
struct ExtractorCopy;
}  // namespace plumora::platform

namespace plumora::extractor {

// Past this age the page asks for an update: sites change often.
inline constexpr int OUTDATED_AFTER_DAYS = 90;

// The release date of a yt-dlp version ("2023.03.04" or "2023.03.04.1").
[[nodiscard]] std::optional<std::chrono::year_month_day> release_date(std::string_view version);

// "2023-03-04"
[[nodiscard]] std::string date_text(std::chrono::year_month_day date);

// Whether `candidate` is a later version than `current`, part by part.
[[nodiscard]] bool is_newer_version(std::string_view candidate, std::string_view current);

// {"version", "source" ("atualizado", "usuário", "sistema"), "path",
// "release_date" ("2023-03-04" or null), "age_days", "warning" (or null),
// "js_runtime", "missing_internals"}, as of `today`.
[[nodiscard]] Json describe_copy(platform::ExtractorCopy const& copy, std::chrono::sys_days today);

}  // namespace plumora::extractor
