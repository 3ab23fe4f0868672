#include "platform/memory.h"

#include <malloc.h>

namespace plumora::platform {

void return_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace plumora::platform
