#include "platform/digest.h"

#include "common/failure.h"
#include "common/text.h"

// windows.h first: bcrypt.h uses its types.
#include <windows.h>

#include <bcrypt.h>

namespace plumora::platform {

namespace {

// `provider` is opened once by its caller and shared by every thread (CNG
// allows that).
std::string digest_hex(BCRYPT_ALG_HANDLE provider, size_t digest_size, std::string_view bytes) {
  std::string digest(digest_size, '\0');
  NTSTATUS const status = BCryptHash(provider, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                     static_cast<ULONG>(bytes.size()), reinterpret_cast<PUCHAR>(digest.data()),
                                     static_cast<ULONG>(digest_size));
  if (status != 0) throw Failure("BCryptHash failed: " + std::to_string(status), "OSError");
  return hex_text(digest);
}

// Throws rather than return a null handle: a static whose initialiser throws stays uninitialised,
// so the next digest call tries to open the provider again.
BCRYPT_ALG_HANDLE opened(wchar_t const* algorithm) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  NTSTATUS const status = BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0);
  if (status != 0) throw Failure("BCryptOpenAlgorithmProvider failed: " + std::to_string(status), "OSError");
  return handle;
}

BCRYPT_ALG_HANDLE sha256_provider() {
  static BCRYPT_ALG_HANDLE const provider = opened(BCRYPT_SHA256_ALGORITHM);
  return provider;
}

}  // namespace

std::string sha1_hex(std::string_view bytes) {
  static BCRYPT_ALG_HANDLE const provider = opened(BCRYPT_SHA1_ALGORITHM);
  // A SHA-1 digest is 20 bytes, so the text has 40 hex digits; SHA-256 below gives 32 bytes and 64
  // digits.
  return digest_hex(provider, 20, bytes);
}

std::string sha256_hex(std::string_view bytes) { return digest_hex(sha256_provider(), 32, bytes); }

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  NTSTATUS const status = BCryptCreateHash(sha256_provider(), &state_->hash, nullptr, 0, nullptr, 0, 0);
  if (status != 0) throw Failure("BCryptCreateHash failed: " + std::to_string(status), "OSError");
}

Sha256::~Sha256() { BCryptDestroyHash(state_->hash); }

void Sha256::add(std::string_view bytes) {
  NTSTATUS const status = BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                         static_cast<ULONG>(bytes.size()), 0);
  if (status != 0) throw Failure("BCryptHashData failed: " + std::to_string(status), "OSError");
}

std::string Sha256::hex() {
  std::string digest(32, '\0');
  NTSTATUS const status = BCryptFinishHash(state_->hash, reinterpret_cast<PUCHAR>(digest.data()), 32, 0);
  if (status != 0) throw Failure("BCryptFinishHash failed: " + std::to_string(status), "OSError");
  return hex_text(digest);
}

}  // namespace plumora::platform
