#include "pinterest/failure_trace.h"

#include "platform/type_name.h"

#include <typeinfo>

namespace plumora::pinterest {

std::string error_type_name(std::exception const& error) {
  if (auto const* failure = dynamic_cast<Failure const*>(&error)) return failure->type();
  return platform::readable_type_name(typeid(error));
}

std::string format_traceback(std::string const& outer, std::exception const& error, size_t max_entries) {
  std::vector<std::string> entries = {outer};
  if (auto const* traced = dynamic_cast<TracedFailure const*>(&error)) {
    entries.insert(entries.end(), traced->call_path().begin(), traced->call_path().end());
  }
  if (entries.size() > max_entries) entries.resize(max_entries);
  std::string trace = "Traceback (most recent call last):\n";
  for (auto const& entry : entries) trace += "  " + entry + "\n";
  return trace + error_type_name(error) + ": " + error.what();
}

}  // namespace plumora::pinterest
