#include "platform/memory.h"

#include <malloc.h>

namespace plumora::platform {

void return_free_memory() { _heapmin(); }

}  // namespace plumora::platform
