#pragma once
// The Pin id a Pinterest link names.
#include <string>
#include <string_view>

namespace plumora::pinterest {

// The trailing run of digits of the path segment after "/pin/" (slug links,
// as og:url and canonical links write them, put the title before the id);
// empty when the link names no Pin.
[[nodiscard]] std::string pin_id_in_link(std::string_view link);

}  // namespace plumora::pinterest
