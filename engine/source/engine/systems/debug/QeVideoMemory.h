// The video codec's memory callbacks: every block the codec allocates comes from the process-wide
// system pool and is counted there. Safe from any thread, as the system pool is.
#pragma once
#include <cstddef>

namespace qevo {

// `bytes` from the system pool with no alignment asked; null when there is no memory (or the size
// does not fit the pool's 32-bit sizes, which counts nothing).
void* qeVideoMemoryAllocate(size_t bytes);
// Gives the block back to the system pool; a null block changes no counter.
void qeVideoMemoryFree(void* block);

} // namespace qevo
