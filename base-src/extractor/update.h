#pragma once
// The in-app update of yt-dlp, only when the user asks: fetch the latest
// official release, check it, test-load it in a child process, install it and
// switch the running service to it between extractor calls. Any failure
// changes nothing.
#include "common/json.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace plumora::platform {
class Extractor;
}  // namespace plumora::platform

namespace plumora::extractor {

using platform::Extractor;

struct ReleaseSource {
  std::string releases;     // base address of the assets
  std::string public_key;   // address of the signing key
  std::string fingerprint;  // its pinned fingerprint
};

// yt-dlp's own, or the test one named by the two test-only variables.
[[nodiscard]] ReleaseSource release_source();

// Runs one update or rollback at a time and remembers what the last update
// check found.
class Updates {
 public:
  // Installs the latest release into `folder` when it is newer than the
  // loaded copy; returns whether it did. Raises an UpdateRefusal.
  bool update(Extractor& extractor, std::filesystem::path const& folder, ReleaseSource const& source);

  // Goes back to the copy the last update replaced (or to the user's or the
  // system's); false when no update is installed to go back from.
  bool roll_back(Extractor& extractor, std::filesystem::path const& folder);

  // {"checked_at", "version" (found, or null), "installed", "error" (or null)}; null before any check.
  [[nodiscard]] Json last_check() const;

 private:
  void remember(std::optional<std::string> const& version, bool installed, std::optional<std::string> const& error);

  std::mutex running_;
  mutable std::mutex state_;
  Json last_check_;
};

}  // namespace plumora::extractor
