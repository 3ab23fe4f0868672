#include "platform/command_line-win32.h"

#include "common/path_text.h"

namespace plumora::platform {

namespace {

// Quoted when it holds white space or quotes (or is empty): backslashes
// before a quote are doubled and the quote escaped; others stay.
std::wstring quoted(std::wstring const& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t const c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

std::wstring command_line(std::vector<std::string> const& argv) {
  std::wstring line;
  for (std::string const& argument : argv)
    line += (line.empty() ? L"" : L" ") + quoted(path_from_utf8(argument).native());
  return line;
}

}  // namespace plumora::platform
