/*
 * Replaces a file through a temporary sibling with POSIX calls. Failed steps end in raise_errno,
 * which reads errno, so nothing may disturb errno between the failed call and it.
 */
#include "platform/durable_file.h"

#include "common/failure.h"
#include "common/path_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plumora::platform {

namespace fs = std::filesystem;

namespace {

void sync_folder(fs::path const& folder) {
  int const fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) raise_errno("open folder", folder);
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void raise_errno(std::string const& what, fs::path const& path) {
  int const error = errno;
  throw Failure("[Errno " + std::to_string(error) + "] " + std::strerror(error) + ": '" + utf8_of(path) + "' (" +
                    what + ")",
                "OSError");
}

// A failure removes the sibling, which would otherwise keep a full disk full.
void replace_file_durably(fs::path const& target, std::string_view bytes) {
  fs::path const temporary = fs::path(target).concat(".tmp");
  int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) raise_errno("open", temporary);
  auto const fail = [&](char const* what, fs::path const& path, bool opened) {
    // close and unlink may overwrite errno, so the failed step's value is kept here and put back
    // before raise_errno reads it.
    int const error = errno;
    if (opened) ::close(fd);
    ::unlink(temporary.c_str());
    errno = error;
    raise_errno(what, path);
  };
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t const n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write", temporary, true);
    }
    // write may take fewer bytes than asked: with 4 of 10 taken, the next round asks for the other
    // 6.
    written += static_cast<size_t>(n);
  }
  // Before the rename, or a power cut could leave the target's name on content that never reached
  // the disk.
  if (::fsync(fd) != 0) fail("fsync", temporary, true);
  if (::close(fd) != 0) fail("close", temporary, false);
  if (::rename(temporary.c_str(), target.c_str()) != 0) fail("rename", target, false);
  sync_folder(target.parent_path());
}

}  // namespace plumora::platform
