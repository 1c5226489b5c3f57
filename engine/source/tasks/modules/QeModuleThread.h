// The module system's own threads: a manual thread runs its schedule once per frame when
// kicked; an independent thread runs it on a timer every heartbeat seconds. Both run a
// signalled run loop on a QeThread and are stopped and joined by the module system.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "tasks/modules/QeFrameTiming.h"

namespace qevo {

class QeIAllocPool;
class QeThread;
class QeModuleSchedule;
class QeModuleThreadLoop;

// Runs one schedule update; called on the module thread.
typedef QEerrno (*QeModuleScheduleRunner)(void* context, QeModuleSchedule* schedule, const QeFrameTiming& timing);

class QeModuleThread {
public:
    virtual ~QeModuleThread();
    QeModuleThread(const QeModuleThread&) = delete;
    QeModuleThread& operator=(const QeModuleThread&) = delete;

    virtual QEerrno start();       // runs the loop on the thread; 0
    virtual QEerrno waitStarted(); // until the loop has started
    virtual QEerrno stop() = 0;
    virtual QEerrno join();        // until the loop has stopped

    bool isValid() const { return loop != nullptr && thread != nullptr; }
    QeModuleSchedule* getSchedule() const { return schedule; }
    QeThread* getThread() const { return thread; }

protected:
    // `threadIn` was allocated from `poolIn` and is destroyed with this object, as is the loop
    // that the derived class allocates there.
    QeModuleThread(QeIAllocPool* poolIn, QeModuleSchedule* scheduleIn, QeThread* threadIn);
    void destroyParts();

    QeIAllocPool* pool;
    QeModuleSchedule* schedule;
    QeThread* thread;
    QeModuleThreadLoop* loop; // null when the pool refused it
};

class QeModuleManualThread : public QeModuleThread {
public:
    QeModuleManualThread(QeIAllocPool* pool, QeModuleSchedule* schedule, QeThread* thread,
                         QeModuleScheduleRunner runner, void* context);
    ~QeModuleManualThread() override;
    QEerrno stop() override;

    // A frame's run: 88 (recorded) when the previous run has not finished, and this one is
    // skipped; otherwise hands over the timing and wakes the thread.
    QEerrno kick(const QeFrameTiming& timing);
    QEerrno waitDone(); // until no run is in progress
};

class QeModuleIndependentThread : public QeModuleThread {
public:
    // heartbeat in seconds; periods below 1 ms are run every millisecond.
    QeModuleIndependentThread(QeIAllocPool* pool, QeModuleSchedule* schedule, QeThread* thread, double heartbeat,
                              QeModuleScheduleRunner runner, void* context);
    ~QeModuleIndependentThread() override;
    QEerrno stop() override;

    // The timer period in milliseconds that a heartbeat gives (whole milliseconds, at least 1).
    static uint32_t heartbeatPeriodMs(double heartbeat);
};

} // namespace qevo
