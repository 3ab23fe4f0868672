#pragma once
// Endpoints of the captured-items collection.
#include "api/api.h"

namespace plumora::collection {

api::Reply list_items(api::ApiRequest const&, api::ServiceState&);
// The rows added after the revision `since` the client saw, with the current
// revision; `full` true when the client must fetch the whole list instead.
api::Reply list_item_changes(api::ApiRequest const&, api::ServiceState&);
api::Reply add_items(api::ApiRequest const&, api::ServiceState&);
api::Reply clear_items(api::ApiRequest const&, api::ServiceState&);
api::Reply delete_items(api::ApiRequest const&, api::ServiceState&);

}  // namespace plumora::collection
