#pragma once
// httplib's server, reading each connection through the platform's
// Connection so that every request head has a deadline.
#include <httplib.h>

#include <chrono>

namespace plumora::server {

// A request's line and headers must arrive within this, however they trickle in.
inline constexpr std::chrono::seconds REQUEST_HEAD_DEADLINE{10};

class HttpServer : public httplib::Server {
 private:
  // httplib's loop over the requests of one connection, with the deadline.
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace plumora::server
