// Periodic waitable timer: once started it signals one period after the start and then every
// period; it is reset by the wait it satisfies, and ticks not waited for do not pile up.
#pragma once
#include "base/core/threads/QeSyncObject.h"

namespace qevo {

class QeWaitableTimer : public QeSyncObject {
public:
    QeWaitableTimer(); // not armed
    ~QeWaitableTimer() override;
    QeWaitableTimer(const QeWaitableTimer&) = delete;
    QeWaitableTimer& operator=(const QeWaitableTimer&) = delete;

    QeHandle getHandle() const override;
    QEerrno start(uint32_t periodMs); // 0, or 1 (recorded) when the timer cannot be armed
    // Disarms; with `drain` a signal already given is consumed too. 0, or 1 (recorded).
    QEerrno cancel(bool drain);

private:
    QeHandle handle;
};

} // namespace qevo
