#include "pinterest/failure_trace.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace plumora::pinterest {

std::string error_type_name(std::exception const& error) {
  if (auto const* failure = dynamic_cast<Failure const*>(&error)) return failure->type();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> const name(
      abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(typeid(error).name());
}

std::string format_traceback(std::string const& outer, std::exception const& error, size_t max_entries) {
  std::vector<std::string> entries = {outer};
  if (auto const* traced = dynamic_cast<TracedFailure const*>(&error)) {
    entries.insert(entries.end(), traced->call_path().begin(), traced->call_path().end());
  }
  // Cuts from the inner end: with a limit of 8, ten entries lose their last two. The type and
  // message line is added afterwards and always stays.
  if (entries.size() > max_entries) entries.resize(max_entries);
  std::string trace = "Traceback (most recent call last):\n";
  for (auto const& entry : entries) trace += "  " + entry + "\n";
  return trace + error_type_name(error) + ": " + error.what();
}

}  // namespace plumora::pinterest
