#pragma once
// What kind of failure a reply or a failed item tells of, for callers that
// act on it; the Portuguese text beside it is for people only and may change.
#include <optional>
#include <string_view>

namespace plumora {

enum class ErrorCode {
  cancelled,     // stopped by a cancel
  bad_input,     // the request or its data cannot be acted on
  not_found,     // what was named is not there
  not_writable,  // the chosen folder cannot be written
  failed,        // the work was tried and did not succeed
  internal,      // a fault of the service itself
};

[[nodiscard]] std::string_view code_name(ErrorCode code);

// The code named `name`, or nothing for a name no code has.
[[nodiscard]] std::optional<ErrorCode> code_named(std::string_view name);

// The code of a reply of `status` that does not name one.
[[nodiscard]] ErrorCode code_of_status(int status);

}  // namespace plumora
