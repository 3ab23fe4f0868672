#pragma once
#include "api/api.h"

#include <span>

namespace plumora::server {

struct Route {
  char const* method;
  char const* path;
  api::Handler handler;
  // Set for long work, which runs as the task the request's `task_id` names.
  api::TaskOpener opening = nullptr;
};

// Every route of the service, in registration order.
[[nodiscard]] std::span<Route const> route_table();

}  // namespace plumora::server
