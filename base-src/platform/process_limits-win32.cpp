#include "platform/process_limits.h"

namespace plumora::platform {

// Sockets are no C runtime files on Windows and have no such limit to raise.
void raise_open_file_limit() {}

}  // namespace plumora::platform
