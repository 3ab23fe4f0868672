#include "platform/digest.h"

#include "common/text.h"

#include <openssl/evp.h>

namespace plumora::platform {

namespace {

std::string digest_hex(EVP_MD const* algorithm, std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, algorithm, nullptr);
  return hex_text({reinterpret_cast<char const*>(digest), length});
}

}  // namespace

std::string sha1_hex(std::string_view bytes) { return digest_hex(EVP_sha1(), bytes); }

std::string sha256_hex(std::string_view bytes) { return digest_hex(EVP_sha256(), bytes); }

}  // namespace plumora::platform
