#pragma once
// Handing memory the process no longer uses back to the system.

#include <cstddef>

namespace plumora::platform {

// Transient work that took this much memory is worth a return_free_memory()
// after; below it the call costs more than it gives.
inline constexpr std::size_t LARGE_TRANSIENT_BYTES = 8u << 20;

// Returns the free pages of every heap arena to the system, after large
// transient work (a listing, a burst of extractor calls) that the allocator
// would otherwise keep for the process's whole life.
void return_free_memory();

}  // namespace plumora::platform
