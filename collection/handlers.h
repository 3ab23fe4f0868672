#pragma once
// Endpoints of the captured-items collection.
#include "server/api.h"

namespace plumora::collection {

api::Reply list_items(api::ApiRequest const&, server::Service&);
// The rows added after the revision `since` the client saw, with the current
// revision; `full` true when the client must fetch the whole list instead.
api::Reply list_item_changes(api::ApiRequest const&, server::Service&);
api::Reply add_items(api::ApiRequest const&, server::Service&);
api::Reply clear_items(api::ApiRequest const&, server::Service&);
api::Reply delete_items(api::ApiRequest const&, server::Service&);

}  // namespace plumora::collection
