#include "platform/extractor.h"

namespace plumora::platform {

std::string escape_output_template(std::string_view literal) {
  std::string escaped;
  escaped.reserve(literal.size());
  for (char const c : literal) {
    if (c == '%') escaped += '%';
    escaped += c;
  }
  return escaped;
}

}  // namespace plumora::platform
