#include "download/partial_files.h"

#include "common/failure.h"
#include "common/path_text.h"
#include "common/text.h"
#include "platform/os_error.h"

#include <atomic>
#include <cstdio>
#include <random>
#include <string>

namespace plumora::download {

namespace fs = std::filesystem;

namespace {

// Chosen once per start of the service.
std::string const& run_mark() {
  static std::string const mark = [] {
    std::random_device random;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", random(), random());
    return std::string(text);
  }();
  return mark;
}

// Atomic, so downloads on different threads don't draw the same number.
std::atomic<unsigned long> next_number{0};

}  // namespace

PartialFile::PartialFile(fs::path const& folder)
    : path_(folder /
            (std::string(PARTIAL_PREFIX) + run_mark() + "-" + std::to_string(++next_number) + PARTIAL_SUFFIX)) {}

PartialFile::~PartialFile() {
  if (committed_) return;
  std::error_code ec;
  fs::remove(path_, ec);
}

void PartialFile::commit(fs::path const& destination) {
  std::error_code ec;
  fs::rename(path_, destination, ec);
  if (ec) throw Failure(platform::os_error_text(ec, destination), "OSError");
  // Set only after the rename succeeded, so a failed commit still lets the destructor remove the
  // partial file.
  committed_ = true;
}

void remove_stale_partial_files(fs::path const& folder) {
  std::string const own = std::string(PARTIAL_PREFIX) + run_mark() + "-";
  std::error_code ec;
  for (fs::directory_iterator entries(folder, ec), end; !ec && entries != end; entries.increment(ec)) {
    std::string const name = utf8_of(entries->path().filename());
    if (!starts_with(name, PARTIAL_PREFIX) || !name.ends_with(PARTIAL_SUFFIX) || starts_with(name, own)) continue;
    std::error_code entry_ec;
    if (entries->is_regular_file(entry_ec)) fs::remove(entries->path(), entry_ec);
  }
}

}  // namespace plumora::download
