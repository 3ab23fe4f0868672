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
  HANDLE const file =
      CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) raise_os_error(last_os_error(), temporary, "open");
  bool open = true;
  // A failure removes the sibling, which would otherwise keep a full disk full.
  auto const fail = [&](char const* step, fs::path const& path) {
    std::error_code const error = last_os_error();
    if (open) CloseHandle(file);
    DeleteFileW(temporary.c_str());
    raise_os_error(error, path, step);
  };
  size_t written = 0;
  while (written < text.size()) {
    DWORD const piece = static_cast<DWORD>(std::min<size_t>(text.size() - written, 1 << 30));
    DWORD done = 0;
    if (!WriteFile(file, text.data() + written, piece, &done, nullptr)) fail("write", temporary);
    written += done;
  }
  if (!FlushFileBuffers(file)) fail("fsync", temporary);
  open = false;
  if (!CloseHandle(file)) fail("close", temporary);
  // The C rename never replaces an existing file here. Write-through returns
  // once the move is on the disk, as the folder flush does on POSIX.
  if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    fail("rename", target);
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
  bool const whole = WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                     written == bytes.size();
  CloseHandle(handle);
  return whole;
}

std::FILE* open_file(fs::path const& file, char const* mode) {
  std::wstring const wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(file.c_str(), wide_mode.c_str());
}

}  // namespace plumora::platform
