#pragma once
// Handlers of the captured-media download and the output folder endpoints.
#include "api/api.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace plumora::download {

api::Reply download_items(api::ApiRequest const&, api::ServiceState&);
// The batch's task opens as "N mídias", the Pin download's as the Pin's title or link.
tasks::Opening download_items_opening(api::ApiRequest const&, api::ServiceState&);
tasks::Opening pinterest_video_opening(api::ApiRequest const&, api::ServiceState&);
api::Reply download_pinterest_video(api::ApiRequest const&, api::ServiceState&);
api::Reply select_folder(api::ApiRequest const&, api::ServiceState&);
api::Reply default_folders(api::ApiRequest const&, api::ServiceState&);
api::Reply validate_output_folder(api::ApiRequest const&, api::ServiceState&);
api::Reply open_written_path(api::ApiRequest const&, api::ServiceState&);

// Where a download request's `output_dir` text sends the files: the folder
// it names (resolve_output_folder), or the service's download folder when it
// is empty; or, for a text that names no usable folder, the reply refusing it.
struct DownloadFolder {
  std::filesystem::path folder;
  std::optional<api::Reply> refused;
};
[[nodiscard]] DownloadFolder download_folder(std::string_view text, api::ServiceState const& service);

}  // namespace plumora::download
