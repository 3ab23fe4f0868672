#include "platform/process_limits.h"

#include <sys/resource.h>

namespace plumora::platform {

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  // A failure leaves the soft limit as it was, which the service can live with.
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace plumora::platform
