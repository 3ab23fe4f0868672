#include "platform/digest.h"

#include "common/failure.h"
#include "common/text.h"

#include <windows.h>
#include <bcrypt.h>

namespace plumora::platform {

namespace {

// `provider` is opened once by its caller and shared by every thread (CNG
// allows that).
std::string digest_hex(BCRYPT_ALG_HANDLE provider, size_t digest_size, std::string_view bytes) {
  std::string digest(digest_size, '\0');
  NTSTATUS const status =
      BCryptHash(provider, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                 static_cast<ULONG>(bytes.size()), reinterpret_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest_size));
  if (status != 0) throw Failure("BCryptHash failed: " + std::to_string(status), "OSError");
  return hex_text(digest);
}

BCRYPT_ALG_HANDLE opened(wchar_t const* algorithm) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  NTSTATUS const status = BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0);
  if (status != 0) throw Failure("BCryptOpenAlgorithmProvider failed: " + std::to_string(status), "OSError");
  return handle;
}

}  // namespace

std::string sha1_hex(std::string_view bytes) {
  static BCRYPT_ALG_HANDLE const provider = opened(BCRYPT_SHA1_ALGORITHM);
  return digest_hex(provider, 20, bytes);
}

std::string sha256_hex(std::string_view bytes) {
  static BCRYPT_ALG_HANDLE const provider = opened(BCRYPT_SHA256_ALGORITHM);
  return digest_hex(provider, 32, bytes);
}

}  // namespace plumora::platform
