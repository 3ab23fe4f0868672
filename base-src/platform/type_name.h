#pragma once
// Readable names of C++ types, for diagnostics.
#include <string>
#include <typeinfo>

namespace plumora::platform {

// "std::out_of_range" for typeid(std::out_of_range); the compiler's own name
// when it cannot be made readable.
[[nodiscard]] std::string readable_type_name(std::type_info const& type);

}  // namespace plumora::platform
