// A stand-in for Microsoft Edge under Wine: writes its arguments, one a line
// in UTF-8, to arguments.txt beside itself, shows one top-level window as
// Edge's browser window does, and ends when that window is closed.
#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string utf8(std::wstring const& text) {
  int const size =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  {
    std::ofstream out(std::filesystem::path(own).parent_path() / "arguments.txt", std::ios::binary | std::ios::app);
    for (int at = 1; at < count; ++at) out << utf8(arguments[at]) << "\n";
    out << "--\n";
  }
  LocalFree(arguments);

  WNDCLASSW kind{};
  kind.lpfnWndProc = procedure;
  kind.hInstance = instance;
  kind.lpszClassName = L"Chrome_WidgetWin_1";
  RegisterClassW(&kind);
  HWND window = CreateWindowExW(0, kind.lpszClassName, L"Plumora", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                                nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
