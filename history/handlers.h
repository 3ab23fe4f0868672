#pragma once
// Endpoints of the download history.
#include "api/api.h"

namespace plumora::history {

// GET: ?offset=&limit=&q=, newest first.
api::Reply list_history(api::ApiRequest const&, api::ServiceState&);
api::Reply clear_history(api::ApiRequest const&, api::ServiceState&);

}  // namespace plumora::history
