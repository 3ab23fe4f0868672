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

EVP_MD const* sha256_algorithm() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return algorithm;
}

}  // namespace

std::string sha1_hex(std::string_view bytes) {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return digest_hex(algorithm, bytes);
}

std::string sha256_hex(std::string_view bytes) { return digest_hex(sha256_algorithm(), bytes); }

struct Sha256::State {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!state_->context || EVP_DigestInit_ex(state_->context.get(), sha256_algorithm(), nullptr) != 1) {
    throw Failure("the digest is not available", "OSError");
  }
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
  if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) {
    throw Failure("the digest failed", "OSError");
  }
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context.get(), digest, &length) != 1) throw Failure("the digest failed", "OSError");
  return hex_text({reinterpret_cast<char const*>(digest), length});
}

}  // namespace plumora::platform
