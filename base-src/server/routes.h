#pragma once
#include "api/api.h"

#include <span>

namespace plumora::server {

struct Route {
  char const* method;
  char const* path;
  api::Handler handler;
  // Long work: runs as the task the request's `task_id` names.
  bool is_task = false;
};

// Every route of the service, in registration order.
[[nodiscard]] std::span<Route const> route_table();

}  // namespace plumora::server
