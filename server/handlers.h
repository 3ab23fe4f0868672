#pragma once
// Handlers of the frame and the status endpoints.
#include "server/api.h"

namespace plumora::server {

api::Reply index(api::ApiRequest const&, Service&);
api::Reply health(api::ApiRequest const&, Service&);
api::Reply extension_info(api::ApiRequest const&, Service&);
api::Reply extension_open_folder(api::ApiRequest const&, Service&);
api::Reply bridge_health(api::ApiRequest const&, Service&);
api::Reply bridge_state(api::ApiRequest const&, Service&);

}  // namespace plumora::server
