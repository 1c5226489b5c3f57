// Kernel-object handles: events, semaphores, mutexes, waitable timers and threads.
// A handle stays valid until closeHandle; a thread's object also lives until the thread ends.
#pragma once
#include <cstdint>

namespace w32 {

struct Object;
typedef Object* Handle;

// False with kErrorInvalidHandle for a null, closed or foreign handle.
bool closeHandle(Handle handle);

} // namespace w32
