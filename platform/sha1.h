#pragma once
// The SHA-1 digest, from the system's cryptography library.
#include <array>
#include <string_view>

namespace plumora::platform {

[[nodiscard]] std::array<unsigned char, 20> sha1(std::string_view bytes);

}  // namespace plumora::platform
