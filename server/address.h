#pragma once
// The service's address, built from its one port (APP_PORT).
#include <string>
#include <string_view>

namespace plumora::server {

// `host` with the service's port: "localhost:8765".
[[nodiscard]] std::string with_port(std::string_view host);
// "127.0.0.1:8765": the loopback address the service listens on, with its port.
[[nodiscard]] std::string const& service_host();
// "http://127.0.0.1:8765": where the page is.
[[nodiscard]] std::string const& service_url();

}  // namespace plumora::server
