#include "platform/charset.h"

#include "common/text.h"

#include <windows.h>

#include <string_view>
#include <utility>

namespace plumora::platform {

namespace {

// The Windows code pages of the charset names pages declare.
constexpr std::pair<std::string_view, UINT> CODE_PAGES[] = {
    {"iso-8859-1", 28591}, {"latin1", 28591},      {"iso-8859-2", 28592},  {"iso-8859-5", 28595},
    {"iso-8859-7", 28597}, {"iso-8859-9", 28599},  {"iso-8859-15", 28605}, {"us-ascii", 20127},
    {"ascii", 20127},      {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252},
    {"cp1252", 1252},      {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1256", 1256},
    {"koi8-r", 20866},     {"koi8-u", 21866},      {"shift_jis", 932},     {"sjis", 932},
    {"euc-jp", 20932},     {"gbk", 936},           {"gb2312", 936},        {"gb18030", 54936},
    {"big5", 950},         {"euc-kr", 949},
};

std::string wide_to_utf8(std::wstring_view wide) {
  int const size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

std::string charset_to_utf8(std::string const& bytes, std::string const& charset) {
  UINT code_page = 0;
  for (auto const& [name, page] : CODE_PAGES) {
    // The match is exact, so the name has to come in lower case. No match leaves 0, which selects
    // the fallback below.
    if (charset == name) code_page = page;
  }
  if (code_page == 0 || bytes.empty()) return to_utf8(to_code_points(bytes));
  // Without MB_ERR_INVALID_CHARS, bytes the code page lacks become U+FFFD.
  int const size = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  // A size of 0 means the call failed, for instance because the system lacks the code page.
  if (size == 0) return to_utf8(to_code_points(bytes));
  // The size counts UTF-16 units, not bytes.
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
  return wide_to_utf8(wide);
}

}  // namespace plumora::platform
