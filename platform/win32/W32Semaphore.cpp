// Semaphores: a count between 0 and the maximum; each satisfied wait takes one unit.
#include "platform/win32/W32Semaphore.h"
#include "platform/win32/W32Error.h"
#include "platform/win32/W32Object.h"

#include <new>

namespace w32 {

// Creates semaphores and adds units to them, keeping the count from 0 to maxCount; wakeWaiters
// then passes new units to waiting threads.
Handle createSemaphore(int32_t initialCount, int32_t maximumCount)
{
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        setLastError(kErrorInvalidParameter);
        return nullptr;
    }
    Object* semaphore = new (std::nothrow) Object;
    if (semaphore == nullptr) {
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    registerObject(semaphore, Kind::Semaphore);
    semaphore->count = initialCount;
    semaphore->maxCount = maximumCount;
    return semaphore;
}

bool releaseSemaphore(Handle handle, int32_t releaseCount, int32_t* previousCount)
{
    Object* semaphore = lookupKind(handle, Kind::Semaphore);
    if (semaphore == nullptr)
        return false;
    if (releaseCount <= 0) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    std::lock_guard<std::mutex> guard(semaphore->lock);
    // Comparing with the room left avoids the overflow that adding first could cause. With
    // maxCount 10 and count 8, releasing 3 exceeds the 2 left and is refused whole.
    if (releaseCount > semaphore->maxCount - semaphore->count) {
        setLastError(kErrorTooManyPosts);
        return false;
    }
    // Stored before units are added, as wakeWaiters may lower the count again before this returns.
    if (previousCount != nullptr)
        *previousCount = semaphore->count;
    semaphore->count += releaseCount;
    wakeWaiters(semaphore);
    return true;
}

} // namespace w32
