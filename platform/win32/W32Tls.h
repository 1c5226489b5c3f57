// Thread-local slots: an index per slot, one pointer per thread and slot (null until set).
#pragma once
#include <cstdint>

namespace w32 {

enum : uint32_t { kTlsOutOfIndexes = 0xFFFFFFFFu };

// kTlsOutOfIndexes with kErrorNoMoreItems when no slot is free.
uint32_t tlsAlloc();
// Null with kErrorInvalidParameter for an index not allocated; success sets the last error to 0.
void* tlsGetValue(uint32_t index);
bool tlsSetValue(uint32_t index, void* value);
bool tlsFree(uint32_t index);

} // namespace w32
