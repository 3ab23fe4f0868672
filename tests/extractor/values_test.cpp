// Versions, ages, the installed copies of the extractor and where its
// releases come from, without Python.
#include "common/failure.h"
#include "extractor/install.h"
#include "extractor/release.h"
#include "extractor/status.h"
#include "extractor/update.h"
#include "platform/extractor.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace plumora::extractor {

namespace fs = std::filesystem;
using platform::ExtractorCopy;
using platform::ExtractorSource;
using namespace std::chrono;

namespace {

// The first three parts form the date and a fourth is ignored by release_date, though it counts in
// the order: 2023.03.04.1 is newer than 2023.03.04. Parts compare as numbers, since as text "10"
// would sort before "9" and 2023.10.07 would seem older than 2023.9.24. Equal versions are not
// newer.
TEST(ExtractorVersions, ReleaseDatesAndOrder) {
  EXPECT_EQ(release_date("2023.03.04"), year_month_day(year(2023), month(3), day(4)));
  EXPECT_EQ(release_date("2025.04.30.1"), year_month_day(year(2025), month(4), day(30)));
  // Well formed, but February has no 30th. year_month_day can hold such a date, so it has to be
  // rejected explicitly.
  EXPECT_EQ(release_date("2023.02.30"), std::nullopt);
  EXPECT_EQ(release_date("nightly"), std::nullopt);
  struct Case {
    char const* candidate;
    char const* current;
    bool newer;
  } const cases[] = {{"2025.04.30", "2023.03.04", true},  {"2023.03.04.1", "2023.03.04", true},
                     {"2023.03.04", "2023.03.04", false}, {"2023.03.04", "2023.03.04.1", false},
                     {"2023.10.07", "2023.9.24", true},   {"2023.03.04", "2026.12.06", false}};
  for (auto const& c : cases)
    EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer) << c.candidate << " " << c.current;
}

// The current day is passed in, so the result does not depend on the clock. The limit is tested on
// both sides: 90 days give no warning, 91 do.
TEST(ExtractorVersions, TheDescriptionWarnsPastNinetyDays) {
  // The empty fourth value comes out below as a null js_runtime, and the list as
  // missing_internals.
  ExtractorCopy const copy{"2023.03.04",
                           ExtractorSource::user,
                           "/home/a/.local/lib/python3.11/site-packages/yt_dlp",
                           "",
                           {"get_output_path"}};
  // sys_days counts whole days, so adding 90 to 4 March 2023 gives 2 June 2023.
  sys_days const released = sys_days(year(2023) / 3 / 4);
  Json const fresh = describe_copy(copy, released + days(90));
  // Compares the whole object, so a key added to the description must be added here too.
  EXPECT_EQ(fresh, Json({{"version", "2023.03.04"},
                         {"source", "usuário"},
                         {"path", "/home/a/.local/lib/python3.11/site-packages/yt_dlp"},
                         {"release_date", "2023-03-04"},
                         {"age_days", 90},
                         {"warning", nullptr},
                         {"js_runtime", nullptr},
                         {"missing_internals", {"get_output_path"}}}));
  Json const old = describe_copy(copy, released + days(91));
  EXPECT_EQ(old["warning"], "O extrator tem 91 dias; os sites mudam com frequência. Atualize para continuar baixando.");
  EXPECT_EQ(
      describe_copy({"2026.12.06", ExtractorSource::updated, "/x/yt-dlp", "/usr/bin/node", {}}, released)["source"],
      "atualizado");
  EXPECT_EQ(describe_copy({"2023.03.04", ExtractorSource::system, "/usr/lib", "", {}}, released)["source"], "sistema");
  // A version without a date has no age to measure, so there is no warning either.
  Json const undated = describe_copy({"nightly", ExtractorSource::system, "/usr/lib", "", {}}, released);
  EXPECT_EQ(undated["release_date"], nullptr);
  EXPECT_EQ(undated["warning"], nullptr);
}

// The folder's files and what each holds.
std::map<std::string, std::string> folder_files(fs::path const& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (auto const& entry : fs::directory_iterator(folder)) files[entry.path().filename()] = read_file(entry.path());
  return files;
}

// A copy staged beside `file` with `text`, then tried in its place.
TrialInstall trial_of(fs::path const& file, std::string const& text) {
  fs::create_directories(file.parent_path());
  write_file(staged_copy(file), text);
  return TrialInstall(file, staged_copy(file));
}

TEST(InstalledCopies, EachKeptInstallKeepsTheOneItReplacedForOneRollback) {
  TempDir folder;
  fs::path const file = installed_copy(folder.path() / "extractor");
  EXPECT_EQ(file, folder.path() / "extractor" / "yt-dlp");
  EXPECT_EQ(staged_copy(file), folder.path() / "extractor" / "yt-dlp.new");
  EXPECT_EQ(staged_copy(folder.path() / "yt-dlp.exe"), folder.path() / "yt-dlp.new.exe");
  EXPECT_FALSE(can_roll_back(file));

  trial_of(file, "one").keep();
  EXPECT_EQ(folder_files(file.parent_path()), (std::map<std::string, std::string>{{"yt-dlp", "one"}}));
  EXPECT_TRUE(can_roll_back(file));
  trial_of(file, "two").keep();
  trial_of(file, "three").keep();
  EXPECT_EQ(folder_files(file.parent_path()),
            (std::map<std::string, std::string>{{"yt-dlp", "three"}, {"yt-dlp.previous", "two"}}));

  roll_back_copy(file);
  EXPECT_EQ(read_file(file), "two");
  roll_back_copy(file);  // only one previous copy is kept: back to none
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(can_roll_back(file));

  // An install onto nothing keeps no stale previous copy.
  write_file(fs::path(file).concat(".previous"), "stale");
  trial_of(file, "four").keep();
  roll_back_copy(file);
  EXPECT_EQ(folder_files(file.parent_path()), (std::map<std::string, std::string>{}));
}

TEST(InstalledCopies, ATrialTakenBackLeavesTheFolderAsItWas) {
  struct Case {
    char const* what;
    std::map<std::string, std::string> before;
  } const cases[] = {
      {"nothing installed", {}},
      {"one copy", {{"yt-dlp", "two"}}},
      {"a copy and its previous one", {{"yt-dlp", "two"}, {"yt-dlp.previous", "one"}}},
      {"a previous copy alone", {{"yt-dlp.previous", "one"}}},
  };
  for (auto const& c : cases) {
    TempDir folder;
    fs::path const file = installed_copy(folder.path());
    for (auto const& [name, text] : c.before) write_file(folder.path() / name, text);
    TrialInstall trial = trial_of(file, "three");
    EXPECT_EQ(read_file(file), "three") << c.what;
    EXPECT_EQ(read_file(fs::path(file).concat(".previous")), c.before.contains("yt-dlp.previous") ? "one" : "")
        << c.what << ": the previous copy stays during the trial";
    trial.take_back();
    EXPECT_EQ(folder_files(folder.path()), c.before) << c.what;
  }
}

TEST(InstalledCopies, ATrialThatCannotStartChangesNothing) {
  TempDir folder;
  fs::path const file = installed_copy(folder.path());
  write_file(file, "two");
  write_file(fs::path(file).concat(".previous"), "one");
  // No staged copy to put in place.
  EXPECT_THROW(TrialInstall(file, staged_copy(file)), Failure);
  EXPECT_EQ(folder_files(folder.path()),
            (std::map<std::string, std::string>{{"yt-dlp", "two"}, {"yt-dlp.previous", "one"}}));
}

// The test variables hold only for a release served on this machine.
TEST(ReleaseSource, TestVariablesHoldOnlyForAnAddressOn127001) {
  struct Case {
    char const* releases;  // nullptr: not set
    char const* fingerprint;
    bool taken;
  } const cases[] = {
      {"http://127.0.0.1:8080/release/", "ABCD", true},
      {"https://127.0.0.1/release", "ABCD", true},
      {"HTTP://127.0.0.1:9/", nullptr, true},
      {nullptr, "ABCD", false},
      {"", "ABCD", false},
      {"https://example.org/release/", "ABCD", false},
      {"http://127.0.0.1.example.org/", "ABCD", false},
      {"http://127.0.0.1:80@example.org/", "ABCD", false},
      {"http://127.0.0.1\\@example.org/", "ABCD", false},
      {"http://localhost:8080/", "ABCD", false},
      {"http://127.0.0.2:8080/", "ABCD", false},
      {"file:///tmp/release/", "ABCD", false},
      {"ftp://127.0.0.1/", "ABCD", false},
  };
  for (auto const& c : cases) {
    auto const set = [](char const* name, char const* value) {
      if (value != nullptr) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    };
    set("PLUMORA_TEST_EXTRACTOR_RELEASES", c.releases);
    set("PLUMORA_TEST_EXTRACTOR_FINGERPRINT", c.fingerprint);
    ReleaseSource const source = release_source();
    std::string const what = c.releases != nullptr ? c.releases : "(none)";
    if (c.taken) {
      EXPECT_EQ(source.releases, c.releases) << what;
      EXPECT_EQ(source.public_key,
                std::string(c.releases) + (std::string(c.releases).ends_with("/") ? "" : "/") + "public.key")
          << what;
      EXPECT_EQ(source.fingerprint, c.fingerprint != nullptr ? c.fingerprint : RELEASE_FINGERPRINT) << what;
    } else {
      EXPECT_EQ(source.releases, RELEASES_ADDRESS) << what;
      EXPECT_EQ(source.public_key, PUBLIC_KEY_ADDRESS) << what;
      EXPECT_EQ(source.fingerprint, RELEASE_FINGERPRINT) << what;
    }
  }
  unsetenv("PLUMORA_TEST_EXTRACTOR_RELEASES");
  unsetenv("PLUMORA_TEST_EXTRACTOR_FINGERPRINT");
}

}  // namespace

}  // namespace plumora::extractor
