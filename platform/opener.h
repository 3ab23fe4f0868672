#pragma once
// Starting outside programs: never through a shell, never waited for.
#include <string>
#include <vector>

// Starts `argv` (argv[0] looked up on PATH) and returns at once; raises with
// the system's message when it cannot be started.
void start_detached(std::vector<std::string> const& argv);

// The system's file manager on `folder` (xdg-open here).
void open_in_file_manager(std::string const& folder);

// The system's browser on `url` (xdg-open here).
void open_in_browser(std::string const& url);

// Opens `path`, a file with its application or a folder in the file manager,
// and waits a moment for the opener's answer: raises when it cannot start
// or reports a failure.
void open_with_system(std::string const& path);

// Shows `file` selected in its folder where the file manager can (the
// freedesktop FileManager1 interface here), else opens the folder as
// open_with_system does.
void show_in_file_manager(std::string const& file);
