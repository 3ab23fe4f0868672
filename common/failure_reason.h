#pragma once
// Plain Portuguese reasons for the common ways one media item fails (a site
// that refuses, a lost connection, a full disk), read from the English text
// that libcurl, yt-dlp or the system gave.
#include <optional>
#include <string>
#include <string_view>

namespace plumora {

// What a failure caused by no connection says first.
inline constexpr std::string_view MSG_OFFLINE = "Sem conexão com a internet ou o site não respondeu.";

// True when `technical` tells of a connection never made: a name not
// resolved, a connection refused or unreachable, a time-out before any byte.
[[nodiscard]] bool is_offline_failure(std::string_view technical);

// The user message of a failed operation: `message`, led by MSG_OFFLINE when
// the failure came from no connection.
[[nodiscard]] std::string with_offline_reason(std::string_view message, std::string_view technical);

// The reason for `technical`, or nothing when the failure is not a common one.
[[nodiscard]] std::optional<std::string> failure_reason(std::string_view technical);

}  // namespace plumora
