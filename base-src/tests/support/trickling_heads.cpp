#include "tests/support/trickling_heads.h"

#include "tests/support/service_process.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace plumora {

namespace {

int slow_head() {
  int const sock = connect_to_service();
  if (sock < 0) throw std::runtime_error("cannot connect to the service");
  std::string const head = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nX-Lento: ";
  ::send(sock, head.data(), head.size(), MSG_NOSIGNAL);
  return sock;
}

}  // namespace

TricklingHeads::TricklingHeads(int count, std::chrono::milliseconds period, bool reconnect)
    : period_(period), reconnect_(reconnect) {
  for (int i = 0; i < count; ++i) sockets_.push_back(slow_head());
  live_ = sockets_;
  opened_ = std::chrono::steady_clock::now();
  trickler_ = std::thread([this] { trickle(); });
}

TricklingHeads::~TricklingHeads() {
  stop_ = true;
  trickler_.join();
  for (int sock : live_) ::close(sock);
}

void TricklingHeads::trickle() {
  while (!stop_) {
    for (int& sock : live_) {
      pollfd entry{sock, POLLIN, 0};
      // Readable: the service answered or ended it; either way the head is over.
      if (reconnect_ && ::poll(&entry, 1, 0) > 0) {
        ::close(sock);
        sock = slow_head();
        ++reconnections_;
      }
      ::send(sock, "x", 1, MSG_NOSIGNAL);
    }
    for (auto waited = std::chrono::milliseconds(0); waited < period_ && !stop_;
         waited += std::chrono::milliseconds(50)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

}  // namespace plumora
