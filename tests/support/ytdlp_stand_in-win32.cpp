// A stand-in for yt-dlp.exe, for the service's suites under Wine: it answers
// --version, and for a download writes STAND_IN_BYTES bytes to the file its
// --output template names (%% read as %, %(ext)s as mp4). Its arguments and
// the file go through the wide API, as yt-dlp.exe's do.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr std::size_t STAND_IN_BYTES = 200000;

std::wstring file_of(std::wstring const& output_template) {
  std::wstring file;
  for (std::size_t at = 0; at < output_template.size(); ++at) {
    if (output_template.compare(at, 2, L"%%") == 0) {
      file += L'%';
      at += 1;
    } else if (output_template.compare(at, 7, L"%(ext)s") == 0) {
      file += L"mp4";
      at += 6;
    } else {
      file += output_template[at];
    }
  }
  return file;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** const arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring output_template;
  for (int at = 1; at < count; ++at) {
    std::wstring const argument = arguments[at];
    if (argument == L"--version") {
      std::puts("2099.01.01");
      return 0;
    }
    if (argument == L"--output" && at + 1 < count) output_template = arguments[++at];
  }
  if (output_template.empty()) {
    std::fputs("ERROR: the stand-in downloads only\n", stderr);
    return 1;
  }
  std::ofstream out(std::filesystem::path(file_of(output_template)), std::ios::binary);
  if (!(out << std::string(STAND_IN_BYTES, 'x'))) {
    std::fputs("ERROR: the file could not be written\n", stderr);
    return 1;
  }
  return 0;
}
