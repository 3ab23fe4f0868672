#pragma once
// Where a download endpoint's `output_dir` sends the files.
#include "api/api.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace plumora::engine {

// Where a download request's `output_dir` text sends the files: the folder
// it names (resolve_output_folder), or the service's download folder when it
// is empty; or, for a text that names no usable folder, the reply refusing it.
struct DownloadFolder {
  std::filesystem::path folder;
  std::optional<api::Reply> refused;
};
[[nodiscard]] DownloadFolder download_folder(std::string_view text, api::ServiceState const& service);

}  // namespace plumora::engine
