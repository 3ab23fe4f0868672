#include "download/partial_files.h"

#include "common/failure.h"
#include "common/path_text.h"
#include "common/text.h"
#include "platform/os_error.h"

#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace plumora::download {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t RUN_MARK_LENGTH = 16;

// Chosen once per start of the service: 16 lowercase hexadecimal digits.
std::string const& run_mark() {
  static std::string const mark = [] {
    std::random_device random;
    char text[RUN_MARK_LENGTH + 1];
    std::snprintf(text, sizeof text, "%08x%08x", random(), random());
    return std::string(text);
  }();
  return mark;
}

std::atomic<unsigned long> next_number{0};

// A name of this run that no other download of it takes.
fs::path run_name(fs::path const& folder, std::string_view suffix) {
  return folder /
         (std::string(PARTIAL_PREFIX) + run_mark() + "-" + std::to_string(++next_number) + std::string(suffix));
}

bool all_of(std::string_view text, std::string_view allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// The run mark of a name ".plumora-<run>-<n><suffix>"; empty for any other name.
std::string_view run_of(std::string_view name, std::string_view suffix) {
  if (!starts_with(name, PARTIAL_PREFIX) || !name.ends_with(suffix)) return {};
  name.remove_prefix(std::string_view(PARTIAL_PREFIX).size());
  name.remove_suffix(suffix.size());
  if (name.size() < RUN_MARK_LENGTH + 2 || name[RUN_MARK_LENGTH] != '-') return {};
  std::string_view const mark = name.substr(0, RUN_MARK_LENGTH);
  if (!all_of(mark, "0123456789abcdef") || !all_of(name.substr(RUN_MARK_LENGTH + 1), "0123456789")) return {};
  return mark;
}

}  // namespace

PartialFile::PartialFile(fs::path const& folder) : path_(run_name(folder, PARTIAL_SUFFIX)) {}

PartialFile::~PartialFile() {
  if (committed_) return;
  std::error_code ec;
  fs::remove(path_, ec);
}

void PartialFile::commit(fs::path const& destination) {
  std::error_code ec;
  fs::rename(path_, destination, ec);
  if (ec) throw Failure(platform::os_error_text(ec, destination), "OSError");
  committed_ = true;
}

ScratchFolder::ScratchFolder(fs::path const& parent) : path_(run_name(parent, SCRATCH_SUFFIX)) {
  std::error_code ec;
  if (!fs::create_directory(path_, ec)) {
    throw Failure(platform::os_error_text(ec ? ec : std::make_error_code(std::errc::file_exists), path_), "OSError");
  }
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void remove_stale_leftovers(fs::path const& folder) {
  std::error_code ec;
  for (fs::directory_iterator entries(folder, ec), end; !ec && entries != end; entries.increment(ec)) {
    std::string const name = utf8_of(entries->path().filename());
    std::error_code entry_ec;
    fs::file_type const type = entries->symlink_status(entry_ec).type();
    // Only what this program makes: partial files as plain files, scratch
    // folders as real folders (a link of that name is not followed).
    std::string_view const run = type == fs::file_type::regular     ? run_of(name, PARTIAL_SUFFIX)
                                 : type == fs::file_type::directory ? run_of(name, SCRATCH_SUFFIX)
                                                                    : std::string_view();
    if (run.empty() || run == run_mark()) continue;
    fs::remove_all(entries->path(), entry_ec);
  }
}

}  // namespace plumora::download
