#include "platform/files.h"

#include "common/failure.h"
#include "platform/os_error.h"

#include <windows.h>

#include <algorithm>

namespace plumora::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void raise_os_error(std::error_code const& error, fs::path const& path, char const* step) {
  throw Failure(os_error_text(error, path) + " (" + step + ")", "OSError");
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
    DeleteFileW(temporary.c_str());
    throw;
  }
}

namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

StreamedFile::StreamedFile(fs::path file) : file_(std::move(file)) {
  HANDLE const handle =
      CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) raise_os_error(last_os_error(), file_, "open");
  handle_ = reinterpret_cast<std::intptr_t>(handle);
}

StreamedFile::~StreamedFile() {
  if (handle_ == -1) return;
  CloseHandle(handle_of(handle_));
  DeleteFileW(file_.c_str());
}

void StreamedFile::write(std::string_view piece) {
  size_t written = 0;
  while (written < piece.size()) {
    DWORD const part = static_cast<DWORD>(std::min<size_t>(piece.size() - written, 1 << 30));
    DWORD done = 0;
    if (!WriteFile(handle_of(handle_), piece.data() + written, part, &done, nullptr)) fail("write", true);
    written += done;
  }
}

void StreamedFile::finish() {
  if (!FlushFileBuffers(handle_of(handle_))) fail("fsync", true);
  if (!CloseHandle(handle_of(handle_))) fail("close", false);
  handle_ = -1;
}

void StreamedFile::fail(char const* step, bool close) {
  std::error_code const error = last_os_error();
  if (close) CloseHandle(handle_of(handle_));
  handle_ = -1;
  DeleteFileW(file_.c_str());
  raise_os_error(error, file_, step);
}

void rename_durably(fs::path const& file, fs::path const& target) {
  // The C rename never replaces an existing file here. Write-through returns
  // once the move is on the disk, as the folder flush does on POSIX.
  if (!MoveFileExW(file.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    raise_os_error(last_os_error(), target, "rename");
  }
}

bool rename_without_replacing(fs::path const& file, fs::path const& aside) {
  if (MoveFileExW(file.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  DWORD const error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  raise_os_error(last_os_error(), aside, "rename");
}

bool append_in_one_write(fs::path const& file, std::string_view bytes) {
  // Append-only access makes the system place each write at the end as one piece.
  HANDLE const handle = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool const whole =
      WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(handle);
  return whole;
}

bool append_durably(fs::path const& file, std::string_view bytes) {
  HANDLE const handle = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool const whole =
      WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  bool const flushed = whole && FlushFileBuffers(handle);
  CloseHandle(handle);
  return flushed;
}

std::FILE* open_file(fs::path const& file, char const* mode) {
  std::wstring const wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(file.c_str(), wide_mode.c_str());
}

}  // namespace plumora::platform
