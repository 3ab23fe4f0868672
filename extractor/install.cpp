#include "extractor/install.h"

#include "common/failure.h"
#include "common/path_text.h"
#include "platform/extractor.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace fs = std::filesystem;

namespace plumora::extractor {

using platform::os_error_text;
using platform::rename_durably;

namespace {

fs::path previous_of(fs::path const& file) { return fs::path(file).concat(".previous"); }
// The copy a trial replaced, until the trial ends.
fs::path replaced_of(fs::path const& file) { return fs::path(file).concat(".replaced"); }

void or_raise(std::error_code const& ec, fs::path const& path) {
  if (ec) throw Failure(os_error_text(ec, path), "OSError");
}

void remove_or_raise(fs::path const& file) {
  std::error_code ec;
  fs::remove(file, ec);
  or_raise(ec, file);
}

}  // namespace

fs::path installed_copy(fs::path const& folder) { return folder / path_from_utf8(platform::extractor_program_name()); }

fs::path staged_copy(fs::path const& file) {
  return fs::path(file).replace_extension().concat(".new").concat(file.extension().native());
}

TrialInstall::TrialInstall(fs::path file, fs::path const& staged) : file_(std::move(file)) {
  fs::path const replaced = replaced_of(file_);
  remove_or_raise(replaced);  // left by a run that was killed during its trial
  std::error_code ec;
  replaced_ = fs::exists(file_, ec);
  if (replaced_) {
    // A second name for the copy in place, then the new copy over the first.
    fs::create_hard_link(file_, replaced, ec);
    or_raise(ec, replaced);
  }
  try {
    rename_durably(staged, file_);
  } catch (Failure const&) {
    fs::remove(replaced, ec);
    throw;
  }
}

void TrialInstall::keep() {
  if (replaced_) {
    rename_durably(replaced_of(file_), previous_of(file_));
  } else {
    remove_or_raise(previous_of(file_));
  }
}

void TrialInstall::take_back() {
  if (replaced_) {
    rename_durably(replaced_of(file_), file_);
  } else {
    remove_or_raise(file_);
  }
}

bool can_roll_back(fs::path const& file) {
  std::error_code ec;
  return fs::exists(file, ec);
}

void roll_back_copy(fs::path const& file) {
  fs::path const previous = previous_of(file);
  std::error_code ec;
  if (fs::exists(previous, ec)) {
    rename_durably(previous, file);
  } else {
    remove_or_raise(file);
  }
}

}  // namespace plumora::extractor
