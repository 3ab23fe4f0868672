#pragma once
// OpenPGP detached signatures.
#include <string>
#include <string_view>

namespace plumora::platform {

// Checks `signature` (a detached OpenPGP signature) of `data` against the
// keys of `public_keys` (ASCII-armored or binary) and returns the fingerprint
// of the primary key whose key made the good signature: 40 capital hex
// digits. Raises a Failure with the checker's own text when the signature is
// bad, made by another key, or cannot be checked.
[[nodiscard]] std::string signer_fingerprint(std::string_view data, std::string_view signature,
                                             std::string_view public_keys);

}  // namespace plumora::platform
