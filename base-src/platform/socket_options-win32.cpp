#include "platform/socket_options.h"

namespace plumora::platform {

// SO_REUSEADDR on Windows would let a second program bind the same port and
// take its connections; exclusive use refuses it, and a restarted service
// binds again at once all the same.
void reuse_address_only(socket_t socket) {
  BOOL yes = TRUE;
  ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char const*>(&yes), sizeof yes);
}

void listen_fully(socket_t socket) { ::listen(socket, SOMAXCONN); }

}  // namespace plumora::platform
