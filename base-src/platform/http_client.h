#pragma once
// HTTP client (libcurl): redirects, cookies, decompression, time-outs,
// streamed bodies; the standard proxy variables are honoured.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plumora::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpHead {
  long status = 0;
  std::string content_type;  // empty when the reply has none
};

// Bytes received so far on the wire and the announced length (-1 when
// unknown). Called as data arrives and about once a second meanwhile; an
// exception it raises ends the transfer and reaches the caller.
using HttpProgress = std::function<void(std::int64_t received, std::int64_t length)>;

struct HttpTimeouts {
  std::chrono::seconds connect{120};
  std::chrono::seconds stall{120};  // longest wait for data
  std::chrono::seconds total{0};    // 0: no overall limit
};

// One session keeps connections and cookies across its requests.
class HttpSession {
 public:
  explicit HttpSession(std::string user_agent = {});
  ~HttpSession();
  HttpSession(HttpSession const&) = delete;
  HttpSession& operator=(HttpSession const&) = delete;

  // GET with redirects followed and compression undone. `on_head` sees the
  // final status and content type once, before any body piece; `on_body` gets
  // non-empty pieces of at most `piece_size` bytes. A final status from 400 to
  // 599 raises a Failure "403 Client Error: Forbidden for url: <url>" without
  // calling either; a connection failure, a time-out or a broken transfer
  // raises one carrying curl's text. A callback's exception ends the transfer
  // and reaches the caller. A body that ends before its announced length
  // raises too.
  HttpHead get(std::string const& url, HttpHeaders const& headers, HttpTimeouts const& timeouts,
               std::function<void(HttpHead const&)> const& on_head,
               std::function<void(std::string_view)> const& on_body, size_t piece_size,
               HttpProgress const& on_progress = {});

  // GET of a whole body as text, for pages: decoded from the reply's charset
  // (UTF-8 when it names none), undecodable bytes replaced. `final_url`, when
  // given, receives the address the redirects ended at.
  [[nodiscard]] std::string get_text(std::string const& url, HttpHeaders const& headers, HttpTimeouts const& timeouts,
                                     std::string* final_url = nullptr);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace plumora::platform
