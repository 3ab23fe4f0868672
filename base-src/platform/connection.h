#pragma once
// One accepted connection of the HTTP server, as the stream httplib reads
// requests from and writes replies to. On top of httplib's time-out for each
// read, the head of a request may be given a deadline as a whole: a client
// sending a header byte every few seconds would otherwise hold its thread
// for as long as it likes.
#include <httplib.h>

#include <array>
#include <chrono>
#include <optional>

namespace plumora::platform {

class Connection : public httplib::Stream {
 public:
  Connection(socket_t sock, std::chrono::microseconds read_timeout, std::chrono::microseconds write_timeout);
  // Shuts the connection down and closes it.
  ~Connection() override;
  Connection(Connection const&) = delete;
  Connection& operator=(Connection const&) = delete;

  // Waits up to `limit` for the first byte of the next request (or the end
  // of the connection, which the next read reports); false when none came.
  [[nodiscard]] bool wait_for_request(std::chrono::microseconds limit) const;
  // Reads fail from `deadline` on, until end_head().
  void start_head(std::chrono::steady_clock::time_point deadline) { head_deadline_ = deadline; }
  void end_head() { head_deadline_.reset(); }

  [[nodiscard]] bool is_readable() const override;
  [[nodiscard]] bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(char const* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  [[nodiscard]] socket_t socket() const override { return sock_; }

 private:
  socket_t sock_;
  std::chrono::microseconds read_timeout_;
  std::chrono::microseconds write_timeout_;
  std::optional<std::chrono::steady_clock::time_point> head_deadline_;
  // httplib reads a head a byte at a time; one receive fills this instead.
  std::array<char, 4096> buffer_{};
  size_t buffered_begin_ = 0;
  size_t buffered_end_ = 0;
};

}  // namespace plumora::platform
