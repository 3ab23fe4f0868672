#include "launcher/resource_path.h"

#include "platform/paths.h"

std::filesystem::path resource_path(std::string_view relative) { return resource_base() / relative; }
