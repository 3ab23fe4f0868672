#include "platform/ip_address.h"

#include <arpa/inet.h>

namespace plumora::platform {

bool is_ipv4_address(std::string const& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool is_ipv6_address(std::string const& text) {
  in6_addr address{};
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

}  // namespace plumora::platform
