#pragma once
// Handlers of the task list and of cancelling.
#include "api/api.h"

namespace plumora::tasks {

api::Reply list_tasks(api::ApiRequest const&, api::ServiceState&);
api::Reply cancel_task(api::ApiRequest const&, api::ServiceState&);

}  // namespace plumora::tasks
