#pragma once
// Endpoints of the captured-items collection.
#include "server/api.h"

Reply list_items(ApiRequest const&, Service&);
// The rows added after the revision `since` the client saw, with the current
// revision; `full` true when the client must fetch the whole list instead.
Reply list_item_changes(ApiRequest const&, Service&);
Reply add_items(ApiRequest const&, Service&);
Reply clear_items(ApiRequest const&, Service&);
Reply delete_items(ApiRequest const&, Service&);
