#include "platform/charset.h"

#include "common/text.h"

#include <iconv.h>

#include <cerrno>

namespace plumora::platform {

std::string charset_to_utf8(std::string const& bytes, std::string const& charset) {
  auto const as_utf8 = [&] { return to_utf8(to_code_points(bytes)); };
  if (charset == "utf-8" || charset == "utf8") return as_utf8();
  iconv_t const converter = iconv_open("UTF-8", charset.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return as_utf8();
  std::string out;
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char chunk[4096];
  while (in_left > 0) {
    char* next = chunk;
    size_t room = sizeof chunk;
    size_t const done = iconv(converter, &in, &in_left, &next, &room);
    out.append(chunk, next - chunk);
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      out += "\xEF\xBF\xBD";
      ++in;
      --in_left;
    }
  }
  iconv_close(converter);
  return out;
}

}  // namespace plumora::platform
