// Threads. A thread's handle is signalled when the thread ends; ids are issued by this layer
// (32-bit, never 0). currentThread() is a pseudo handle for the calling thread that needs no close.
#pragma once
#include "platform/win32/W32Handle.h"

namespace w32 {

typedef uint32_t (*ThreadEntry)(void* argument);

enum : int32_t {
    kThreadPriorityIdle = -15,
    kThreadPriorityLowest = -2,
    kThreadPriorityBelowNormal = -1,
    kThreadPriorityNormal = 0,
    kThreadPriorityAboveNormal = 1,
    kThreadPriorityHighest = 2,
    kThreadPriorityTimeCritical = 15,
    kThreadPriorityErrorReturn = 0x7FFFFFFF,
};
enum : uint32_t { kStillActive = 259, kMinimumStackSize = 64 * 1024 };

// stackSize 0: the system default; otherwise at least kMinimumStackSize, rounded up to pages.
// Null with the last error set on failure. threadId may be null.
Handle createThread(uint32_t stackSize, ThreadEntry entry, void* argument, uint32_t* threadId);
Handle currentThread();
uint32_t getCurrentThreadId();
uint32_t getThreadId(Handle thread); // 0 on failure
// kStillActive while the thread runs.
bool getExitCodeThread(Handle thread, uint32_t* exitCode);

// Priorities -15..15. The level is kept and read back as set; the scheduler gets it as a nice
// value where the process may (raising is usually refused without privileges: not an error).
bool setThreadPriority(Handle thread, int32_t priority);
int32_t getThreadPriority(Handle thread); // kThreadPriorityErrorReturn on failure
// Kept as a hint; returns the previous ideal processor, or 0xFFFFFFFF on failure.
uint32_t setThreadIdealProcessor(Handle thread, uint32_t processor);
// Returns the previous mask, or 0 on failure (bits outside the process's affinity mask:
// kErrorInvalidParameter).
uint64_t setThreadAffinityMask(Handle thread, uint64_t mask);

// Keeps up to 31 characters (null: empty); the kernel sees the first 15.
bool setThreadName(Handle thread, const char* name);
// Copies the kept name into out (size including the zero); false on failure.
bool getThreadName(Handle thread, char* out, uint32_t size);

} // namespace w32
