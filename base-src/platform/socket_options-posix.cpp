#include "platform/socket_options.h"

#include <sys/socket.h>

namespace plumora::platform {

void reuse_address_only(socket_t socket) {
  int yes = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void listen_fully(socket_t socket) { ::listen(socket, SOMAXCONN); }

}  // namespace plumora::platform
