#pragma once
// The socket calls a connection makes, one sibling per system: the rest of
// the connection is the same everywhere.
#include <httplib.h>

#include <cstddef>
#include <optional>

namespace plumora::platform::socket_calls {

// One wait of up to `milliseconds` for `events` (POLLIN, POLLOUT): whether
// they came, or nothing when a signal cut the wait short.
[[nodiscard]] std::optional<bool> poll(socket_t sock, short events, int milliseconds);
// One receive of up to `size` bytes (MSG_PEEK in `flags` leaves them queued);
// 0 at the end of the stream, below 0 on failure.
ssize_t receive(socket_t sock, char* into, size_t size, int flags);
// One send of up to `size` bytes; a peer that has gone away fails it, with no signal.
ssize_t send(socket_t sock, char const* from, size_t size);
// Shuts the socket down both ways and closes it.
void close(socket_t sock);

}  // namespace plumora::platform::socket_calls
