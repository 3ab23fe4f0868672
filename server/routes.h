#pragma once
#include "server/api.h"

#include <span>

struct Route {
  char const* method;
  char const* path;
  Handler handler;
};

// Every route of the service, in registration order.
[[nodiscard]] std::span<Route const> route_table();
