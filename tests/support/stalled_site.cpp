#include "tests/support/stalled_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace plumora {

StalledSite::StalledSite(Mode mode) : mode_(mode) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("stalled site: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    for (;;) {
      int const connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;  // shut down
      ++connections_;
      std::lock_guard lock(lock_);
      open_.push_back(connection);
      threads_.emplace_back([this, connection] { serve(connection); });
    }
  });
}

StalledSite::~StalledSite() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  std::lock_guard lock(lock_);
  for (int const connection : open_) ::shutdown(connection, SHUT_RDWR);
  for (auto& thread : threads_) thread.join();
  for (int const connection : open_) ::close(connection);
}

void StalledSite::serve(int connection) {
  char buffer[4096];
  // The request's head, whatever it holds; then nothing more is read.
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t const got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    head.append(buffer, static_cast<size_t>(got));
  }
  if (mode_ == Mode::silent) {
    while (!stopping_ && ::recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
    return;
  }
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 1000000\r\n\r\n";
  reply.resize(reply.size() + 1000000, 'x');
  for (char const byte : reply) {
    if (stopping_ || ::send(connection, &byte, 1, MSG_NOSIGNAL) != 1) return;
    for (int tenth = 0; tenth < 10 && !stopping_; ++tenth) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace plumora
