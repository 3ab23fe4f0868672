#pragma once
// The yt-dlp copy the in-app update installs in its folder, and the copy it
// replaced, kept for one rollback. Nothing here knows where a copy comes from.
#include <filesystem>

namespace plumora::extractor {

// The installed copy in `folder`, whether it is there or not.
[[nodiscard]] std::filesystem::path installed_copy(std::filesystem::path const& folder);

// Where a new copy for `file` is written before it is tried: beside it, under
// a name of its own that keeps its extension ("yt-dlp.new.exe"), which
// Windows runs by.
[[nodiscard]] std::filesystem::path staged_copy(std::filesystem::path const& file);

// A staged copy (flushed to the disk) put in place of `file` on trial: the
// copy it replaces is kept aside under a second name, so that until keep() or
// take_back() the folder can go back to how it was, byte for byte. Each step
// renames only, so that `file` is one whole copy at every moment. Raises a
// Failure with the system's text; a failed start changes nothing.
class TrialInstall {
 public:
  TrialInstall(std::filesystem::path file, std::filesystem::path const& staged);
  TrialInstall(TrialInstall const&) = delete;
  TrialInstall& operator=(TrialInstall const&) = delete;

  // The new copy stays and the one it replaced becomes the previous one; with
  // none replaced, no previous copy is kept (a rollback then removes `file`).
  void keep();
  // The replaced copy back in place, or none when there was none; the
  // previous copy is untouched.
  void take_back();

 private:
  std::filesystem::path file_;
  bool replaced_ = false;  // whether a copy was in place
};

// Whether there is an installed copy to go back from.
[[nodiscard]] bool can_roll_back(std::filesystem::path const& file);

// Puts the previous copy back in place of `file`, or removes `file` when
// there is none, so that the user's or the system's yt-dlp is used again.
void roll_back_copy(std::filesystem::path const& file);

}  // namespace plumora::extractor
