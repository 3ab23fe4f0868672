/*
 * Hashes in one call through a provider handle that is opened on first use and kept until the
 * process ends.
 */
#include "platform/sha1.h"

#include "common/failure.h"

#include <windows.h>
#include <bcrypt.h>

namespace plumora::platform {

std::array<unsigned char, 20> sha1(std::string_view bytes) {
  // Opened once, shared by every thread (the provider allows that).
  static BCRYPT_ALG_HANDLE const algorithm = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    NTSTATUS const status = BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA1_ALGORITHM, nullptr, 0);
    // Throwing here leaves the static uninitialised, so the next call tries to open the provider
    // again.
    if (status != 0) throw Failure("BCryptOpenAlgorithmProvider(SHA1) failed: " + std::to_string(status), "OSError");
    return handle;
  }();
  std::array<unsigned char, 20> digest{};
  // The input parameter is not const although it is just read, hence the const_cast; null and 0
  // mean no key.
  NTSTATUS const status = BCryptHash(algorithm, nullptr, 0,
                                     reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                     static_cast<ULONG>(bytes.size()), digest.data(), static_cast<ULONG>(digest.size()));
  if (status != 0) throw Failure("BCryptHash(SHA1) failed: " + std::to_string(status), "OSError");
  return digest;
}

}  // namespace plumora::platform
