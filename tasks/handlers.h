#pragma once
// Handlers of the task list and of cancelling.
#include "server/api.h"

namespace plumora::tasks {

api::Reply list_tasks(api::ApiRequest const&, server::Service&);
api::Reply cancel_task(api::ApiRequest const&, server::Service&);

}  // namespace plumora::tasks
