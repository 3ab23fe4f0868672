#pragma once
// Handlers of the captured-media download and the output folder endpoints.
#include "server/api.h"

namespace plumora::download {

api::Reply download_items(api::ApiRequest const&, server::Service&);
api::Reply download_pinterest_video(api::ApiRequest const&, server::Service&);
api::Reply select_folder(api::ApiRequest const&, server::Service&);
api::Reply default_folders(api::ApiRequest const&, server::Service&);
api::Reply validate_output_folder(api::ApiRequest const&, server::Service&);

}  // namespace plumora::download
