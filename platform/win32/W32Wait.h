// Waits on one handle or on up to kMaximumWaitObjects handles.
#pragma once
#include "platform/win32/W32Handle.h"

namespace w32 {

enum : uint32_t {
    kInfinite = 0xFFFFFFFFu,
    kMaximumWaitObjects = 64,
    kWaitObject0 = 0,
    kWaitAbandoned0 = 0x80,
    kWaitTimeout = 0x102,
    kWaitFailed = 0xFFFFFFFFu,
};

// Returns kWaitObject0 (+ index), kWaitAbandoned0 (+ index) for a mutex whose owner ended while
// holding it, kWaitTimeout, or kWaitFailed with the last error set. Satisfying a wait consumes
// the object (auto-reset event or timer reset, semaphore count taken, mutex owned).
uint32_t waitForSingleObject(Handle handle, uint32_t milliseconds);
// Wait-any: the lowest index among the objects signalled when the wait is satisfied wins.
// Wait-all: all objects are taken together, atomically; duplicates are kErrorInvalidParameter.
// count 0 or above kMaximumWaitObjects: kWaitFailed with kErrorInvalidParameter.
uint32_t waitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll, uint32_t milliseconds);

} // namespace w32
