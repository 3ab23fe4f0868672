#include "extractor/install.h"

#include "common/failure.h"
#include "common/path_text.h"
#include "platform/extractor.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace fs = std::filesystem;

namespace plumora::extractor {

using platform::os_error_text;
using platform::replace_file_durably;

namespace {

fs::path previous_of(fs::path const& file) { return fs::path(file).concat(".previous"); }

void or_raise(std::error_code const& ec, fs::path const& path) {
  if (ec) throw Failure(os_error_text(ec, path), "OSError");
}

}  // namespace

fs::path installed_copy(fs::path const& folder) { return folder / path_from_utf8(platform::extractor_program_name()); }

void install_copy(fs::path const& file, std::string_view program) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  or_raise(ec, file.parent_path());
  fs::path const previous = previous_of(file);
  if (fs::exists(file, ec)) {
    // A second name for the copy in place, then the new copy over the first
    // name: at every moment `file` is one whole copy.
    fs::path const kept = fs::path(previous).concat(".tmp");
    fs::remove(kept, ec);
    fs::create_hard_link(file, kept, ec);
    or_raise(ec, kept);
    fs::rename(kept, previous, ec);
    or_raise(ec, previous);
  } else {
    fs::remove(previous, ec);
    or_raise(ec, previous);
  }
  replace_file_durably(file, program);
}

bool can_roll_back(fs::path const& file) {
  std::error_code ec;
  return fs::exists(file, ec);
}

void roll_back_copy(fs::path const& file) {
  fs::path const previous = previous_of(file);
  std::error_code ec;
  if (fs::exists(previous, ec)) {
    fs::rename(previous, file, ec);
    or_raise(ec, file);
  } else {
    fs::remove(file, ec);
    or_raise(ec, file);
  }
}

}  // namespace plumora::extractor
