#pragma once
// Hash digests as lower-case hex, from the system's cryptography library.
#include <string>
#include <string_view>

namespace plumora::platform {

[[nodiscard]] std::string sha1_hex(std::string_view bytes);
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

}  // namespace plumora::platform
