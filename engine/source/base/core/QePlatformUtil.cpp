// Thin wrappers over the C library.
#include "base/core/QePlatformUtil.h"

#include <cstdlib>
#include <cstring>

namespace qevo {

// Wraps C library and compiler calls in independent helpers that share no state.
int qeAtExit(void (*function)())
{
    return function != nullptr && atexit(function) == 0 ? 0 : -1;
}

const char* qeGetCurrentDirectoryName()
{
    return ".";
}

const char* qeGetCurrentDirectoryPrefix()
{
    return ".\\";
}

void* qeAlignedAlloc(size_t size, size_t alignment)
{
    // posix_memalign rejects alignments below the pointer size, so with 8-byte pointers a request
    // for 4 becomes 8.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    if ((alignment & (alignment - 1)) != 0)
        return nullptr;
    void* block = nullptr;
    // A size of zero asks for one byte, so success still yields a non-null block.
    if (posix_memalign(&block, alignment, size == 0 ? 1 : size) != 0)
        return nullptr;
    return block;
}

void qeAlignedFree(void* block)
{
    free(block);
}

uint64_t qeByteSwap64(uint64_t value)
{
    return __builtin_bswap64(value);
}

void qeByteSwap64InPlace(void* value)
{
    uint64_t v;
    // Copying through a local avoids a misaligned 64-bit access.
    memcpy(&v, value, sizeof(v));
    v = __builtin_bswap64(v);
    memcpy(value, &v, sizeof(v));
}

bool qeCompareU32Less(uint32_t a, uint32_t b)
{
    return a < b;
}

} // namespace qevo
