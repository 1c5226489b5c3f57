// Waitable timers. A timer is signalled lazily: whoever looks at it (a wait, or a waiter that
// slept until its due time) brings it up to date, so no timer thread is needed.
#include "platform/win32/W32WaitableTimer.h"
#include "platform/win32/W32Error.h"
#include "platform/win32/W32Object.h"

#include <new>

namespace w32 {

Handle createWaitableTimer(bool manualReset)
{
    Object* timer = new (std::nothrow) Object;
    if (timer == nullptr) {
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    registerObject(timer, Kind::Timer);
    timer->manualReset = manualReset;
    return timer;
}

bool setWaitableTimer(Handle handle, uint32_t dueMs, uint32_t periodMs)
{
    Object* timer = lookupKind(handle, Kind::Timer);
    if (timer == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(timer->lock);
    timer->signalled = false;
    timer->armed = true;
    timer->dueNs = monotonicNs() + int64_t(dueMs) * 1000000;
    timer->periodNs = int64_t(periodMs) * 1000000;
    pokeWaiters(timer); // their sleep was measured against the old due time
    return true;
}

bool cancelWaitableTimer(Handle handle)
{
    Object* timer = lookupKind(handle, Kind::Timer);
    if (timer == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(timer->lock);
    isSignalledFor(timer, nullptr, monotonicNs()); // a tick already due still counts
    timer->armed = false;
    return true;
}

} // namespace w32
