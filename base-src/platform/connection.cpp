#include "platform/connection.h"

#include "platform/socket_calls.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cstring>

namespace plumora::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Waits up to `limit` for `events`; true when they came.
bool wait_for(socket_t sock, short events, std::chrono::microseconds limit) {
  auto const until = Clock::now() + limit;
  for (;;) {
    auto const left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    auto const came =
        socket_calls::poll(sock, events, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    if (came) return *came;
  }
}

void address_of(sockaddr_storage const& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    auto const& v4 = reinterpret_cast<sockaddr_in const&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    auto const& v6 = reinterpret_cast<sockaddr_in6 const&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

}  // namespace

Connection::Connection(socket_t sock, std::chrono::microseconds read_timeout, std::chrono::microseconds write_timeout)
    : sock_(sock), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

Connection::~Connection() { socket_calls::close(sock_); }

bool Connection::wait_for_request(std::chrono::microseconds limit) const {
  return buffered_begin_ < buffered_end_ || wait_for(sock_, POLLIN, limit);
}

bool Connection::is_readable() const {
  auto limit = read_timeout_;
  if (head_deadline_) {
    limit = std::min(limit, std::chrono::ceil<std::chrono::microseconds>(*head_deadline_ - Clock::now()));
    if (limit.count() <= 0) return false;
  }
  return wait_for(sock_, POLLIN, limit);
}

bool Connection::is_writable() const {
  if (!wait_for(sock_, POLLOUT, write_timeout_)) return false;
  // A peer that has gone away reads as the end of the stream.
  if (!wait_for(sock_, POLLIN, std::chrono::microseconds(0))) return true;
  char byte;
  return socket_calls::receive(sock_, &byte, 1, MSG_PEEK) > 0;
}

ssize_t Connection::read(char* ptr, size_t size) {
  if (buffered_begin_ == buffered_end_) {
    if (!is_readable()) return -1;
    bool const direct = size >= buffer_.size();  // a body's large reads skip the buffer
    ssize_t const received =
        socket_calls::receive(sock_, direct ? ptr : buffer_.data(), direct ? size : buffer_.size(), 0);
    if (received <= 0 || direct) return received;
    buffered_begin_ = 0;
    buffered_end_ = static_cast<size_t>(received);
  }
  size_t const count = std::min(size, buffered_end_ - buffered_begin_);
  std::memcpy(ptr, buffer_.data() + buffered_begin_, count);
  buffered_begin_ += count;
  return static_cast<ssize_t>(count);
}

ssize_t Connection::write(char const* ptr, size_t size) {
  if (!is_writable()) return -1;
  return socket_calls::send(sock_, ptr, size);
}

void Connection::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_of(address, ip, port);
}

void Connection::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_of(address, ip, port);
}

}  // namespace plumora::platform
