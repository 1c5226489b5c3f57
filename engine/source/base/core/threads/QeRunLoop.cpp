// Run loops. The running flag is a single byte accessed with relaxed atomics: a plain flag
// another thread may clear, with no ordering beyond it.
#include "base/core/threads/QeRunLoop.h"

#include "base/core/threads/QeThread.h"

namespace qevo {

QeRunLoop::QeRunLoop() : running(false)
{
}

QeRunLoop::~QeRunLoop() = default;

void QeRunLoop::onStarted()
{
}

void QeRunLoop::onStopped()
{
}

bool QeRunLoop::run()
{
    __atomic_store_n(&running, true, __ATOMIC_RELAXED);
    if (!initialise()) {
        shutdown();
        onStopped();
        return false;
    }
    onStarted();
    while (__atomic_load_n(&running, __ATOMIC_RELAXED))
        step();
    shutdown();
    onStopped();
    return true;
}

bool QeRunLoop::isRunning() const
{
    return __atomic_load_n(&running, __ATOMIC_RELAXED);
}

void QeRunLoop::stop()
{
    __atomic_store_n(&running, false, __ATOMIC_RELAXED);
}

QeSignalledRunLoop::QeSignalledRunLoop() : started(false, false), stopped(false, false)
{
}

QeSignalledRunLoop::~QeSignalledRunLoop() = default;

void QeSignalledRunLoop::onStarted()
{
    started.set();
}

void QeSignalledRunLoop::onStopped()
{
    stopped.set();
}

static uint32_t runLoopEntry(QeEvent*, void* data)
{
    static_cast<QeRunLoop*>(data)->run();
    return 0;
}

bool QeRunLoop::startOnThread(QeRunLoop* loop, QeThread* thread)
{
    thread->run(runLoopEntry, loop);
    return true;
}

} // namespace qevo
