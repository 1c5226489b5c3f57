// Manual and independent module threads: signalled run loops whose step waits for a kick or
// a timer tick and then runs the thread's schedule once.
#include "tasks/modules/QeModuleThread.h"

#include "base/core/QeStopwatch.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/threads/QeEvent.h"
#include "base/core/threads/QeRunLoop.h"
#include "base/core/threads/QeThread.h"
#include "base/core/threads/QeWaitableTimer.h"

namespace qevo {

// Runs module schedules on threads of their own, each thread repeating one step that sleeps on two
// events and then calls the schedule runner at most once. A manual thread is driven from outside:
// a kick stores the frame timing and signals the loop, and a done event tells the kicker when the
// run has ended. An independent thread is driven by a periodic timer and measures its own timing.
// Owners start a thread, may wait for it to be up, and stop and join it before the loop and thread
// objects are freed.
class QeModuleThreadLoop : public QeSignalledRunLoop {
public:
    QeModuleThreadLoop(QeModuleSchedule* scheduleIn, QeModuleScheduleRunner runnerIn, void* contextIn)
        : schedule(scheduleIn), runner(runnerIn), context(contextIn), stopEvent(true, false), timing()
    {
    }
    bool initialise() override { return true; }
    void shutdown() override {}

    QeModuleSchedule* schedule;
    QeModuleScheduleRunner runner;
    void* context;
    QeEvent stopEvent; // auto-reset
    // Written by kick() for a manual loop; accumulated by the loop's own step for an independent
    // one.
    QeFrameTiming timing;
};

namespace {

class ManualLoop : public QeModuleThreadLoop {
public:
    ManualLoop(QeModuleSchedule* s, QeModuleScheduleRunner r, void* c)
        : QeModuleThreadLoop(s, r, c), goEvent(true, false), doneEvent(false, true)
    {
    }
    void step() override
    {
        QeSyncObject* objects[2] = {&stopEvent, &goEvent};
        uint32_t index = 0;
        // Index 1 is goEvent. A stop request or a failed wait skips the runner and falls through
        // to the line that signals completion.
        if (qeWaitForMultiple(objects, 2, QE_WAIT_INFINITE, false, &index) == QE_OK && index == 1)
            runner(context, schedule, timing);
        // Set even when nothing ran, so a thread blocked in waitDone() is released on stop as
        // well.
        doneEvent.set();
    }

    QeEvent goEvent;   // auto-reset: a run is requested
    QeEvent doneEvent; // manual reset, set: no run in progress
};

class IndependentLoop : public QeModuleThreadLoop {
public:
    IndependentLoop(QeModuleSchedule* s, QeModuleScheduleRunner r, void* c, double heartbeatIn)
        : QeModuleThreadLoop(s, r, c), heartbeat(heartbeatIn)
    {
        timer.start(QeModuleIndependentThread::heartbeatPeriodMs(heartbeat));
    }
    void step() override
    {
        QeSyncObject* objects[2] = {&timer, &stopEvent};
        uint32_t index = 0;
        if (qeWaitForMultiple(objects, 2, QE_WAIT_INFINITE, false, &index) != QE_OK || index == 1)
            return;
        // The delta is measured, not taken from the heartbeat: with a 0.02 s heartbeat and a tick
        // that comes after 0.025 s, the schedule gets 0.025.
        const double d = stopwatch.elapsedSeconds();
        timing.gameDelta = d;
        timing.realDelta = d;
        timing.gameTime += d;
        timing.realTime += d;
        runner(context, schedule, timing);
        stopwatch.restart();
    }

    QeWaitableTimer timer;
    QeStopwatch stopwatch; // running from creation
    double heartbeat;      // s
};

uint32_t loopEntry(QeEvent*, void* data)
{
    static_cast<QeRunLoop*>(data)->run();
    return 0;
}

} // namespace

QeModuleThread::QeModuleThread(QeIAllocPool* poolIn, QeModuleSchedule* scheduleIn, QeThread* threadIn)
    : pool(poolIn), schedule(scheduleIn), thread(threadIn), loop(nullptr)
{
}

QeModuleThread::~QeModuleThread()
{
}

// Called from the derived destructors once their loop has ended, because the base destructor frees
// nothing itself.
void QeModuleThread::destroyParts()
{
    qeDeleteFromPool(pool, loop);
    loop = nullptr;
    qeDeleteFromPool(pool, thread);
    thread = nullptr;
}

QEerrno QeModuleThread::start()
{
    if (!isValid())
        return qeSetErrno(QE_ENOMEM);
    // The cast to QeRunLoop* must match the type loopEntry casts back to, since the pointer
    // travels as void*.
    return thread->run(loopEntry, static_cast<QeRunLoop*>(loop));
}

// The wait has no time limit, so call it only after start() has succeeded. Without a loop it
// returns QE_OK at once.
QEerrno QeModuleThread::waitStarted()
{
    return loop != nullptr ? loop->started.wait(QE_WAIT_INFINITE) : QE_OK;
}

QEerrno QeModuleThread::join()
{
    return loop != nullptr ? loop->stopped.wait(QE_WAIT_INFINITE) : QE_OK;
}

QeModuleManualThread::QeModuleManualThread(QeIAllocPool* poolIn, QeModuleSchedule* scheduleIn, QeThread* threadIn,
                                           QeModuleScheduleRunner runner, void* context)
    : QeModuleThread(poolIn, scheduleIn, threadIn)
{
    loop = qeNewFromPool<ManualLoop>(pool, scheduleIn, runner, context);
}

QeModuleManualThread::~QeModuleManualThread()
{
    // A loop that is not running is not waited for, as nothing would signal its end.
    if (loop != nullptr && loop->isRunning()) {
        loop->stop();
        loop->stopEvent.set();
        loop->stopped.wait(QE_WAIT_INFINITE);
    }
    destroyParts();
}

// Only requests the stop and returns; join() waits for the loop to end.
QEerrno QeModuleManualThread::stop()
{
    if (loop != nullptr) {
        loop->stop();
        loop->stopEvent.set();
    }
    return QE_OK;
}

QEerrno QeModuleManualThread::kick(const QeFrameTiming& timing)
{
    ManualLoop* manual = static_cast<ManualLoop*>(loop);
    if (manual == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Polls without blocking. The event is manual reset, so a successful poll leaves it set and
    // the reset below is needed to mark the run as pending.
    if (manual->doneEvent.tryWait() != QE_OK)
        return qeSetErrno(QE_EDOOFUS);
    manual->doneEvent.reset();
    // Must be stored before goEvent is set, because the loop thread reads it as soon as it wakes.
    manual->timing = timing;
    return manual->goEvent.set();
}

QEerrno QeModuleManualThread::waitDone()
{
    ManualLoop* manual = static_cast<ManualLoop*>(loop);
    return manual != nullptr ? manual->doneEvent.wait(QE_WAIT_INFINITE) : QE_OK;
}

uint32_t QeModuleIndependentThread::heartbeatPeriodMs(double heartbeat)
{
    // A period of 0 would make the timer fire once and never again; NaN and negatives too.
    if (!(heartbeat * 1000.0 >= 1.0))
        return 1;
    // Keeps the conversion below in range, as casting a larger double to uint32_t is undefined. A
    // heartbeat of 5000000 s gives 4294967294 ms.
    if (heartbeat * 1000.0 >= 4294967295.0)
        return 0xFFFFFFFFu - 1;
    // Truncates to whole milliseconds: 0.0167 s is 16.7 ms and becomes 16.
    return static_cast<uint32_t>(heartbeat * 1000.0);
}

QeModuleIndependentThread::QeModuleIndependentThread(QeIAllocPool* poolIn, QeModuleSchedule* scheduleIn,
                                                     QeThread* threadIn, double heartbeat,
                                                     QeModuleScheduleRunner runner, void* context)
    : QeModuleThread(poolIn, scheduleIn, threadIn)
{
    loop = qeNewFromPool<IndependentLoop>(pool, scheduleIn, runner, context, heartbeat);
}

QeModuleIndependentThread::~QeModuleIndependentThread()
{
    if (loop != nullptr && loop->isRunning()) {
        // The loop sees the cleared flag after its next timer tick.
        loop->stop();
        loop->stopped.wait(QE_WAIT_INFINITE);
    }
    destroyParts();
}

QEerrno QeModuleIndependentThread::stop()
{
    if (loop != nullptr) {
        loop->stopEvent.set();
        loop->stop();
    }
    return QE_OK;
}

} // namespace qevo
