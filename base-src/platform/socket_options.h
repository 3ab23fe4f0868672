#pragma once
// Options of the service's listening socket.
#include <httplib.h>

namespace plumora::platform {

// The port may be bound again at once after a restart, while no second
// process may share it: SO_REUSEADDR, never Linux's SO_REUSEPORT.
void reuse_address_only(socket_t socket);

// Listens with the longest queue of pending connections the system allows.
void listen_fully(socket_t socket);

}  // namespace plumora::platform
