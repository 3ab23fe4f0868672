#include "platform/digest.h"

#include "common/failure.h"
#include "common/text.h"

#include <openssl/evp.h>

namespace plumora::platform {

namespace {

// `algorithm` is fetched once by its caller: a digest named at each call is
// fetched each time, under a lock that the threads reading a large data file
// would queue on.
std::string digest_hex(EVP_MD const* algorithm, std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (algorithm == nullptr || EVP_Digest(bytes.data(), bytes.size(), digest, &length, algorithm, nullptr) != 1) {
    throw Failure("the digest is not available", "OSError");
  }
  return hex_text({reinterpret_cast<char const*>(digest), length});
}

}  // namespace

std::string sha1_hex(std::string_view bytes) {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return digest_hex(algorithm, bytes);
}

std::string sha256_hex(std::string_view bytes) {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return digest_hex(algorithm, bytes);
}

}  // namespace plumora::platform
