#pragma once
// Handlers of the captured-media download and the output folder endpoints.
#include "api/api.h"

#include <optional>
#include <string_view>

namespace plumora::download {

api::Reply download_items(api::ApiRequest const&, api::ServiceState&);
api::Reply download_pinterest_video(api::ApiRequest const&, api::ServiceState&);
api::Reply select_folder(api::ApiRequest const&, api::ServiceState&);
api::Reply default_folders(api::ApiRequest const&, api::ServiceState&);
api::Reply validate_output_folder(api::ApiRequest const&, api::ServiceState&);
api::Reply open_written_path(api::ApiRequest const&, api::ServiceState&);

// The folder check's refusal of an output folder text that names no folder;
// nothing for any other text.
[[nodiscard]] std::optional<api::Reply> refused_output_folder(std::string_view text);

}  // namespace plumora::download
