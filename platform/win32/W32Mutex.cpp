// Mutexes: an owning thread and a recursion count; free means signalled.
#include "platform/win32/W32Mutex.h"
#include "platform/win32/W32Error.h"
#include "platform/win32/W32Object.h"

#include <new>

namespace w32 {

// Creates and releases recursive mutexes kept in the shared Object record, where one releaseMutex
// undoes one acquisition, so a mutex taken three times is freed by the third release.
Handle createMutex(bool initialOwner)
{
    Object* mutex = new (std::nothrow) Object;
    if (mutex == nullptr) {
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    registerObject(mutex, Kind::Mutex);
    if (initialOwner) {
        std::lock_guard<std::mutex> guard(mutex->lock);
        consume(mutex, &currentThreadState());
    }
    return mutex;
}

bool releaseMutex(Handle handle)
{
    Object* mutex = lookupKind(handle, Kind::Mutex);
    if (mutex == nullptr)
        return false;
    ThreadState* me = &currentThreadState();
    std::lock_guard<std::mutex> guard(mutex->lock);
    if (mutex->owner != me) {
        setLastError(kErrorNotOwner);
        return false;
    }
    if (--mutex->recursion == 0) {
        // The owner must be cleared first, since wakeWaiters hands over only a mutex that is
        // signalled for the waiter.
        disownMutex(mutex);
        wakeWaiters(mutex);
    }
    return true;
}

} // namespace w32
