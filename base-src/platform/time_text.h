#pragma once
// The current time as text, by the system's clock and time zone.
#include <string>

namespace plumora::platform {

// In UTC, for file names: "20260131T235959Z".
[[nodiscard]] std::string utc_stamp();

// In local time: "2026-01-31T23:59:59".
[[nodiscard]] std::string local_timestamp();

}  // namespace plumora::platform
