/*
 * Hashes the whole input in one call; the static_assert ties the array's size to what OpenSSL
 * writes.
 */
#include "platform/sha1.h"

#include <openssl/sha.h>

namespace plumora::platform {

std::array<unsigned char, 20> sha1(std::string_view bytes) {
  static_assert(SHA_DIGEST_LENGTH == 20);
  std::array<unsigned char, 20> digest{};
  SHA1(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

}  // namespace plumora::platform
