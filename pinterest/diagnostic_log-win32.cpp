/*
 * Windows side of the diagnostic log: formats the local time and appends a block through one
 * WriteFile call.
 */
#include "pinterest/diagnostic_log.h"

#include <windows.h>

#include <ctime>

namespace plumora::pinterest {

std::string local_timestamp() {
  std::time_t const now = std::time(nullptr);
  std::tm local{};
  // The destination comes first here, the reverse of localtime_r.
  localtime_s(&local, &now);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// The share flags let others read and append while this handle is open. A short write counts as
// failure, just like a refused one.
bool append_in_one_write(std::filesystem::path const& file, std::string_view bytes) {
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

}  // namespace plumora::pinterest
