#pragma once
// Certificate authorities and server certificates of a test's own, made with
// the openssl program, for HTTPS fixture servers.
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <string>

namespace plumora {

struct ServerCertificate {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

class TestCertificates {
 public:
  // Makes a trusted authority and an unknown one. Throws when openssl fails.
  TestCertificates();
  // The trusted authority's certificate, for SSL_CERT_FILE.
  [[nodiscard]] std::filesystem::path trusted_authority() const { return folder_.path() / "trusted-ca.pem"; }
  // A certificate for `names` (subjectAltName entries such as "IP:127.0.0.1"
  // or "DNS:localhost"), signed by the trusted authority or the unknown one.
  [[nodiscard]] ServerCertificate server(std::string const& name, std::string const& alt_names, bool trusted = true);

 private:
  TempDir folder_;
};

}  // namespace plumora
