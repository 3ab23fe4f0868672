#pragma once
// Handlers of the task list and of cancelling.
#include "server/api.h"

Reply list_tasks(ApiRequest const&, Service&);
Reply cancel_task(ApiRequest const&, Service&);
