#pragma once
// A local HTTP server on a free 127.0.0.1 port, serving in a thread for the
// lifetime of the object; and small real media made with ffmpeg.
#include <httplib.h>

#include <filesystem>
#include <string>
#include <thread>

namespace plumora {

class FixtureServer {
 public:
  FixtureServer() = default;
  ~FixtureServer() { stop(); }
  FixtureServer(FixtureServer const&) = delete;
  FixtureServer& operator=(FixtureServer const&) = delete;

  // Register handlers on this before start().
  httplib::Server server;

  void start() {
    port_ = server.bind_to_any_port("127.0.0.1");
    // The socket listens once bound, so early connections wait in its backlog.
    thread_ = std::thread([this] { server.listen_after_bind(); });
  }
  void stop() {
    if (!thread_.joinable()) return;
    server.stop();
    thread_.join();
  }
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string url(std::string const& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int port_ = 0;
  std::thread thread_;
};

// Writes an H.264/AAC MP4 of `seconds` seconds to `file`; `size` is the
// picture size ("320x240"). Throws when ffmpeg fails.
void make_test_mp4(std::filesystem::path const& file, int seconds, std::string const& size = "320x240");

// `data` as a gzip stream, for replies sent with "Content-Encoding: gzip".
[[nodiscard]] std::string gzip(std::string const& data);

}  // namespace plumora
