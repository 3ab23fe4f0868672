#pragma once
// Slow clients: connections to 127.0.0.1:8765 that each sent a request line
// and began a header, then add one byte to it every `period`.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace plumora {

class TricklingHeads {
 public:
  // With `reconnect`, a connection the service ends is made anew at the next
  // byte, as a client holding the service up would.
  TricklingHeads(int count, std::chrono::milliseconds period, bool reconnect = false);
  ~TricklingHeads();
  TricklingHeads(TricklingHeads const&) = delete;
  TricklingHeads& operator=(TricklingHeads const&) = delete;

  // The connections as first made.
  [[nodiscard]] std::vector<int> const& sockets() const { return sockets_; }
  [[nodiscard]] std::chrono::steady_clock::time_point opened() const { return opened_; }
  // Connections made anew so far.
  [[nodiscard]] long reconnections() const { return reconnections_; }

 private:
  void trickle();

  std::vector<int> sockets_;
  std::vector<int> live_;  // the trickler's own, with reconnections
  std::chrono::steady_clock::time_point opened_;
  std::chrono::milliseconds period_;
  bool reconnect_;
  std::atomic<long> reconnections_{0};
  std::atomic<bool> stop_{false};
  std::thread trickler_;
};

}  // namespace plumora
