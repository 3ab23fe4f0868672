#pragma once
// Endpoints of the captured-items collection.
#include "server/api.h"

Reply list_items(ApiRequest const&, Service&);
Reply add_items(ApiRequest const&, Service&);
Reply clear_items(ApiRequest const&, Service&);
Reply delete_items(ApiRequest const&, Service&);
