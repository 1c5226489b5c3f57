// Events: a signalled flag; setting one hands it to waiters (all of them for manual reset).
#include "platform/win32/W32Event.h"
#include "platform/win32/W32Error.h"
#include "platform/win32/W32Object.h"

#include <new>

namespace w32 {

// Events are general objects registered with the event kind, whose flag is set and cleared under
// the object's own lock. Setting also wakes waiters before that lock is released, so flag and
// wake-up act as one step. Setting or resetting a handle of another kind fails.
Handle createEvent(bool manualReset, bool initialState)
{
    Object* event = new (std::nothrow) Object;
    if (event == nullptr) {
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    registerObject(event, Kind::Event);
    event->manualReset = manualReset;
    event->signalled = initialState;
    return event;
}

bool setEvent(Handle handle)
{
    Object* event = lookupKind(handle, Kind::Event);
    if (event == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(event->lock);
    event->signalled = true;
    wakeWaiters(event);
    return true;
}

bool resetEvent(Handle handle)
{
    Object* event = lookupKind(handle, Kind::Event);
    if (event == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(event->lock);
    event->signalled = false;
    return true;
}

} // namespace w32
