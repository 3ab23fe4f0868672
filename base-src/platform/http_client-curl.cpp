#include "platform/http_client.h"

#include "common/failure.h"
#include "common/text.h"
#include "platform/charset.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <mutex>

namespace plumora::platform {

namespace {

constexpr long MAX_REDIRECTS = 30;

void global_init() {
  static std::once_flag done;
  std::call_once(done, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

char const* standard_reason(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// Everything one transfer's callbacks share.
struct Transfer {
  CURL* easy;
  std::function<void(HttpHead const&)> const* on_head;
  std::function<void(std::string_view)> const* on_body;
  size_t piece_size;
  HttpProgress const* on_progress;
  std::string reason;  // of the latest status line: redirects bring several
  std::string buffer;
  bool head_seen = false;
  bool error_status = false;
  std::exception_ptr failure;  // raised by a callback, kept across the C code
  HttpHead head;

  void read_head() {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &head.status);
    char* type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    head.content_type = type != nullptr ? type : "";
    head_seen = true;
    error_status = head.status >= 400 && head.status <= 599;
    if (!error_status && *on_head) (*on_head)(head);
  }

  void flush() {
    if (!buffer.empty() && *on_body) (*on_body)(buffer);
    buffer.clear();
  }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view const line(data, size * count);
  if (starts_with(line, "HTTP/")) {
    // "HTTP/1.1 403 Forbidden": the reason is what follows the code.
    size_t const code = line.find(' ');
    size_t const reason = code == line.npos ? line.npos : line.find(' ', code + 1);
    transfer->reason = reason == line.npos ? "" : strip_spaces(line.substr(reason + 1));
  }
  return size * count;
}

size_t on_body_data(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t const length = size * count;
  try {
    if (!transfer->head_seen) transfer->read_head();
    if (transfer->error_status) return 0;  // the body of an error reply is not wanted
    std::string_view rest(data, length);
    while (!rest.empty()) {
      size_t const room = transfer->piece_size - transfer->buffer.size();
      transfer->buffer.append(rest.substr(0, room));
      rest.remove_prefix(std::min(room, rest.size()));
      if (transfer->buffer.size() == transfer->piece_size) transfer->flush();
    }
  } catch (...) {
    transfer->failure = std::current_exception();
    return 0;
  }
  return length;
}

int on_transfer_progress(void* user, curl_off_t length, curl_off_t received, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    (*transfer->on_progress)(received, length > 0 ? length : -1);
  } catch (...) {
    transfer->failure = std::current_exception();
    return 1;
  }
  return 0;
}

// A body is whole only when it has the announced length; this is checked
// here rather than left to how curl reads the connection's end.
void check_length(CURL* easy) {
  curl_off_t length = -1;
  curl_off_t received = 0;
  curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
  if (length >= 0 && received != length) {
    throw Failure("transfer ended after " + std::to_string(received) + " of " + std::to_string(length) + " bytes",
                  "CurlError");
  }
}

class HeaderList {
 public:
  explicit HeaderList(HttpHeaders const& headers) {
    for (auto const& [name, value] : headers) {
      list_ = curl_slist_append(list_, (name + ": " + value).c_str());
    }
  }
  ~HeaderList() { curl_slist_free_all(list_); }
  HeaderList(HeaderList const&) = delete;
  HeaderList& operator=(HeaderList const&) = delete;
  [[nodiscard]] curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

std::string charset_of(std::string_view content_type) {
  std::string const lowered = ascii_lower(content_type);
  size_t const at = lowered.find("charset=");
  if (at == std::string::npos) return "utf-8";
  std::string charset = lowered.substr(at + 8);
  charset = charset.substr(0, charset.find(';'));
  charset = strip_spaces(charset);
  if (charset.size() >= 2 && (charset.front() == '"' || charset.front() == '\'')) {
    charset = charset.substr(1, charset.size() - 2);
  }
  return charset.empty() ? "utf-8" : charset;
}

}  // namespace

struct HttpSession::State {
  CURL* easy = nullptr;
  std::string user_agent;
  char error[CURL_ERROR_SIZE] = {};
};

HttpSession::HttpSession(std::string user_agent) : state_(std::make_unique<State>()) {
  global_init();
  CURL* const easy = curl_easy_init();
  if (easy == nullptr) throw Failure("curl_easy_init failed", "CurlError");
  state_->easy = easy;
  state_->user_agent = std::move(user_agent);
  // Set once: the handle keeps its connections and cookies across requests,
  // and every request sets the rest anew.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, state_->error);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  if (!state_->user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, state_->user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body_data);
}

HttpSession::~HttpSession() { curl_easy_cleanup(state_->easy); }

HttpHead HttpSession::get(std::string const& url, HttpHeaders const& headers, HttpTimeouts const& timeouts,
                          std::function<void(HttpHead const&)> const& on_head,
                          std::function<void(std::string_view)> const& on_body, size_t piece_size,
                          HttpProgress const& on_progress) {
  CURL* const easy = state_->easy;
  HeaderList const header_list(headers);
  Transfer transfer{easy, &on_head, &on_body, std::max<size_t>(piece_size, 1), &on_progress};
  transfer.buffer.reserve(transfer.piece_size);
  state_->error[0] = '\0';

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts.connect.count()));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.stall.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(timeouts.total.count()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, on_progress ? 0L : 1L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress ? on_transfer_progress : nullptr);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);

  CURLcode const code = curl_easy_perform(easy);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  if (code != CURLE_OK && !transfer.error_status) {
    std::string const text = state_->error[0] != '\0' ? state_->error : curl_easy_strerror(code);
    throw Failure(text, "CurlError");
  }
  if (!transfer.head_seen) transfer.read_head();  // a reply without a body
  if (transfer.error_status) {
    char* final_url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &final_url);
    long const status = transfer.head.status;
    std::string const reason = transfer.reason.empty() ? standard_reason(status) : transfer.reason;
    throw Failure(std::to_string(status) + (status < 500 ? " Client Error: " : " Server Error: ") + reason +
                      " for url: " + (final_url != nullptr ? final_url : url),
                  "HTTPError");
  }
  check_length(easy);
  transfer.flush();
  return transfer.head;
}

std::string HttpSession::get_text(std::string const& url, HttpHeaders const& headers, HttpTimeouts const& timeouts,
                                  std::string* final_url) {
  std::string body;
  HttpHead const head = get(
      url, headers, timeouts, {}, [&body](std::string_view piece) { body += piece; }, size_t{1} << 20);
  if (final_url != nullptr) {
    char* effective = nullptr;
    curl_easy_getinfo(state_->easy, CURLINFO_EFFECTIVE_URL, &effective);
    *final_url = effective != nullptr ? effective : url;
  }
  return charset_to_utf8(body, charset_of(head.content_type));
}

}  // namespace plumora::platform
