// What a tracked pool reports to whatever follows its events (the debug tools' memory tracker).
// Pools call it from every thread that uses them, after the event has happened; an implementation
// never allocates from a pool it tracks, so a report cannot recurse.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

class QeIAllocTracker {
public:
    virtual ~QeIAllocTracker();
    // A pool over [baseAddress, endAddress), made inside `parent` (null for none).
    virtual QEerrno registerPool(QeIAllocPool* pool, const void* baseAddress, const void* endAddress,
                                 QeIAllocPool* parent) = 0;
    virtual QEerrno reinitialise(QeIAllocPool* pool) = 0; // every block of the pool freed at once
    // `sourceFile` may be null; `line` and `alignment` are 16-bit on the wire.
    virtual QEerrno allocate(QeIAllocPool* pool, const char* sourceFile, uint32_t line, const void* address,
                             uint32_t size, uint32_t alignment) = 0;
    virtual QEerrno reallocDown(QeIAllocPool* pool, const void* address, uint32_t newSize) = 0;
    virtual QEerrno deallocate(QeIAllocPool* pool, const void* address) = 0;
    virtual QEerrno marker(const char* text) = 0;
};

} // namespace qevo
