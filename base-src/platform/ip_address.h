#pragma once
// Address texts as the system's own parser reads them.
#include <string>

namespace plumora::platform {

// A dotted IPv4 address ("127.0.0.1"), as inet_pton reads one.
[[nodiscard]] bool is_ipv4_address(std::string const& text);

// An IPv6 address without zone ("::1"), as inet_pton reads one.
[[nodiscard]] bool is_ipv6_address(std::string const& text);

}  // namespace plumora::platform
