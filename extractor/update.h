#pragma once
// The in-app install and update of yt-dlp: fetch the latest official release,
// check it, test-load it in a child process, install it and switch the
// running service to it between extractor calls. The update runs when the
// user asks; the first install also when a request needs the extractor and
// there is no copy. Any failure changes nothing.
#include "common/json.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace plumora::tasks {
class Progress;
}  // namespace plumora::tasks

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

// The largest release asset fetched: the program, and each of the checksum
// list, its signature and the key. Past them the download stops.
inline constexpr std::int64_t MAX_PROGRAM_BYTES = std::int64_t{200} << 20;
inline constexpr std::int64_t MAX_SIGNED_LIST_BYTES = std::int64_t{1} << 20;

// yt-dlp's own; for tests, one on this machine: PLUMORA_TEST_EXTRACTOR_RELEASES
// names the base address of the assets and of public.key, and
// PLUMORA_TEST_EXTRACTOR_FINGERPRINT the key's fingerprint. Both hold only for
// an http or https address on 127.0.0.1: no setting outside the program
// points the shipped updater at another server.
[[nodiscard]] ReleaseSource release_source();

// Runs one install, update or rollback at a time and remembers what the last
// update check found.
class Updates {
 public:
  // Installs the latest release into `folder` when it is newer than the
  // loaded copy, or when there is no copy; returns whether it did. Reports
  // into `progress`; raises tasks::Cancelled once that is cancelled, an
  // UpdateRefusal when it fails.
  bool update(Extractor& extractor, std::filesystem::path const& folder, ReleaseSource const& source,
              tasks::Progress& progress);

  // Installs the latest release when there is no copy (nothing when one came
  // meanwhile, through another request); raises as update().
  void install_first_copy(Extractor& extractor, std::filesystem::path const& folder, ReleaseSource const& source,
                          tasks::Progress& progress);

  // Goes back to the copy the last update replaced (or to the user's or the
  // system's); false when no update is installed to go back from.
  bool roll_back(Extractor& extractor, std::filesystem::path const& folder);

  // {"checked_at", "version" (found, or null), "installed", "error" (or null)}; null before any check.
  [[nodiscard]] Json last_check() const;

 private:
  bool install_latest(Extractor& extractor, std::filesystem::path const& folder, ReleaseSource const& source,
                      tasks::Progress& progress);
  void remember(std::optional<std::string> const& version, bool installed, std::optional<std::string> const& error);

  std::timed_mutex running_;
  mutable std::mutex state_;
  Json last_check_;
};

}  // namespace plumora::extractor
