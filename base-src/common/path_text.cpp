#include "common/path_text.h"

namespace plumora {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::u8string_view(reinterpret_cast<char8_t const*>(text.data()), text.size());
}

std::string utf8_of(std::filesystem::path const& path) {
  std::u8string const text = path.u8string();
  return {text.begin(), text.end()};
}

}  // namespace plumora
