// Waitable timers: signalled once dueMs after setWaitableTimer, then every periodMs.
// Ticks that nobody consumes do not queue up.
#pragma once
#include "platform/win32/W32Handle.h"

namespace w32 {

// manualReset false: a synchronisation timer, reset by the wait it satisfies.
Handle createWaitableTimer(bool manualReset);
// Arms (or re-arms) the timer and makes it not signalled. periodMs 0: signals once.
bool setWaitableTimer(Handle timer, uint32_t dueMs, uint32_t periodMs);
// Disarms the timer; a signal already given stays until it is consumed.
bool cancelWaitableTimer(Handle timer);

} // namespace w32
