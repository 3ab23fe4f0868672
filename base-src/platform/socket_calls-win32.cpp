#include "platform/socket_calls.h"

#include <winsock2.h>

#include <algorithm>

namespace plumora::platform::socket_calls {

namespace {

// Windows takes sizes as int.
int int_size(size_t size) { return static_cast<int>(std::min<size_t>(size, 1 << 30)); }

}  // namespace

std::optional<bool> poll(socket_t sock, short events, int milliseconds) {
  WSAPOLLFD entry{sock, events, 0};
  int const ready = ::WSAPoll(&entry, 1, milliseconds);
  if (ready < 0 && WSAGetLastError() == WSAEINTR) return std::nullopt;
  return ready > 0;
}

ssize_t receive(socket_t sock, char* into, size_t size, int flags) { return ::recv(sock, into, int_size(size), flags); }

// Windows raises no signal for a closed peer; the send fails instead.
ssize_t send(socket_t sock, char const* from, size_t size) { return ::send(sock, from, int_size(size), 0); }

void close(socket_t sock) {
  ::shutdown(sock, SD_BOTH);
  ::closesocket(sock);
}

}  // namespace plumora::platform::socket_calls
