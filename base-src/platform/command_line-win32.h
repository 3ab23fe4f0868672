#pragma once
// Windows passes a program one command line, which its C runtime splits again.
#include <string>
#include <vector>

namespace plumora::platform {

// `argv` (UTF-8) as one command line that splits back into the same arguments.
[[nodiscard]] std::wstring command_line(std::vector<std::string> const& argv);

}  // namespace plumora::platform
