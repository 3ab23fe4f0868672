#include "platform/socket_calls.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace plumora::platform::socket_calls {

std::optional<bool> poll(socket_t sock, short events, int milliseconds) {
  pollfd entry{sock, events, 0};
  int const ready = ::poll(&entry, 1, milliseconds);
  if (ready < 0 && errno == EINTR) return std::nullopt;
  return ready > 0;
}

ssize_t receive(socket_t sock, char* into, size_t size, int flags) {
  ssize_t received;
  do {
    received = ::recv(sock, into, size, flags);
  } while (received < 0 && errno == EINTR);
  return received;
}

ssize_t send(socket_t sock, char const* from, size_t size) {
  ssize_t sent;
  do {
    sent = ::send(sock, from, size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

void close(socket_t sock) {
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

}  // namespace plumora::platform::socket_calls
