#pragma once
// Handlers of the captured-media download and the output folder endpoints.
#include "server/api.h"

#include <optional>
#include <string_view>

Reply download_items(ApiRequest const&, Service&);
Reply download_pinterest_video(ApiRequest const&, Service&);
Reply select_folder(ApiRequest const&, Service&);
Reply default_folders(ApiRequest const&, Service&);
Reply validate_output_folder(ApiRequest const&, Service&);
Reply open_written_path(ApiRequest const&, Service&);

// The folder check's refusal of an output folder text that names no folder;
// nothing for any other text.
[[nodiscard]] std::optional<Reply> refused_output_folder(std::string_view text);
