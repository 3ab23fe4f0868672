#pragma once
// Limits the system sets on this process.

namespace plumora::platform {

// Raises the soft limit of open files to the hard one: every connection holds
// a file, and the usual soft limit of 1,024 is soon reached by slow clients.
void raise_open_file_limit();

}  // namespace plumora::platform
