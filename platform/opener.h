#pragma once
// Starting the desktop's opener (xdg-open here) on a folder or an address:
// never through a shell. The opener normally hands the work to another
// program and ends at once; its exit status says whether it could.
#include <chrono>
#include <string>
#include <vector>

namespace plumora::platform {

// How long an opener may run before it counts as under way: some run the
// program they open in the foreground and end only when it is closed.
inline constexpr std::chrono::milliseconds OPENER_WAIT{3000};

// Starts `argv` (argv[0] looked up in the absolute folders of PATH, never in
// the working folder, and started by that path) and waits up to OPENER_WAIT for
// it to end. Raises a Failure when it cannot be started ("[Errno 2] ...") or
// when it ends with a non-zero status, naming the status and what it wrote on
// its standard error. One still running then is left to run (and reaped).
void run_opener(std::vector<std::string> const& argv);

// The system's file manager on `folder`; raises as run_opener. Never given a
// file: the opener (xdg-open here) would run the file's own handler.
void open_in_file_manager(std::string const& folder);

// The system's browser on `url` (xdg-open here); raises as run_opener.
void open_in_browser(std::string const& url);

// Shows `file` selected in its folder where the file manager can (the
// freedesktop FileManager1 interface here), else opens the folder; raises
// as run_opener.
void show_in_file_manager(std::string const& file);

}  // namespace plumora::platform
