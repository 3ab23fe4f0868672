#pragma once
// Handlers of the captured-media download and the output folder endpoints.
#include "server/api.h"

Reply download_items(ApiRequest const&, Service&);
Reply download_pinterest_video(ApiRequest const&, Service&);
Reply select_folder(ApiRequest const&, Service&);
Reply default_folders(ApiRequest const&, Service&);
Reply validate_output_folder(ApiRequest const&, Service&);
Reply open_written_path(ApiRequest const&, Service&);
