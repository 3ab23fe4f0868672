#pragma once
// Handlers of the frame and the status endpoints.
#include "server/api.h"

Reply index(ApiRequest const&, Service&);
Reply health(ApiRequest const&, Service&);
Reply extension_info(ApiRequest const&, Service&);
Reply extension_open_folder(ApiRequest const&, Service&);
Reply bridge_health(ApiRequest const&, Service&);
Reply bridge_state(ApiRequest const&, Service&);
