// With gpgv, which checks signatures against a given key file and nothing else
// (no trust database, no key servers).
#include "platform/signature.h"

#include "common/failure.h"
#include "common/path_text.h"
#include "common/text.h"
#include "platform/child_process.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace plumora::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ARMOR_BEGIN = "-----BEGIN PGP PUBLIC KEY BLOCK-----";

// gpgv reads binary key files only: the armor's base64 body, without its
// header lines and checksum line, decoded.
std::string dearmored(std::string_view keys) {
  size_t const begin = keys.find(ARMOR_BEGIN);
  if (begin == std::string_view::npos) return std::string(keys);
  std::istringstream lines{std::string(keys.substr(begin + ARMOR_BEGIN.size()))};
  std::string line;
  std::string body;
  bool in_body = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("-----", 0) == 0) break;
    if (!in_body) {
      in_body = line.empty();
      continue;
    }
    if (line.rfind('=', 0) == 0) break;
    body += line;
  }
  std::optional<std::string> decoded = base64_decoded(body);
  if (!decoded) throw Failure("the public key's armor is not base64", "ValueError");
  return std::move(*decoded);
}

class CheckFolder {
 public:
  CheckFolder() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("plumora-signature-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directory(path_);
  }
  ~CheckFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  CheckFolder(CheckFolder const&) = delete;
  CheckFolder& operator=(CheckFolder const&) = delete;

  fs::path write(char const* name, std::string_view bytes) const {
    fs::path const file = path_ / name;
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }

 private:
  fs::path path_;
};

}  // namespace

std::string signer_fingerprint(std::string_view data, std::string_view signature, std::string_view public_keys) {
  CheckFolder const folder;
  fs::path const keyring = folder.write("keys.gpg", dearmored(public_keys));
  fs::path const signature_file = folder.write("data.sig", signature);
  fs::path const data_file = folder.write("data", data);
  ProgramRun const run = run_program(
      {"gpgv", "--status-fd", "1", "--keyring", utf8_of(keyring), utf8_of(signature_file), utf8_of(data_file)},
      std::chrono::seconds(60));
  // "[GNUPG:] VALIDSIG <signing key> <date> ... <primary key>"
  std::istringstream lines(run.output + run.errors);
  std::string line;
  std::string fingerprint;
  std::string said;  // gpgv's words for people, without the status lines
  while (std::getline(lines, line)) {
    if (line.rfind("[GNUPG:] VALIDSIG ", 0) == 0) fingerprint = line.substr(line.find_last_of(' ') + 1);
    if (line.rfind("[GNUPG:] ", 0) != 0) said += line + "\n";
  }
  if (run.exit_status != 0 || fingerprint.empty()) throw Failure(strip_spaces(said), "SignatureError");
  return fingerprint;
}

}  // namespace plumora::platform
