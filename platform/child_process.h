#pragma once
// Other programs run to their end, for checks the service cannot make itself.
#include <chrono>
#include <string>
#include <vector>

namespace plumora::platform {

struct ProgramRun {
  int exit_status = -1;  // -1 when it was ended after its time limit or by a signal
  std::string output;    // what it wrote to standard output and standard error
};

// Runs `arguments` (the program first: a path, or a name looked up on PATH)
// with an empty standard input, and ends it after `limit`. Raises a Failure
// when it cannot be started.
[[nodiscard]] ProgramRun run_program(std::vector<std::string> const& arguments, std::chrono::seconds limit);

}  // namespace plumora::platform
