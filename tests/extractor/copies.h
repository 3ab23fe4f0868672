#pragma once
// Copies of the loaded yt_dlp package under other versions, and OpenPGP keys
// made for the test, to stand in for yt-dlp's releases.
#include <filesystem>
#include <string>

namespace plumora {

// Where a copy imports: everywhere, nowhere, or only in an isolated Python
// (python3 -I, as the child that test-loads an update runs) and not in the
// service's own interpreter.
enum class Loads { everywhere, nowhere, only_isolated };

// Writes a zip application of the yt_dlp package folder `package` as
// yt-dlp's release is, its version set to `version`, importing as `loads`.
void write_copy_zip(std::filesystem::path const& package, std::filesystem::path const& zip, std::string const& version,
                    Loads loads = Loads::everywhere);

// Makes `site`/yt_dlp: links to the files of `package`, its version set to
// `version`, as pip would leave a copy in a site folder.
void write_copy_folder(std::filesystem::path const& package, std::filesystem::path const& site,
                       std::string const& version);

// A signing key made with gpg --batch in a folder of its own.
class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  SigningKey(SigningKey const&) = delete;
  SigningKey& operator=(SigningKey const&) = delete;

  [[nodiscard]] std::string const& fingerprint() const { return fingerprint_; }
  [[nodiscard]] std::string armored_public_key() const;
  // A detached binary signature of `data`.
  [[nodiscard]] std::string sign(std::string const& data) const;

 private:
  [[nodiscard]] std::string gpg(std::string const& arguments) const;
  std::filesystem::path home_;
  std::string fingerprint_;
};

}  // namespace plumora
