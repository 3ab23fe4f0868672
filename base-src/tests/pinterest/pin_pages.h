#pragma once
// Pin pages served on 127.0.0.1 for the page probe, with the requests they
// received; a page can be held back until the test releases it.
#include "tests/support/fixture_server.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace plumora::pinterest {

class PinPages {
 public:
  PinPages() {
    fixture_.server.Get(".*", [this](httplib::Request const& req, httplib::Response& res) { answer(req, res); });
    fixture_.start();
    // A stop before the server runs would be lost, and the join would hang.
    while (!fixture_.server.is_running()) std::this_thread::yield();
  }
  ~PinPages() {
    release();
    fixture_.stop();
  }
  PinPages(PinPages const&) = delete;
  PinPages& operator=(PinPages const&) = delete;

  // Serves `html` at `path` with `status`.
  void serve(std::string const& path, std::string html, int status = 200) {
    std::lock_guard lock(mutex_);
    pages_[path] = {std::move(html), status};
  }

  // Requests for `path` wait until release().
  void hold(std::string const& path) {
    std::lock_guard lock(mutex_);
    held_.push_back(path);
  }

  void release() {
    std::lock_guard lock(mutex_);
    held_.clear();
    released_.notify_all();
  }

  // Blocks until `count` requests arrived in all.
  void wait_for_requests(size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return requests_.size() >= count; });
  }

  [[nodiscard]] std::string url(std::string const& path) const { return fixture_.url(path); }

  [[nodiscard]] std::vector<httplib::Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  struct Page {
    std::string html;
    int status = 200;
  };

  void answer(httplib::Request const& req, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    requests_.push_back(req);
    arrived_.notify_all();
    released_.wait(lock, [&] { return std::find(held_.begin(), held_.end(), req.path) == held_.end(); });
    auto const page = pages_.find(req.path);
    if (page == pages_.end()) {
      res.status = 404;
      return;
    }
    res.status = page->second.status;
    res.set_content(page->second.html, "text/html; charset=utf-8");
  }

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::condition_variable arrived_;
  std::map<std::string, Page> pages_;
  std::vector<std::string> held_;
  std::vector<httplib::Request> requests_;
  FixtureServer fixture_;  // last: stops serving before the rest goes
};

// A Pin page whose only media is a meta image of `width` × `height`.
inline std::string image_pin_page(std::string const& image, int width = 600, int height = 900,
                                  std::string const& title = "Pin de teste") {
  return "<html><head><meta property=\"og:title\" content=\"" + title +
         "\">"
         "<meta property=\"og:image\" content=\"" +
         image +
         "\">"
         "<meta property=\"og:image:width\" content=\"" +
         std::to_string(width) +
         "\">"
         "<meta property=\"og:image:height\" content=\"" +
         std::to_string(height) + "\"></head><body></body></html>";
}

// A Pin page whose meta tags name a video 1280 high.
inline std::string video_pin_page(std::string const& video, std::string const& image) {
  return "<html><head><meta property=\"og:video\" content=\"" + video +
         "\">"
         "<meta property=\"og:video:height\" content=\"1280\">"
         "<meta property=\"og:image\" content=\"" +
         image + "\"></head></html>";
}

}  // namespace plumora::pinterest
