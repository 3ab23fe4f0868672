#pragma once
// The HTTP frame: access checks, exact routing, the request body rule, the
// reply rule, the API error replies, the page and the static files.
#include "common/json.h"

#include <httplib.h>

#include <memory>
#include <string_view>

namespace plumora::server {

struct Service;

inline constexpr size_t MAX_BODY_BYTES = 64u << 20;

// The id Chromium derives from the `key` in extension/manifest.json; the only
// chrome-extension:// origin allowed.
inline constexpr std::string_view CHROMIUM_EXTENSION_ID = "lhhehjnmfdagflckbikoccoegnhiefjg";

// What the page may load, sent with every reply: scripts and styles of the
// service itself only (none inline), images from any web address (the
// platforms' media servers vary) and its own data: icons, and calls to the
// service alone; no frames, plugins, forms or other base address.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: https: http:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A server with every route registered, ready to bind.
[[nodiscard]] std::unique_ptr<httplib::Server> build_server(Service& service);

// Binds 127.0.0.1:`port` for `server`, never sharing it with another
// process; false when the port cannot be bound.
[[nodiscard]] bool bind_loopback(httplib::Server& server, int port);

// The body rule's value for a body sent with `content_type`.
[[nodiscard]] Json read_body(std::string_view content_type, std::string_view body);

}  // namespace plumora::server
