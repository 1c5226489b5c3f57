// Wait objects: the interface of events, semaphores, waitable timers and threads, and the wait
// on several of them at once. Every wait object may be used from any thread.
#pragma once
#include "base/core/QeErrno.h"

namespace w32 {
struct Object;
}

namespace qevo {

typedef w32::Object* QeHandle; // platform handle; null when the object could not be created

static constexpr uint32_t QE_WAIT_INFINITE = 0xFFFFFFFFu;
static constexpr uint32_t QE_MAX_WAIT_OBJECTS = 64;

class QeSyncObject {
public:
    virtual ~QeSyncObject();
    // 0 when signalled within `milliseconds` (QE_WAIT_INFINITE: no limit), 60 on timeout,
    // 85 for an abandoned mutex, 3 for an invalid handle; failures are recorded.
    virtual QEerrno wait(uint32_t milliseconds);
    virtual QEerrno tryWait();
    virtual QeHandle getHandle() const = 0;
    virtual bool sameHandle(const QeHandle& handle) const;
};

// Waits until any (waitAll false) or all of `objects` are signalled. count 0: 0 at once; above
// 64: 33. In wait-any mode the lowest signalled index is written to *index (when given), also for an
// abandoned mutex (85). Timeout 60; other system failures through the Win32 table.
QEerrno qeWaitForMultiple(QeSyncObject* const* objects, uint32_t count, uint32_t milliseconds, bool waitAll,
                          uint32_t* index);

// The Win32 table with the two numbers synchronisation objects test first: an invalid handle
// gives 3 and a lock not owned gives 13. Not recorded.
QEerrno qeSyncErrnoFromWin32(uint32_t win32Error);

} // namespace qevo
