// Socket-layer start-up guard and state. BSD sockets need no library start; writes to a
// closed connection must not end the process, so SIGPIPE is ignored while the layer runs.
#include "architecture/high_level/net_session/QeSocketLayer.h"

#include "base/core/threads/QeCriticalSection.h"
#include "base/core/QeLog.h"
#include "base/core/memory/QeAllocPool.h"

#include <csignal>
#include <new>

namespace qevo {

namespace {

enum LayerPhase : uint32_t { PHASE_STARTING = 0, PHASE_STARTED = 1, PHASE_FAILED = 2 };

struct LayerState {
    QeIAllocPool* pool;
    QeLog* log;
    uint32_t phase;
    void (*previousPipeHandler)(int);
};

// The guard: a critical section and the use count.
struct LayerGuard {
    QeCriticalSection lock;
    uint32_t useCount = 0;
    LayerState* state = nullptr;
};

LayerGuard& guard()
{
    // Built on the first call, and C++ makes that initialisation happen once even when threads
    // race to it.
    static LayerGuard object;
    return object;
}

} // namespace

QEerrno QeSocketLayer::start(QeIAllocPool* pool, QeLog* log, uint32_t)
{
    LayerGuard& g = guard();
    g.lock.lock();
    if (g.state != nullptr) {
        // A refused start leaves the use count as it was, so its caller has no use to give back
        // with stop.
        QEerrno err = g.state->phase == PHASE_STARTING ? QE_EBUSY : QE_EALREADY;
        g.lock.unlock();
        return qeSetErrno(err);
    }
    void* memory = pool != nullptr ? pool->allocate(sizeof(LayerState), 8) : nullptr;
    if (memory == nullptr) {
        g.lock.unlock();
        return qeSetErrno(QE_ENOMEM);
    }
    // Placement new puts the state in pool memory, which is why stop runs the destructor by hand
    // and returns the block to the same pool.
    LayerState* state = new (memory) LayerState{pool, log, PHASE_STARTING, nullptr};
    g.state = state;
    ++g.useCount;
    // signal returns the handler it replaces, kept so that stop can restore it. While SIGPIPE is
    // ignored, a write to a closed connection fails with EPIPE instead.
    state->previousPipeHandler = signal(SIGPIPE, SIG_IGN);
    if (state->previousPipeHandler == SIG_ERR) {
        state->phase = PHASE_FAILED;
        g.lock.unlock();
        return qeSetErrno(QE_EPERM);
    }
    state->phase = PHASE_STARTED;
    g.lock.unlock();
    return QE_OK;
}

QEerrno QeSocketLayer::stop()
{
    LayerGuard& g = guard();
    g.lock.lock();
    LayerState* state = g.state;
    if (state == nullptr) {
        g.lock.unlock();
        return qeSetErrno(QE_ENOMEM);
    }
    if (state->phase != PHASE_STARTED) {
        QEerrno err = state->phase == PHASE_STARTING ? QE_EBUSY : QE_EALREADY;
        g.lock.unlock();
        return qeSetErrno(err);
    }
    if (--g.useCount == 0) {
        // The old handler lives in the state, so it is restored before the state goes.
        signal(SIGPIPE, state->previousPipeHandler);
        g.state = nullptr;
        // Copied out first, since the state that holds the pool pointer is destroyed before the
        // pool is used.
        QeIAllocPool* pool = state->pool;
        state->~LayerState();
        pool->deallocate(state);
    }
    g.lock.unlock();
    return QE_OK;
}

bool QeSocketLayer::isStarted()
{
    LayerGuard& g = guard();
    // Held so that a stop on another thread cannot free the state between the null test and the
    // read of its phase.
    g.lock.lock();
    bool started = g.state != nullptr && g.state->phase == PHASE_STARTED;
    g.lock.unlock();
    return started;
}

} // namespace qevo
