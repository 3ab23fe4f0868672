#include "launcher/resource_path.h"

#include "common/path_text.h"
#include "platform/paths.h"

namespace plumora::launcher {

std::filesystem::path resource_path(std::string_view relative) {
  return platform::resource_base() / path_from_utf8(relative);
}

}  // namespace plumora::launcher
