#include "launcher/resource_path.h"

#include "common/path_text.h"
#include "platform/paths.h"

std::filesystem::path resource_path(std::string_view relative) { return resource_base() / path_from_utf8(relative); }
