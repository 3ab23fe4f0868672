#pragma once
// A chain of pages on a fixture server, each answered after a pause and
// sending the browser on to the next: a slow site whose requests follow one
// another, so that an extraction of its first page takes seconds.
#include "tasks/progress.h"
#include "tests/support/fixture_server.h"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace plumora {

class RefreshChain {
 public:
  static constexpr int LAST_PAGE = 40;
  static constexpr std::chrono::milliseconds PAUSE{250};

  RefreshChain() {
    pages_.server.Get(R"(/(\d+)\.html)", [this](httplib::Request const& req, httplib::Response& res) {
      ++served_;
      std::this_thread::sleep_for(PAUSE);
      int const page = std::stoi(req.matches[1]);
      std::string const next =
          page < LAST_PAGE ? "<meta http-equiv=\"refresh\" content=\"0;url=/" + std::to_string(page + 1) + ".html\">"
                           : "";
      res.set_content("<html><head>" + next + "</head><body>página " + std::to_string(page) + "</body></html>",
                      "text/html");
    });
    pages_.start();
  }

  [[nodiscard]] std::string first_page() const { return pages_.url("/0.html"); }
  // Requests that have arrived, the one being answered included.
  [[nodiscard]] int served() const { return served_; }

  // Cancels `progress`, on a thread of its own, once the `count`-th request
  // has arrived (or after 20 s); gives the moment it did.
  [[nodiscard]] std::future<std::chrono::steady_clock::time_point> cancel_at_request(int count,
                                                                                     tasks::Progress& progress) const {
    return std::async(std::launch::async, [this, count, &progress] {
      auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (served_ < count && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      auto const at = std::chrono::steady_clock::now();
      progress.cancel();
      return at;
    });
  }

 private:
  FixtureServer pages_;
  std::atomic<int> served_{0};
};

}  // namespace plumora
