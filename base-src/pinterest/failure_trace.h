#pragma once
// Readable traces of failures, for the analysis diagnostic and its log.
#include "common/failure.h"

#include <exception>
#include <string>
#include <vector>

namespace plumora::pinterest {

// The error type name shown to the user: a Failure's own, else the C++ type.
[[nodiscard]] std::string error_type_name(std::exception const& error);

// A failure that knows the call path it came through, outermost first; each
// entry names an operation and what it was doing or what failed in it.
class TracedFailure : public Failure {
 public:
  TracedFailure(std::string const& message, std::string type, std::vector<std::string> call_path)
      : Failure(message, std::move(type)), call_path_(std::move(call_path)) {}
  [[nodiscard]] std::vector<std::string> const& call_path() const noexcept { return call_path_; }

 private:
  std::vector<std::string> call_path_;
};

// "Traceback (most recent call last):", at most `max_entries` call-path
// entries from `outer` inwards (those of a TracedFailure after it), and the
// line "<type>: <message>".
[[nodiscard]] std::string format_traceback(std::string const& outer, std::exception const& error, size_t max_entries);

}  // namespace plumora::pinterest
