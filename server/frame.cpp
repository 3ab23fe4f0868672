#include "server/frame.h"

#include "common/error_code.h"
#include "common/path_text.h"
#include "common/text.h"
#include "common/values.h"
#include "platform/memory.h"
#include "platform/socket_options.h"
#include "server/address.h"
#include "server/constants.h"
#include "server/http_server.h"
#include "server/routes.h"
#include "server/service.h"
#include "server/task_queue.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace plumora::server {

using api::ApiRequest;
using api::Reply;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view API_PREFIX = "/api/";
constexpr std::string_view STATIC_PREFIX = "/static/";
constexpr size_t STREAM_PIECE_BYTES = 256u << 10;

bool is_api_path(std::string_view path) { return starts_with(path, API_PREFIX); }

char const* reason_of(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 500: return "Internal Server Error";
    default: return "Error";
  }
}

std::string plain_page(int status) {
  std::string const title = std::to_string(status) + " " + reason_of(status);
  return "<!doctype html>\n<html lang=\"pt-BR\">\n<title>" + title + "</title>\n<h1>" + title + "</h1>\n";
}

void send_json(httplib::Response& res, int status, Json const& body) {
  res.status = status;
  res.set_content(dump_json(body), "application/json");
}

// Sends `stream` in pieces of about STREAM_PIECE_BYTES; the memory a large
// one took goes back to the system once it is out.
void send_stream(httplib::Response& res, std::shared_ptr<api::JsonStream const> stream) {
  size_t const size = stream->size();
  res.set_content_provider(
      size, "application/json",
      [stream, piece = std::string()](size_t offset, size_t length, httplib::DataSink& sink) mutable {
        piece.clear();
        stream->write(offset, std::min(length, STREAM_PIECE_BYTES), piece);
        return sink.write(piece.data(), piece.size());
      },
      [stream, size](bool) mutable {
        stream.reset();
        if (size >= platform::LARGE_TRANSIENT_BYTES) platform::return_free_memory();
      });
}

// The frame's own failure replies: JSON on API paths, a plain page elsewhere.
void send_error(httplib::Request const& req, httplib::Response& res, int status) {
  if (!is_api_path(req.path)) {
    res.status = status;
    res.set_content(plain_page(status), "text/html; charset=utf-8");
    return;
  }
  std::string_view error;
  switch (status) {
    case 400: error = MSG_BAD_REQUEST; break;
    case 403: error = MSG_FORBIDDEN; break;
    case 404: error = MSG_NO_SUCH_ENDPOINT; break;
    case 405: error = MSG_METHOD_NOT_ALLOWED; break;
    case 413: error = MSG_REQUEST_TOO_LARGE; break;
    default: error = MSG_INTERNAL_ERROR; break;
  }
  send_json(res, status,
            {{"ok", false}, {"error", error}, {"code", code_name(code_of_status(status))}, {"path", req.path}});
}

// A task whose reply says it was cancelled ended cancelled, whatever its status.
tasks::TaskOutcome outcome_of(Reply const& reply) {
  if (reply.status == 200) return tasks::TaskOutcome::ok;
  Json const* code = member(reply.body, "code");
  bool const cancelled = code != nullptr && *code == code_name(ErrorCode::cancelled);
  return cancelled ? tasks::TaskOutcome::cancelled : tasks::TaskOutcome::error;
}

bool is_allowed_host(std::string const& host) {
  static std::string const localhost = with_port("localhost"), ipv6 = with_port("[::1]");
  std::string const h = ascii_lower(host);
  return h == service_host() || h == localhost || h == ipv6;
}

// The id after `scheme` in `origin`, when the origin is of that scheme.
std::optional<std::string_view> extension_id(std::string_view origin, std::string_view scheme) {
  if (!starts_with(origin, scheme)) return std::nullopt;
  return origin.substr(scheme.size());
}

bool is_allowed_origin(std::string const& origin) {
  static std::string const localhost = "http://" + with_port("localhost");
  std::string const o = ascii_lower(origin);
  if (o == service_url() || o == localhost) return true;
  if (auto const id = extension_id(o, "chrome-extension://")) return *id == CHROMIUM_EXTENSION_ID;
  // Firefox and Safari give every install an id of its own, so any one passes.
  for (std::string_view const scheme : {"moz-extension://", "safari-web-extension://"}) {
    if (auto const id = extension_id(o, scheme)) return !id->empty();
  }
  return false;
}

std::string content_type_of_file(fs::path const& file) {
  static std::unordered_map<std::string, std::string> const types = {{".html", "text/html; charset=utf-8"},
                                                                     {".js", "text/javascript; charset=utf-8"},
                                                                     {".mjs", "text/javascript; charset=utf-8"},
                                                                     {".css", "text/css; charset=utf-8"},
                                                                     {".json", "application/json"},
                                                                     {".png", "image/png"},
                                                                     {".jpg", "image/jpeg"},
                                                                     {".svg", "image/svg+xml"},
                                                                     {".ico", "image/x-icon"},
                                                                     {".webp", "image/webp"},
                                                                     {".woff2", "font/woff2"},
                                                                     {".txt", "text/plain; charset=utf-8"}};
  auto const it = types.find(ascii_lower(utf8_of(file.extension())));
  return it == types.end() ? "application/octet-stream" : it->second;
}

bool read_whole_file(fs::path const& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

// A file below `root` named by the URL path rest; nothing for names that
// could leave the folder.
std::optional<fs::path> static_file(fs::path const& root, std::string_view rest) {
  if (rest.empty() || rest.find('\0') != std::string_view::npos || rest.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  fs::path relative;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t const slash = rest.find('/', start);
    std::string_view const segment = rest.substr(start, slash == std::string_view::npos ? rest.npos : slash - start);
    if (segment == ".." || segment == ".") return std::nullopt;
    if (!segment.empty()) relative /= path_from_utf8(segment);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::error_code ec;
  fs::path const file = fs::weakly_canonical(root / relative, ec);
  fs::path const base = fs::weakly_canonical(root, ec);
  if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
  auto const [base_end, file_it] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (base_end != base.end()) return std::nullopt;
  return file;
}

class Router {
 public:
  explicit Router(Service& service) : service_(service) {
    for (Route const& route : route_table()) by_path_[route.path].push_back(&route);
  }

  void dispatch(httplib::Request const& req, httplib::Response& res, std::string_view body) const {
    auto const found = by_path_.find(req.path);
    if (found == by_path_.end()) {
      if (starts_with(req.path, STATIC_PREFIX)) return serve_static(req, res);
      return send_error(req, res, 404);
    }
    std::string const method = req.method == "HEAD" ? "GET" : req.method;
    for (Route const* route : found->second) {
      if (method == route->method) return run(*route, req, res, body);
    }
    send_error(req, res, 405);
  }

 private:
  void run(Route const& route, httplib::Request const& req, httplib::Response& res, std::string_view body) const {
    try {
      ApiRequest request{req.method, req.path, read_body(req.get_header_value("Content-Type"), body)};
      for (auto const& [name, value] : req.params) request.query.emplace(name, value);
      Reply reply = route.opening != nullptr ? run_as_task(route, request) : route.handler(request, service_.state);
      if (reply.html) {
        res.status = reply.status;
        res.set_content(*reply.html, "text/html; charset=utf-8");
      } else if (reply.json_stream) {
        res.status = reply.status;
        send_stream(res, std::move(reply.json_stream));
      } else if (reply.json_text) {
        res.status = reply.status;
        res.body = std::move(*reply.json_text);
        res.set_header("Content-Type", "application/json");
      } else {
        send_json(res, reply.status, reply.body);
      }
    } catch (std::exception const&) {
      send_error(req, res, 500);
    }
  }

  // A request without a valid `task_id` runs the same way, unlisted.
  Reply run_as_task(Route const& route, ApiRequest& request) const {
    Json const* id = member(request.body, "task_id");
    tasks::TaskList::Run task =
        service_.tasks.start(id != nullptr && id->is_string() ? id->get_ref<std::string const&>() : "", route.path,
                             route.opening(request, service_.state));
    request.task = &task.progress();
    Reply reply = route.handler(request, service_.state);
    task.end(outcome_of(reply));
    return reply;
  }

  void serve_static(httplib::Request const& req, httplib::Response& res) const {
    if (req.method != "GET" && req.method != "HEAD") return send_error(req, res, 405);
    auto const file =
        static_file(service_.settings.static_dir, std::string_view(req.path).substr(STATIC_PREFIX.size()));
    std::string content;
    if (!file || !read_whole_file(*file, content)) return send_error(req, res, 404);
    res.status = 200;
    res.set_content(std::move(content), content_type_of_file(*file).c_str());
  }

  Service& service_;
  std::unordered_map<std::string, std::vector<Route const*>> by_path_;
};

// Methods whose body httplib hands to a content reader, where the size limit
// holds for every transfer coding; httplib's own reading bounds only each
// chunk of a chunked body.
bool is_read_with_limit(std::string const& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// The whole value of header `name`, empty when there is none: httplib's
// get_header_value ends it at a NUL, which would hide what follows.
std::string whole_header(httplib::Request const& req, std::string const& name) {
  auto const found = req.headers.find(name);
  return found == req.headers.end() ? std::string() : found->second;
}

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto const byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// Refuses requests from other sites and rebound host names; answers preflights.
bool refuse_or_answer_preflight(httplib::Request const& req, httplib::Response& res) {
  res.set_header("Vary", "Origin");
  std::string const host = whole_header(req, "Host");
  std::string const origin = whole_header(req, "Origin");
  // Only one of each is checked; a second could carry what the first hides,
  // as could a control character (a NUL ends the text some readers see).
  if (req.get_header_value_count("Host") > 1 || req.get_header_value_count("Origin") > 1 ||
      has_control_character(host) || has_control_character(origin)) {
    send_error(req, res, 400);
    return true;
  }
  if (!is_allowed_host(host)) {
    send_error(req, res, 403);
    return true;
  }
  bool const has_origin = req.has_header("Origin");
  if (has_origin && !is_allowed_origin(origin)) {
    send_error(req, res, 403);
    return true;
  }
  if (has_origin) res.set_header("Access-Control-Allow-Origin", origin);
  if (req.method == "OPTIONS" && has_origin && req.has_header("Access-Control-Request-Method")) {
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", req.get_header_value("Access-Control-Request-Method"));
    if (req.has_header("Access-Control-Request-Headers")) {
      res.set_header("Access-Control-Allow-Headers", req.get_header_value("Access-Control-Request-Headers"));
    }
    if (ascii_lower(req.get_header_value("Access-Control-Request-Private-Network")) == "true") {
      res.set_header("Access-Control-Allow-Private-Network", "true");
    }
    res.set_header("Access-Control-Max-Age", "600");
    return true;
  }
  return false;
}

// The body, at most MAX_BODY_BYTES of it; nothing when it is larger or could
// not be read (`res.status` then says why).
std::optional<std::string> read_limited_body(httplib::Request const& req, httplib::Response& res,
                                             httplib::ContentReader const& reader) {
  // Without a length or a transfer coding a request has no body; httplib
  // would otherwise wait for the client to close the connection.
  if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) return std::string();
  bool const is_form = req.is_multipart_form_data();
  std::string body;
  size_t received = 0;
  bool too_large = false;
  // Past the limit the rest is read and dropped, as httplib does for a
  // declared length, so that the connection stays in step for its next request.
  auto const take = [&](char const* data, size_t length) {
    received += length;
    if (received > MAX_BODY_BYTES) {
      too_large = true;
      body.clear();
      body.shrink_to_fit();
    } else if (!is_form) {
      body.append(data, length);
    }
    return true;
  };
  // A form body is never JSON, so it counts as no body whether or not it
  // parses; it is only read through.
  bool const complete = is_form ? reader([](httplib::MultipartFormData const&) { return true; }, take) : reader(take);
  if (too_large || res.status == 413) {
    res.status = 413;
    return std::nullopt;
  }
  if (!complete && !is_form) {
    res.status = 400;
    return std::nullopt;
  }
  return body;
}

}  // namespace

Json read_body(std::string_view content_type, std::string_view body) {
  std::string type = ascii_lower(content_type.substr(0, content_type.find(';')));
  type = strip_spaces(type);
  bool const is_json = type == "application/json" || (starts_with(type, "application/") && type.ends_with("+json"));
  if (!is_json) return Json::object();
  auto parsed = parse_json(body);
  if (!parsed || is_absent(*parsed)) return Json::object();
  return std::move(*parsed);
}

std::unique_ptr<httplib::Server> build_server(Service& service) {
  auto server = std::make_unique<HttpServer>();
  server->new_task_queue = [] { return new ThreadPerTask(); };
  server->set_payload_max_length(MAX_BODY_BYTES);
  // Every reply, httplib's own error replies included, is read as the type it
  // names, and a page among them loads only what the policy allows.
  server->set_default_headers(
      {{"X-Content-Type-Options", "nosniff"}, {"Content-Security-Policy", std::string(CONTENT_SECURITY_POLICY)}});
  server->set_keep_alive_max_count(1000);
  // A reply goes out as headers and body in two writes; with Nagle's
  // algorithm the body would wait for the client's delayed ACK (40 ms).
  server->set_tcp_nodelay(true);
  // httplib's router matches patterns with std::regex; every request goes
  // to the exact-path router instead. Requests without a body to read are
  // dispatched before httplib reads anything, which also covers the methods
  // (TRACE, CONNECT) that httplib has no routes for.
  auto router = std::make_shared<Router>(service);
  server->set_pre_routing_handler([router](httplib::Request const& req, httplib::Response& res) {
    if (refuse_or_answer_preflight(req, res)) return httplib::Server::HandlerResponse::Handled;
    if (is_read_with_limit(req.method)) return httplib::Server::HandlerResponse::Unhandled;
    if (req.has_header("Transfer-Encoding")) {
      send_error(req, res, 400);
    } else {
      router->dispatch(req, res, {});
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  // Failures httplib answers itself (a malformed request) get the frame's replies.
  server->set_error_handler(
      httplib::Server::HandlerWithResponse([](httplib::Request const& req, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        send_error(req, res, res.status);
        return httplib::Server::HandlerResponse::Handled;
      }));
  server->set_exception_handler(
      [](httplib::Request const& req, httplib::Response& res, std::exception_ptr) { send_error(req, res, 500); });
  auto const dispatch_with_body = [router](httplib::Request const& req, httplib::Response& res,
                                           httplib::ContentReader const& reader) {
    if (auto const body = read_limited_body(req, res, reader)) {
      router->dispatch(req, res, *body);
    } else {
      send_error(req, res, res.status);
    }
  };
  server->Post(".*", dispatch_with_body);
  server->Put(".*", dispatch_with_body);
  server->Patch(".*", dispatch_with_body);
  server->Delete(".*", dispatch_with_body);
  return server;
}

bool bind_loopback(httplib::Server& server, int port) {
  // Linux's SO_REUSEPORT, which httplib sets by default, would let a second
  // instance share the port; only SO_REUSEADDR is wanted.
  socket_t bound = INVALID_SOCKET;
  server.set_socket_options([&bound](socket_t sock) {
    platform::reuse_address_only(sock);
    bound = sock;
  });
  if (!server.bind_to_port(std::string(LOOPBACK_ADDRESS), port)) return false;
  // httplib listens with a backlog of 5, which drops connections that arrive
  // together (a page loading its files, many extension tabs) for a second.
  platform::listen_fully(bound);
  return true;
}

}  // namespace plumora::server
