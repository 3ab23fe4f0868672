#include "server/http_server.h"

#include "platform/connection.h"

namespace plumora::server {

using std::chrono::microseconds;
using std::chrono::seconds;

bool HttpServer::process_and_close_socket(socket_t sock) {
  platform::Connection connection(sock, seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
                                  seconds(write_timeout_sec_) + microseconds(write_timeout_usec_));
  bool served = false;
  for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    if (!connection.wait_for_request(seconds(keep_alive_timeout_sec_))) break;
    connection.start_head(std::chrono::steady_clock::now() + REQUEST_HEAD_DEADLINE);
    bool closed = false;
    // httplib calls this once the head is read, before the body and the handler.
    served =
        process_request(connection, left == 1, closed, [&connection](httplib::Request&) { connection.end_head(); });
    if (!served || closed) break;
  }
  return served;
}

}  // namespace plumora::server
