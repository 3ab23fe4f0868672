#pragma once
// yt-dlp's official releases and the checks a downloaded one must pass before
// it is installed. Nothing here fetches: the caller brings the files.
#include "common/failure.h"

#include <string>
#include <string_view>

namespace plumora::extractor {

// Where the latest release's assets are fetched from, and yt-dlp's release
// signing key with its fingerprint. Tests replace them with a release they
// serve on 127.0.0.1 (release_source()).
inline constexpr std::string_view RELEASES_ADDRESS = "https://github.com/yt-dlp/yt-dlp/releases/latest/download/";
inline constexpr std::string_view PUBLIC_KEY_ADDRESS =
    "https://raw.githubusercontent.com/yt-dlp/yt-dlp/master/public.key";
inline constexpr std::string_view RELEASE_FINGERPRINT = "AC0C BBE6 848D 6A87 3464 AF4E 57CF 6593 3B5A 7581";

// The signed checksum list (the program is platform::extractor_program_name()).
inline constexpr std::string_view CHECKSUMS_ASSET = "SHA2-256SUMS";
inline constexpr std::string_view SIGNATURE_ASSET = "SHA2-256SUMS.sig";
inline constexpr std::string_view PUBLIC_KEY_ASSET = "public.key";

// A failed update: the message is for the user, `technical` the underlying text.
class UpdateRefusal : public Failure {
 public:
  UpdateRefusal(std::string const& message, std::string technical)
      : Failure(message, "UpdateRefusal"), technical_(std::move(technical)) {}
  [[nodiscard]] std::string const& technical() const noexcept { return technical_; }

 private:
  std::string technical_;
};

// The checksum list of a release and what vouches for it.
struct SignedChecksums {
  std::string checksums;   // SHA2-256SUMS: "<hex>  <name>" lines
  std::string signature;   // SHA2-256SUMS.sig, detached
  std::string public_key;  // the signing key, as published
};

// The SHA-256 (lower-case hex) that the list gives for `program_name`, once
// the list is found signed by the key whose primary fingerprint is
// `fingerprint` (spaces and case do not matter); raises an UpdateRefusal
// otherwise, or when the list names no such program.
[[nodiscard]] std::string verified_digest(SignedChecksums const& list, std::string_view program_name,
                                          std::string_view fingerprint);

// Raises an UpdateRefusal unless `actual`, the downloaded program's SHA-256,
// is the `listed` one.
void check_digest(std::string_view program_name, std::string const& listed, std::string const& actual);

}  // namespace plumora::extractor
