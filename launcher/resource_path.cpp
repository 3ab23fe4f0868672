#include "launcher/resource_path.h"

#include "platform/paths.h"

namespace plumora::launcher {

std::filesystem::path resource_path(std::string_view relative) { return platform::resource_base() / relative; }

}  // namespace plumora::launcher
