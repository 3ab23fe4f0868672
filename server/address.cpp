#include "server/address.h"

#include "server/constants.h"

namespace plumora::server {

std::string with_port(std::string_view host) { return std::string(host) + ":" + std::to_string(APP_PORT); }

std::string const& service_host() {
  static std::string const host = with_port(LOOPBACK_ADDRESS);
  return host;
}

std::string const& service_url() {
  static std::string const url = "http://" + service_host();
  return url;
}

}  // namespace plumora::server
