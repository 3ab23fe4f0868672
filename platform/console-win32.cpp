#include "platform/console.h"

#include <windows.h>

#include <io.h>

#include <string>

namespace plumora::platform {

namespace {

// Bytes that are no UTF-8 become U+FFFD: a line is never lost.
std::wstring wide_line(std::string_view text) {
  int const size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring line(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), line.data(), size);
  return line + L"\r\n";
}

}  // namespace

void print_line(std::FILE* stream, std::string_view text) {
  auto const handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0) {
    std::fflush(stream);  // what was written before comes first
    std::wstring const line = wide_line(text);
    DWORD written = 0;
    WriteConsoleW(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace plumora::platform
