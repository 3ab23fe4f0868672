#include "extractor/update.h"

#include "common/failure.h"
#include "common/text.h"
#include "extractor/install.h"
#include "extractor/messages.h"
#include "extractor/release.h"
#include "extractor/status.h"
#include "platform/digest.h"
#include "platform/extractor.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "tasks/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace fs = std::filesystem;

namespace plumora::extractor {

using platform::extractor_program_name;
using platform::ExtractorCopy;
using platform::ExtractorSource;
using platform::HttpHead;
using platform::HttpSession;
using platform::HttpTimeouts;
using platform::probe_extractor_copy;
using platform::Sha256;
using platform::StreamedFile;
using tasks::Cancelled;
using tasks::Progress;

namespace {

constexpr HttpTimeouts FETCH_TIMEOUTS{std::chrono::seconds(30), std::chrono::seconds(60), std::chrono::seconds(600)};

// The base may end in a slash or not; both give the same address.
std::string asset_address(std::string base, std::string_view asset) {
  if (!base.empty() && base.back() != '/') base += '/';
  return base + std::string(asset);
}

// Whether `url` is an http or https address of 127.0.0.1 (any port).
bool is_loopback_address(std::string_view url) {
  std::string const lower = ascii_lower(url);
  std::string_view rest = lower;
  if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else {
    return false;
  }
  std::string_view const authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view constexpr HOST = "127.0.0.1";
  if (!authority.starts_with(HOST)) return false;
  std::string_view const port = authority.substr(HOST.size());
  if (port.empty()) return true;
  return port.size() > 1 && port.front() == ':' &&
         std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// How a transfer shows in its task: the program's bytes are the ones its
// bar follows; the small files around it only answer a cancel.
enum class Shown { bytes, nothing };

// Hands `url`'s body to `take` piece by piece; a cancel of `progress` stops
// the transfer, as do `limit` bytes passed (announced or received). Failures
// of `take` reach the caller as they are.
void fetch(HttpSession& session, std::string const& url, std::int64_t limit, Progress& progress, Shown shown,
           std::function<void(std::string_view)> const& take) {
  auto const refuse_past_limit = [&](std::int64_t bytes) {
    if (bytes > limit) {
      throw UpdateRefusal(std::string(MSG_UPDATE_NOT_FETCHED),
                          url + ": larger than " + std::to_string(limit >> 20) + " MiB");
    }
  };
  progress.check_cancelled();
  std::int64_t received = 0;
  try {
    session.get(
        url, {}, FETCH_TIMEOUTS, [](HttpHead const&) {},
        [&](std::string_view piece) {
          received += static_cast<std::int64_t>(piece.size());
          refuse_past_limit(received);
          take(piece);
        },
        1 << 16,
        [&](std::int64_t on_wire, std::int64_t length) {
          refuse_past_limit(length);
          progress.check_cancelled();
          if (shown == Shown::bytes) {
            progress.set_bytes(on_wire, length < 0 ? std::nullopt : std::optional<std::int64_t>(length));
          }
        });
  } catch (UpdateRefusal const&) {
    throw;
  } catch (Cancelled const&) {
    throw;
  } catch (std::exception const& failure) {
    throw UpdateRefusal(std::string(MSG_UPDATE_NOT_FETCHED), failure.what());
  }
}

std::string fetch_text(HttpSession& session, std::string const& url, Progress& progress) {
  std::string body;
  fetch(session, url, MAX_SIGNED_LIST_BYTES, progress, Shown::nothing, [&](std::string_view piece) { body += piece; });
  return body;
}

// A failure to write the download where it goes.
template <typename Step>
void or_not_installed(Step const& step) {
  try {
    step();
  } catch (std::exception const& failure) {
    throw UpdateRefusal(std::string(MSG_UPDATE_NOT_INSTALLED), failure.what());
  }
}

// The program streamed to `file`, never held in memory; returns its SHA-256.
std::string fetch_program(HttpSession& session, std::string const& url, fs::path const& file, Progress& progress) {
  Sha256 digest;
  std::optional<StreamedFile> written;
  or_not_installed([&] {
    fs::create_directories(file.parent_path());
    written.emplace(file);
  });
  fetch(session, url, MAX_PROGRAM_BYTES, progress, Shown::bytes, [&](std::string_view piece) {
    digest.add(piece);
    or_not_installed([&] { written->write(piece); });
  });
  or_not_installed([&] { written->finish(); });
  return digest.hex();
}

// The loaded copy's version; nothing when there is no copy (which is never
// run) or the copy does not answer, so that a release can take its place.
std::optional<std::string> current_version(Extractor& extractor) {
  try {
    return extractor.loaded_copy().version;
  } catch (Failure const&) {
    return std::nullopt;
  }
}

// Holds `running` for its scope, once it is free; a cancel ends the wait.
std::unique_lock<std::timed_mutex> one_at_a_time(std::timed_mutex& running, Progress const& progress) {
  std::unique_lock lock(running, std::defer_lock);
  while (!lock.try_lock_for(std::chrono::milliseconds(100))) progress.check_cancelled();
  return lock;
}

// "2026-12-21T05:39:34Z"
std::string now_text() {
  auto const now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  auto const day = std::chrono::floor<std::chrono::days>(now);
  std::chrono::hh_mm_ss const time(now - day);
  char text[16];
  // "T05:39:34Z" takes 11 bytes with its ending zero. The system clock counts in UTC, hence the Z.
  std::snprintf(text, sizeof text, "T%02d:%02d:%02dZ", static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return date_text(std::chrono::year_month_day(day)) + text;
}

// The staged name of a download, removed at the end of its scope unless
// its file has been renamed into place.
class StagedCopy {
 public:
  explicit StagedCopy(fs::path file) : file_(std::move(file)) {}
  ~StagedCopy() {
    std::error_code ec;
    fs::remove(file_, ec);
  }
  StagedCopy(StagedCopy const&) = delete;
  StagedCopy& operator=(StagedCopy const&) = delete;
  [[nodiscard]] fs::path const& file() const { return file_; }

 private:
  fs::path file_;
};

// Puts the `staged` copy of yt-dlp `version` in place of `installed` and
// loads it; raises an UpdateRefusal, the folder and the loaded copy as they
// were, when it does not load and answer here.
void install_on_trial(Extractor& extractor, fs::path const& installed, fs::path const& staged,
                      std::string const& version) {
  // The copy it replaces becomes the previous one only once the new one runs
  // and answers in this process; until then the folder can go back whole.
  std::optional<TrialInstall> trial;
  std::string_view message = MSG_UPDATE_NOT_INSTALLED;
  std::string technical;
  try {
    extractor.reload([&] { trial.emplace(installed, staged); });
    message = MSG_NEW_VERSION_NOT_LOADED;
    ExtractorCopy const loaded = extractor.loaded_copy();
    if (loaded.source == ExtractorSource::updated && loaded.version == version) {
      message = MSG_UPDATE_NOT_INSTALLED;
      trial->keep();
      return;
    }
    technical = "yt-dlp " + version + " did not load in the service (yt-dlp " + loaded.version + " did)";
  } catch (std::exception const& failure) {
    technical = failure.what();
  }
  if (trial) {
    try {
      extractor.reload([&] { trial->take_back(); });
      technical += "; the copies in place stay";
    } catch (std::exception const& failure) {
      technical += "; then: " + std::string(failure.what());
    }
  }
  throw UpdateRefusal(std::string(message), technical);
}

}  // namespace

ReleaseSource release_source() {
  auto const variable = [](char const* name) -> std::optional<std::string> {
    char const* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return value;
  };
  ReleaseSource source{std::string(RELEASES_ADDRESS), std::string(PUBLIC_KEY_ADDRESS),
                       std::string(RELEASE_FINGERPRINT)};
  auto const releases = variable("PLUMORA_TEST_EXTRACTOR_RELEASES");
  if (!releases || !is_loopback_address(*releases)) return source;
  source.releases = *releases;
  source.public_key = asset_address(*releases, PUBLIC_KEY_ASSET);
  if (auto const fingerprint = variable("PLUMORA_TEST_EXTRACTOR_FINGERPRINT")) source.fingerprint = *fingerprint;
  return source;
}

bool Updates::update(Extractor& extractor, fs::path const& folder, ReleaseSource const& source, Progress& progress) {
  auto const lock = one_at_a_time(running_, progress);
  return install_latest(extractor, folder, source, progress);
}

void Updates::install_first_copy(Extractor& extractor, fs::path const& folder, ReleaseSource const& source,
                                 Progress& progress) {
  auto const lock = one_at_a_time(running_, progress);
  if (!current_version(extractor)) install_latest(extractor, folder, source, progress);
}

bool Updates::install_latest(Extractor& extractor, fs::path const& folder, ReleaseSource const& source,
                             Progress& progress) {
  std::optional<std::string> found;
  try {
    std::string const program_name(extractor_program_name());
    HttpSession session;
    SignedChecksums list;
    list.checksums = fetch_text(session, asset_address(source.releases, CHECKSUMS_ASSET), progress);
    list.signature = fetch_text(session, asset_address(source.releases, SIGNATURE_ASSET), progress);
    list.public_key = fetch_text(session, source.public_key, progress);
    std::string const listed = verified_digest(list, program_name, source.fingerprint);

    fs::path const installed = installed_copy(folder);
    StagedCopy const staged(staged_copy(installed));
    check_digest(program_name, listed,
                 fetch_program(session, asset_address(source.releases, program_name), staged.file(), progress));
    try {
      found = probe_extractor_copy(staged.file());
    } catch (std::exception const& failure) {
      throw UpdateRefusal(std::string(MSG_NEW_VERSION_NOT_LOADED), failure.what());
    }
    std::optional<std::string> const current = current_version(extractor);
    if (current && !is_newer_version(*found, *current)) {
      remember(found, false, std::nullopt);
      return false;
    }
    progress.check_cancelled();
    install_on_trial(extractor, installed, staged.file(), *found);
  } catch (UpdateRefusal const& refusal) {
    remember(found, false, refusal.technical());
    throw;
  } catch (Cancelled const&) {
    throw;
  } catch (std::exception const& failure) {
    remember(found, false, failure.what());
    throw UpdateRefusal(std::string(MSG_UPDATE_FAILED), failure.what());
  }
  remember(found, true, std::nullopt);
  return true;
}

bool Updates::roll_back(Extractor& extractor, fs::path const& folder) {
  std::lock_guard const one_at_a_time(running_);
  fs::path const installed = installed_copy(folder);
  // Asked under the lock, so the answer still holds when the reload below acts on it. The
  // remembered check is left alone: it goes on describing the last update.
  if (!can_roll_back(installed)) return false;
  extractor.reload([&] { roll_back_copy(installed); });
  return true;
}

Json Updates::last_check() const {
  std::lock_guard const lock(state_);
  return last_check_;
}

void Updates::remember(std::optional<std::string> const& version, bool installed,
                       std::optional<std::string> const& error) {
  std::lock_guard const lock(state_);
  // The record is replaced as a whole under the lock, so last_check never copies fields from two
  // different runs. Null for `error` with `installed` false means that nothing newer was found.
  last_check_ = {{"checked_at", now_text()},
                 {"version", version ? Json(*version) : Json(nullptr)},
                 {"installed", installed},
                 {"error", error ? Json(*error) : Json(nullptr)}};
}

}  // namespace plumora::extractor
