#include "tests/support/test_certificates.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace plumora {

namespace fs = std::filesystem;

namespace {

void run(std::string const& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string quoted(fs::path const& path) { return "'" + path.string() + "'"; }

void make_authority(fs::path const& folder, std::string const& name) {
  run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=" + name + "' -keyout " +
      quoted(folder / (name + "-key.pem")) + " -out " + quoted(folder / (name + ".pem")));
}

}  // namespace

TestCertificates::TestCertificates() {
  make_authority(folder_.path(), "trusted-ca");
  make_authority(folder_.path(), "unknown-ca");
}

ServerCertificate TestCertificates::server(std::string const& name, std::string const& alt_names, bool trusted) {
  fs::path const folder = folder_.path();
  std::string const ca = trusted ? "trusted-ca" : "unknown-ca";
  ServerCertificate const made{folder / (name + ".pem"), folder / (name + "-key.pem")};
  fs::path const request = folder / (name + ".csr");
  fs::path const extensions = folder / (name + ".ext");
  std::ofstream(extensions) << "subjectAltName=" << alt_names << "\n";
  run("openssl req -newkey rsa:2048 -nodes -subj '/CN=" + name + "' -keyout " + quoted(made.key) + " -out " +
      quoted(request));
  run("openssl x509 -req -days 2 -in " + quoted(request) + " -CA " + quoted(folder / (ca + ".pem")) + " -CAkey " +
      quoted(folder / (ca + "-key.pem")) + " -CAcreateserial -extfile " + quoted(extensions) + " -out " +
      quoted(made.certificate));
  return made;
}

}  // namespace plumora
