#include "extractor/release.h"

#include "extractor/messages.h"
#include "platform/signature.h"

#include <cctype>
#include <sstream>

namespace plumora::extractor {

using platform::signer_fingerprint;

namespace {

// "AC0C bbe6" becomes "AC0CBBE6". Only the expected fingerprint passes through here, so the
// signer's must already be upper case without spaces.
std::string fingerprint_digits(std::string_view text) {
  std::string digits;
  for (char const c : text) {
    if (c != ' ') digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return digits;
}

// The digest listed for `name`: "<hex>  <name>" or "<hex> *<name>" lines.
std::string listed_digest(std::string const& checksums, std::string_view name) {
  std::istringstream lines(checksums);
  std::string line;
  while (std::getline(lines, line)) {
    // getline leaves the carriage return of a CRLF line, which would keep the name from matching.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t const gap = line.find(' ');
    if (gap == std::string::npos) continue;
    std::string_view rest = std::string_view(line).substr(gap);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '*')) rest.remove_prefix(1);
    // The whole name must match, so a line for "yt-dlp.exe" does not answer for "yt-dlp".
    if (rest == name) {
      std::string digest = line.substr(0, gap);
      for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return digest;
    }
  }
  // An empty answer equals no SHA-256 text, so an unlisted program is refused by the same
  // comparison as a wrong one.
  return {};
}

}  // namespace

std::string verified_digest(SignedChecksums const& list, std::string_view program_name, std::string_view fingerprint) {
  std::string signer;
  try {
    signer = signer_fingerprint(list.checksums, list.signature, list.public_key);
  } catch (platform::VerifierUnavailable const& unavailable) {
    throw UpdateRefusal(std::string(MSG_VERIFIER_UNAVAILABLE), unavailable.what());
  } catch (Failure const& failure) {
    throw UpdateRefusal(std::string(MSG_BAD_SIGNATURE), failure.what());
  }
  if (signer != fingerprint_digits(fingerprint)) {
    throw UpdateRefusal(std::string(MSG_NOT_SIGNED_BY_YTDLP),
                        "signed by " + signer + ", expected " + fingerprint_digits(fingerprint));
  }
  std::string listed = listed_digest(list.checksums, program_name);
  if (listed.empty()) {
    throw UpdateRefusal(std::string(MSG_BAD_CHECKSUM),
                        std::string(program_name) + ": not listed in " + std::string(CHECKSUMS_ASSET));
  }
  return listed;
}

void check_digest(std::string_view program_name, std::string const& listed, std::string const& actual) {
  if (listed != actual) {
    throw UpdateRefusal(std::string(MSG_BAD_CHECKSUM),
                        std::string(program_name) + ": SHA-256 " + actual + ", listed " + listed);
  }
}

}  // namespace plumora::extractor
