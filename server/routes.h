#pragma once
#include "api/api.h"

#include <span>

namespace plumora::server {

struct Route {
  char const* method;
  char const* path;
  api::Handler handler;
};

// Every route of the service, in registration order.
[[nodiscard]] std::span<Route const> route_table();

}  // namespace plumora::server
