#pragma once
// Single-link Pinterest analysis: the hybrid probe with a staged diagnostic,
// a fallback to the captured entry of the same Pin, and the log.
#include "common/json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plumora::platform {
class Extractor;
}  // namespace plumora::platform

namespace plumora::collection {
class Store;
}  // namespace plumora::collection

namespace plumora::tasks {
class Progress;
}  // namespace plumora::tasks

namespace plumora::pinterest {

// The normalised link of a request's `url`. Raises a Failure with the user
// message when it is blank or no Pinterest link.
[[nodiscard]] std::string checked_pinterest_link(std::string_view url);

struct LinkAnalysis {
  Json diagnostic;
  std::optional<Json> item;           // set on success
  std::string technical;              // the failure's message otherwise
  std::optional<Json> fallback_item;  // the captured entry offered instead
};

// Analyses `url` (as received; it must pass checked_pinterest_link) with
// `extractor`, offering the captured entry of `store` when the probe fails. A
// failed probe is reported in the result and appended to the log `log_file`.
// A cancel of `progress` during the extractor's call raises Cancelled.
[[nodiscard]] LinkAnalysis analyze_pinterest_link(collection::Store& store, platform::Extractor& extractor,
                                                  std::filesystem::path const& log_file, std::string_view url,
                                                  tasks::Progress& progress);

// A copy of the best captured entry of the Pin at the normalised `link`.
[[nodiscard]] std::optional<Json> find_captured_pinterest_fallback(collection::Store& store, std::string_view link);

}  // namespace plumora::pinterest
