#pragma once
// OpenPGP detached signatures, checked by gpgv: the system's /usr/bin/gpgv
// here, the gpgv.exe shipped beside the program on Windows.
#include "common/failure.h"

#include <string>
#include <string_view>

namespace plumora::platform {

// The checker gave no verdict: it is missing, did not start, or ended
// without checking (a crash, its time limit). Never a bad signature.
class VerifierUnavailable : public Failure {
 public:
  explicit VerifierUnavailable(std::string const& message) : Failure(message, "VerifierUnavailable") {}
};

// Checks `signature` (a detached OpenPGP signature) of `data` against the
// keys of `public_keys` (ASCII-armored or binary) and returns the fingerprint
// of the primary key whose key made the good signature: 40 capital hex
// digits. Raises a Failure with the checker's own text when the signature is
// bad, made by another key, or cannot be checked against the keys; a
// VerifierUnavailable when the checker gives no verdict.
[[nodiscard]] std::string signer_fingerprint(std::string_view data, std::string_view signature,
                                             std::string_view public_keys);

}  // namespace plumora::platform
