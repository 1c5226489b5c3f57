// Recursive mutexes owned by a thread. A mutex whose owner ends while holding it is abandoned:
// the next wait that takes it reports kWaitAbandoned0.
#pragma once
#include "platform/win32/W32Handle.h"

namespace w32 {

Handle createMutex(bool initialOwner);
// kErrorNotOwner when the calling thread does not own the mutex.
bool releaseMutex(Handle mutex);

} // namespace w32
