// Thread-local slots over pthread keys; a bitmap of our own keys rejects indexes never allocated.
#include "platform/win32/W32Tls.h"
#include "platform/win32/W32Error.h"

#include <atomic>
#include <climits>
#include <pthread.h>

namespace w32 {

// Hands out pthread keys as slot indexes and keeps one bit per key in s_allocated, which
// tlsGetValue, tlsSetValue and tlsFree check before they touch pthreads. Key 70, for example, is
// bit 6 of word 1.
static constexpr uint32_t kMaxKeys = PTHREAD_KEYS_MAX;
static std::atomic<uint64_t> s_allocated[(kMaxKeys + 63) / 64];

static bool isAllocated(uint32_t index)
{
    return index < kMaxKeys && (s_allocated[index / 64].load(std::memory_order_acquire) >> (index % 64)) & 1;
}

uint32_t tlsAlloc()
{
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0 || key >= kMaxKeys) {
        setLastError(kErrorNoMoreItems);
        return kTlsOutOfIndexes;
    }
    s_allocated[key / 64].fetch_or(uint64_t(1) << (key % 64), std::memory_order_release);
    return uint32_t(key);
}

void* tlsGetValue(uint32_t index)
{
    if (!isAllocated(index)) {
        setLastError(kErrorInvalidParameter);
        return nullptr;
    }
    // Clears the last error so that a null pointer in the slot can be told from a failed call.
    setLastError(kErrorSuccess);
    return pthread_getspecific(pthread_key_t(index));
}

bool tlsSetValue(uint32_t index, void* value)
{
    if (!isAllocated(index) || pthread_setspecific(pthread_key_t(index), value) != 0) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    return true;
}

bool tlsFree(uint32_t index)
{
    if (!isAllocated(index)) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    // The bit goes before the key: once deleted, the key can be handed out again at once, and
    // clearing later could wipe the new owner's bit.
    s_allocated[index / 64].fetch_and(~(uint64_t(1) << (index % 64)), std::memory_order_acq_rel);
    pthread_key_delete(pthread_key_t(index));
    return true;
}

} // namespace w32
