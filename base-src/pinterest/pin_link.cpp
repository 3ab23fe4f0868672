#include "pinterest/pin_link.h"

namespace plumora::pinterest {

std::string pin_id_in_link(std::string_view link) {
  std::string_view const address = link.substr(0, link.find_first_of("?#"));
  size_t const at = address.find("/pin/");
  if (at == std::string_view::npos) return {};
  std::string_view segment = address.substr(at + 5);
  segment = segment.substr(0, segment.find('/'));
  size_t start = segment.size();
  while (start > 0 && segment[start - 1] >= '0' && segment[start - 1] <= '9') --start;
  return std::string(segment.substr(start));
}

}  // namespace plumora::pinterest
