#pragma once
// A site that stops answering in the middle of a request: it accepts each
// connection and reads the request, then sends nothing, or sends its reply
// (a video's head and body) one byte a second, so that a read waiting on it
// never reaches a socket time-out.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plumora {

class StalledSite {
 public:
  enum class Mode { silent, trickling };

  explicit StalledSite(Mode mode);
  ~StalledSite();
  StalledSite(StalledSite const&) = delete;
  StalledSite& operator=(StalledSite const&) = delete;

  [[nodiscard]] std::string url(std::string const& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Connections accepted so far.
  [[nodiscard]] int connections() const { return connections_.load(); }

 private:
  void serve(int connection);

  Mode mode_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex lock_;
  std::vector<int> open_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace plumora
