// Small process and byte-level helpers: exit hooks, the current-directory names, aligned heap
// blocks, 64-bit byte swaps and the unsigned sort predicate.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qevo {

// Registers a function to run at normal process exit; 0 on success.
int qeAtExit(void (*function)());
// "." and ".\\" (the prefix of relative paths).
const char* qeGetCurrentDirectoryName();
const char* qeGetCurrentDirectoryPrefix();
// Heap blocks with the given alignment (a power of two); free with qeAlignedFree. Null on failure.
void* qeAlignedAlloc(size_t size, size_t alignment);
void qeAlignedFree(void* block);
// The value with its 8 bytes in reverse order.
uint64_t qeByteSwap64(uint64_t value);
// Reverses a stored 64-bit value (any alignment).
void qeByteSwap64InPlace(void* value);
// Sort predicate: a < b as unsigned 32-bit values.
bool qeCompareU32Less(uint32_t a, uint32_t b);

} // namespace qevo
