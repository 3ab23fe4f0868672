#include "platform/durable_file.h"

#include "common/failure.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
  throw Failure("[Errno " + std::to_string(error) + "] " + std::strerror(error) + ": '" + path.string() + "' (" +
                    what + ")",
                "OSError");
}

void replace_file_durably(fs::path const& target, std::string_view bytes) {
  fs::path const temporary = fs::path(target).concat(".tmp");
  int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) raise_errno("open", temporary);
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t const n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int const error = errno;
      ::close(fd);
      errno = error;
      raise_errno("write", temporary);
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int const error = errno;
    ::close(fd);
    errno = error;
    raise_errno("fsync", temporary);
  }
  ::close(fd);
  if (::rename(temporary.c_str(), target.c_str()) != 0) raise_errno("rename", target);
  sync_folder(target.parent_path());
}
