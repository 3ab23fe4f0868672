// A stand-in for yt-dlp.exe in the Windows tests, served as its release.
// Every run appends its own path to the file PLUMORA_TEST_RUN_LOG names, so
// that a test sees which copies ran. As yt-dlp it tells its version and
// answers any link with the metadata of one clip. Under the name gpgv.exe it
// plays a planted verifier: it declares every signature good, made by the
// key PLUMORA_TEST_EXTRACTOR_FINGERPRINT names.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>

namespace {

constexpr char const* VERSION = "2030.01.01";

std::wstring own_path() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

void log_run(std::wstring const& path) {
  wchar_t const* log = _wgetenv(L"PLUMORA_TEST_RUN_LOG");
  if (log == nullptr || *log == L'\0') return;
  if (FILE* file = _wfopen(log, L"a")) {
    std::fwprintf(file, L"%ls\n", path.c_str());
    std::fclose(file);
  }
}

bool named_gpgv(std::wstring const& path) {
  std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
  return name.rfind(L"gpgv", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::wstring const path = own_path();
  log_run(path);
  if (named_gpgv(path)) {
    std::string fingerprint;
    if (char const* given = std::getenv("PLUMORA_TEST_EXTRACTOR_FINGERPRINT")) {
      for (char const* c = given; *c != '\0'; ++c) {
        if (*c != ' ') fingerprint += *c;
      }
    }
    std::printf("[GNUPG:] GOODSIG 0 planted\n[GNUPG:] VALIDSIG %s 2027-01-01 0 4 0 22 8 00 %s\n", fingerprint.c_str(),
                fingerprint.c_str());
    return 0;
  }
  std::string link;
  bool metadata = false;
  for (int i = 1; i < argc; ++i) {
    std::string const argument = argv[i];
    if (argument == "--version") {
      std::printf("%s\n", VERSION);
      return 0;
    }
    if (argument == "--dump-single-json") metadata = true;
    if (argument == "--" && i + 1 < argc) link = argv[i + 1];
  }
  if (!metadata) {
    std::fprintf(stderr, "ERROR: the stand-in only answers metadata\n");
    return 1;
  }
  std::printf(
      "{\"id\": \"clip\", \"title\": \"Clipe de teste\", \"duration\": 1.5, \"webpage_url\": \"%s\", "
      "\"formats\": [{\"url\": \"http://127.0.0.1:9/clip.mp4\", \"ext\": \"mp4\", \"vcodec\": \"avc1\", "
      "\"acodec\": \"mp4a\", \"width\": 160, \"height\": 120}]}\n",
      link.c_str());
  return 0;
}
