#pragma once
// Text in a page's declared charset, as the system converts it.
#include <string>

namespace plumora::platform {

// `bytes` in `charset` (a lower-case name such as "iso-8859-1") as UTF-8;
// undecodable bytes become U+FFFD and an unknown charset is read as UTF-8.
[[nodiscard]] std::string charset_to_utf8(std::string const& bytes, std::string const& charset);

}  // namespace plumora::platform
