#pragma once
// Lines for whoever started a program from a terminal.
#include <cstdio>
#include <string_view>

namespace plumora::platform {

// Writes the UTF-8 `text` and a line break to `stream` (stdout or stderr) at
// once, so that the terminal shows the text as written. A Windows console,
// whose code page is seldom UTF-8, gets it through the wide API; files and
// pipes get the UTF-8 bytes.
void print_line(std::FILE* stream, std::string_view text);

}  // namespace plumora::platform
