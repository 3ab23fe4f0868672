#include "extractor/update.h"

#include "extractor/install.h"
#include "extractor/messages.h"
#include "extractor/release.h"
#include "extractor/status.h"
#include "platform/extractor.h"
#include "platform/files.h"
#include "platform/http_client.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;

namespace plumora::extractor {

using platform::extractor_program_name;
using platform::HttpHead;
using platform::HttpSession;
using platform::HttpTimeouts;
using platform::probe_extractor_copy;
using platform::replace_file_durably;

namespace {

constexpr HttpTimeouts FETCH_TIMEOUTS{std::chrono::seconds(30), std::chrono::seconds(60), std::chrono::seconds(600)};

std::string asset_address(std::string base, std::string_view asset) {
  if (!base.empty() && base.back() != '/') base += '/';
  return base + std::string(asset);
}

std::string fetch(HttpSession& session, std::string const& url) {
  std::string body;
  try {
    session.get(
        url, {}, FETCH_TIMEOUTS, [](HttpHead const&) {}, [&](std::string_view piece) { body += piece; }, 1 << 16);
  } catch (std::exception const& failure) {
    throw UpdateRefusal(std::string(MSG_UPDATE_NOT_FETCHED), failure.what());
  }
  return body;
}

// "2026-12-21T05:39:34Z"
std::string now_text() {
  auto const now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  auto const day = std::chrono::floor<std::chrono::days>(now);
  std::chrono::hh_mm_ss const time(now - day);
  char text[16];
  std::snprintf(text, sizeof text, "T%02d:%02d:%02dZ", static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return date_text(std::chrono::year_month_day(day)) + text;
}

// The downloaded program under a name of its own beside the installed copy,
// removed at the end of its scope. The name keeps the installed one's
// extension ("yt-dlp.new.exe"), which Windows runs by.
fs::path staged_name(fs::path const& installed) {
  return fs::path(installed).replace_extension().concat(".new").concat(installed.extension().native());
}

class StagedCopy {
 public:
  StagedCopy(fs::path const& folder, std::string_view program) : file_(staged_name(installed_copy(folder))) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    replace_file_durably(file_, program);
  }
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

}  // namespace

ReleaseSource release_source() {
  auto const variable = [](char const* name) -> std::optional<std::string> {
    char const* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return value;
  };
  ReleaseSource source{std::string(RELEASES_ADDRESS), std::string(PUBLIC_KEY_ADDRESS),
                       std::string(RELEASE_FINGERPRINT)};
  if (auto const releases = variable("PLUMORA_TEST_EXTRACTOR_RELEASES")) {
    source.releases = *releases;
    source.public_key = asset_address(*releases, PUBLIC_KEY_ASSET);
  }
  if (auto const fingerprint = variable("PLUMORA_TEST_EXTRACTOR_FINGERPRINT")) source.fingerprint = *fingerprint;
  return source;
}

bool Updates::update(Extractor& extractor, fs::path const& folder, ReleaseSource const& source) {
  std::lock_guard const one_at_a_time(running_);
  std::optional<std::string> found;
  try {
    HttpSession session;
    ReleaseFiles files;
    files.program = fetch(session, asset_address(source.releases, extractor_program_name()));
    files.checksums = fetch(session, asset_address(source.releases, CHECKSUMS_ASSET));
    files.signature = fetch(session, asset_address(source.releases, SIGNATURE_ASSET));
    files.public_key = fetch(session, source.public_key);
    verify_release(files, extractor_program_name(), source.fingerprint);

    StagedCopy const staged(folder, files.program);
    try {
      found = probe_extractor_copy(staged.file());
    } catch (std::exception const& failure) {
      throw UpdateRefusal(std::string(MSG_NEW_VERSION_NOT_LOADED), failure.what());
    }
    if (!is_newer_version(*found, extractor.loaded_copy().version)) {
      remember(found, false, std::nullopt);
      return false;
    }
    fs::path const installed = installed_copy(folder);
    try {
      extractor.reload([&] { install_copy(installed, files.program); });
    } catch (std::exception const& failure) {
      throw UpdateRefusal(std::string(MSG_UPDATE_NOT_INSTALLED), failure.what());
    }
    if (extractor.loaded_copy().version != *found) {
      // The child loaded it, this process did not: back to what ran before.
      extractor.reload([&] { roll_back_copy(installed); });
      throw UpdateRefusal(std::string(MSG_NEW_VERSION_NOT_LOADED),
                          "yt-dlp " + *found + " did not load in the service; the previous copy stays");
    }
  } catch (UpdateRefusal const& refusal) {
    remember(found, false, refusal.technical());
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
  last_check_ = {{"checked_at", now_text()},
                 {"version", version ? Json(*version) : Json(nullptr)},
                 {"installed", installed},
                 {"error", error ? Json(*error) : Json(nullptr)}};
}

}  // namespace plumora::extractor
