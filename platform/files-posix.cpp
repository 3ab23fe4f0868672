#include "platform/files.h"

#include "common/failure.h"
#include "platform/os_error.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace plumora::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void raise_os_error(std::error_code const& error, fs::path const& path, char const* step) {
  throw Failure(os_error_text(error, path) + " (" + step + ")", "OSError");
}

// Flushes the folder's entries (a rename into it) to the disk.
void sync_folder(fs::path const& folder) {
  int const fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) raise_os_error(last_os_error(), folder, "open folder");
  if (::fsync(fd) != 0) {
    // Read before close, which may overwrite errno.
    std::error_code const error = last_os_error();
    ::close(fd);
    raise_os_error(error, folder, "fsync folder");
  }
  ::close(fd);
}

}  // namespace

void replace_file_durably(fs::path const& target, std::string_view text) {
  fs::path const temporary = fs::path(target).concat(".tmp");
  {
    // A failure removes the sibling, which would otherwise keep a full disk full.
    StreamedFile file(temporary);
    file.write(text);
    file.finish();
  }
  try {
    rename_durably(temporary, target);
  } catch (Failure const&) {
    ::unlink(temporary.c_str());
    throw;
  }
}

StreamedFile::StreamedFile(fs::path file) : file_(std::move(file)) {
  int const fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) raise_os_error(last_os_error(), file_, "open");
  handle_ = fd;
}

StreamedFile::~StreamedFile() {
  if (handle_ < 0) return;
  ::close(static_cast<int>(handle_));
  ::unlink(file_.c_str());
}

void StreamedFile::write(std::string_view piece) {
  size_t written = 0;
  while (written < piece.size()) {
    ssize_t const n = ::write(static_cast<int>(handle_), piece.data() + written, piece.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write", true);
    }
    written += static_cast<size_t>(n);
  }
}

void StreamedFile::finish() {
  if (::fsync(static_cast<int>(handle_)) != 0) fail("fsync", true);
  if (::close(static_cast<int>(handle_)) != 0) fail("close", false);
  handle_ = -1;
}

void StreamedFile::fail(char const* step, bool close) {
  std::error_code const error = last_os_error();
  if (close) ::close(static_cast<int>(handle_));
  handle_ = -1;
  ::unlink(file_.c_str());
  raise_os_error(error, file_, step);
}

void rename_durably(fs::path const& file, fs::path const& target) {
  if (::rename(file.c_str(), target.c_str()) != 0) raise_os_error(last_os_error(), target, "rename");
  sync_folder(target.parent_path());
}

// False means `aside` exists; the kernel checks and renames in one step, so no other process can
// come between.
bool rename_without_replacing(fs::path const& file, fs::path const& aside) {
  if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  raise_os_error(last_os_error(), aside, "rename");
}

bool append_in_one_write(fs::path const& file, std::string_view bytes) {
  // O_APPEND makes the kernel place each write at the end as one piece.
  int const fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A short write is not continued, since another writer's bytes could land between the pieces;
  // false can therefore leave a part in the file.
  bool const whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return whole;
}

bool append_durably(fs::path const& file, std::string_view bytes) {
  int const fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool const whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  bool const flushed = whole && ::fsync(fd) == 0;
  ::close(fd);
  return flushed;
}

std::FILE* open_file(fs::path const& file, char const* mode) { return std::fopen(file.c_str(), mode); }

}  // namespace plumora::platform
