#pragma once
// Starting outside programs: never through a shell, never waited for.
#include <string>
#include <vector>

namespace plumora::platform {

// Starts `argv` (argv[0] looked up on PATH) and returns at once; raises with
// the system's message when it cannot be started.
void start_detached(std::vector<std::string> const& argv);

// The system's file manager on `folder` (xdg-open here).
void open_in_file_manager(std::string const& folder);

// The system's browser on `url` (xdg-open here).
void open_in_browser(std::string const& url);

}  // namespace plumora::platform
