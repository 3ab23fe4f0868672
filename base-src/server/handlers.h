#pragma once
// Handlers of the frame and the status endpoints.
#include "api/api.h"

namespace plumora::server {

api::Reply index(api::ApiRequest const&, api::ServiceState&);
api::Reply health(api::ApiRequest const&, api::ServiceState&);
api::Reply extension_info(api::ApiRequest const&, api::ServiceState&);
api::Reply extension_open_folder(api::ApiRequest const&, api::ServiceState&);
api::Reply bridge_health(api::ApiRequest const&, api::ServiceState&);
api::Reply bridge_state(api::ApiRequest const&, api::ServiceState&);

}  // namespace plumora::server
