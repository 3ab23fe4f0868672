// Versions, ages and the installed copies of the extractor, without Python.
#include "extractor/install.h"
#include "extractor/status.h"
#include "platform/extractor.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

namespace plumora::extractor {

namespace fs = std::filesystem;
using platform::ExtractorCopy;
using platform::ExtractorSource;
using namespace std::chrono;

namespace {

TEST(ExtractorVersions, ReleaseDatesAndOrder) {
  EXPECT_EQ(release_date("2023.03.04"), year_month_day(year(2023), month(3), day(4)));
  EXPECT_EQ(release_date("2025.04.30.1"), year_month_day(year(2025), month(4), day(30)));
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

TEST(ExtractorVersions, TheDescriptionWarnsPastNinetyDays) {
  ExtractorCopy const copy{"2023.03.04",
                           ExtractorSource::user,
                           "/home/a/.local/lib/python3.11/site-packages/yt_dlp",
                           "",
                           {"get_output_path"}};
  sys_days const released = sys_days(year(2023) / 3 / 4);
  Json const fresh = describe_copy(copy, released + days(90));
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
  Json const undated = describe_copy({"nightly", ExtractorSource::system, "/usr/lib", "", {}}, released);
  EXPECT_EQ(undated["release_date"], nullptr);
  EXPECT_EQ(undated["warning"], nullptr);
}

TEST(InstalledCopies, EachInstallKeepsTheOneItReplacedForOneRollback) {
  TempDir folder;
  fs::path const file = installed_copy(folder.path() / "extractor");
  EXPECT_EQ(file, folder.path() / "extractor" / "yt-dlp");
  EXPECT_FALSE(can_roll_back(file));

  install_copy(file, "one");
  EXPECT_EQ(read_file(file), "one");
  EXPECT_TRUE(can_roll_back(file));
  install_copy(file, "two");
  install_copy(file, "three");
  EXPECT_EQ(read_file(file), "three");

  roll_back_copy(file);
  EXPECT_EQ(read_file(file), "two");
  roll_back_copy(file);  // only one previous copy is kept: back to none
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(can_roll_back(file));

  // An install onto nothing keeps no stale previous copy.
  install_copy(file, "four");
  roll_back_copy(file);
  EXPECT_FALSE(fs::exists(file));
  std::vector<fs::path> left;
  for (auto const& entry : fs::directory_iterator(file.parent_path())) left.push_back(entry.path());
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace

}  // namespace plumora::extractor
