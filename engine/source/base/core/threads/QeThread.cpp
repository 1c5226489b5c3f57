// Threads over platform threads, the per-thread context and the orderly stop.
#include "base/core/threads/QeThread.h"

#include "base/core/threads/QeTlsSlot.h"
#include "platform/win32/W32Error.h"
#include "platform/win32/W32System.h"
#include "platform/win32/W32Thread.h"
#include "platform/win32/W32Wait.h"

#include <cstring>

namespace qevo {

// Filled by body() for threads a QeThread started, and by qeGetThreadContext() on first use for
// others.
static QeTlsSlot s_contextSlot; // QeThreadContext* of the calling thread

// Threads not made by QeThread keep their record here; it lives and dies with the thread.
static thread_local QeThreadContext t_unnamedContext;

// The position in this table is the public level, from lowest to highest, with normal at 3.
// setPriority() indexes it and getPriority() searches it, so reordering it changes what callers'
// numbers mean.
static const int32_t kPriorities[] = {
    w32::kThreadPriorityIdle,   w32::kThreadPriorityLowest,     w32::kThreadPriorityBelowNormal,
    w32::kThreadPriorityNormal, w32::kThreadPriorityAboveNormal, w32::kThreadPriorityHighest,
    w32::kThreadPriorityTimeCritical,
};

static void copyName(char (&to)[32], const char* from)
{
    // body() passes a context's own name through qeSetThreadName(), so source and target can be
    // the same array.
    if (from == to)
        return;
    // At most 31 characters are counted, which leaves the last byte for the terminator; null gives
    // length 0 and an empty name.
    size_t length = from != nullptr ? strnlen(from, sizeof(to) - 1) : 0;
    memmove(to, from != nullptr ? from : "", length);
    to[length] = '\0';
}

uint32_t qeGetProcessorCount()
{
    return w32::getProcessorCount();
}

uint32_t qeGetUsableProcessorCount()
{
    return w32::getUsableProcessorCount();
}

bool qeSpinningHelps()
{
    static const bool helps = w32::getUsableProcessorCount() > 1;
    return helps;
}

uint64_t qeGetCurrentThreadId()
{
    return w32::getCurrentThreadId();
}

QeThreadContext* qeGetThreadContext()
{
    QeThreadContext* context = static_cast<QeThreadContext*>(s_contextSlot.get());
    if (context == nullptr) {
        context = &t_unnamedContext;
        copyName(context->name, "Unnamed");
        context->processor = 0xFFFFFFFFu;
        s_contextSlot.set(context);
    }
    return context;
}

void qeSetThreadName(const char* name)
{
    QeThreadContext* context = qeGetThreadContext();
    copyName(context->name, name);
    // Announces the stored copy, so the platform sees the same shortened name as getName().
    w32::setThreadName(w32::currentThread(), context->name);
}

void qeCloseThreadHandle(QeHandle thread)
{
    // The first wait only serves to record that the thread is slow to end. After a timeout the
    // second wait has no limit, so the handle is not closed while the thread is still running.
    if (w32::waitForSingleObject(thread, 5000) == w32::kWaitTimeout) {
        qeSetErrno(QE_EDEADLK);
        w32::waitForSingleObject(thread, w32::kInfinite);
    }
    w32::closeHandle(thread);
}

QeThread::QeThread(const char* name, uint32_t stackSize)
    : threadHandle(nullptr),
      threadId(0),
      state(QE_THREAD_IDLE),
      result(0),
      startEvent(true, false),
      signalEvent(true, false),
      doneEvent(false, false),
      function(nullptr),
      data(nullptr),
      context{}
{
    copyName(context.name, name);
    context.processor = 0;
    uint32_t id = 0;
    // Comes last among the set-up steps that body() relies on: the new thread may read the context
    // and wait on startEvent before createThread even returns.
    threadHandle = w32::createThread(stackSize, body, this, &id);
    threadId = id;
}

QeThread::~QeThread()
{
    if (threadHandle != nullptr) {
        // Both events are needed: startEvent wakes an idle thread, signalEvent asks a running
        // function to finish. The lock is released before waiting, because body() needs it to
        // record the result. A function posted but not yet picked up is dropped, since body() then
        // finds the stopping state.
        lock.lock();
        state = QE_THREAD_STOPPING;
        startEvent.set();
        signalEvent.set();
        lock.unlock();
        qeCloseThreadHandle(threadHandle);
    }
}

uint32_t QeThread::body(void* self)
{
    QeThread* thread = static_cast<QeThread*>(self);
    if (thread == nullptr)
        return qeSetErrno(QE_EINVAL);
    // Must precede qeSetThreadName(), which would otherwise find an empty slot and name the
    // thread-local record instead of the object's context.
    s_contextSlot.set(&thread->context);
    qeSetThreadName(thread->context.name);
    for (;;) {
        if (w32::waitForSingleObject(thread->startEvent.getHandle(), w32::kInfinite) != w32::kWaitObject0)
            return qeSetErrno(QE_ECANCELED);
        // The job is copied under the lock and run outside it, so signal(), getState() and the
        // destructor are not held up while the function works.
        thread->lock.lock();
        uint32_t state = thread->state;
        QeThreadFunction function = thread->function;
        void* data = thread->data;
        thread->lock.unlock();
        // QE_THREAD_SIGNALLED is accepted because signal() may arrive between run() and this
        // wake-up; the function still runs and finds its signal event set.
        if ((state == QE_THREAD_RUNNING || state == QE_THREAD_SIGNALLED) && function != nullptr) {
            uint32_t functionResult = function(&thread->signalEvent, data);
            thread->lock.lock();
            // Read again because the destructor may have set the stopping state during the
            // function. The field is overwritten with idle below, so this local copy is what ends
            // the loop.
            state = thread->state;
            thread->function = nullptr;
            thread->data = nullptr;
            thread->state = QE_THREAD_IDLE;
            thread->result = functionResult;
            // Set under the lock: a run() posted the moment the state turns idle resets the
            // event after this, so its waiter never sees the previous function's signal.
            thread->doneEvent.set();
            thread->lock.unlock();
        }
        if (state == QE_THREAD_STOPPING)
            return 0;
    }
}

QEerrno QeThread::wait(uint32_t milliseconds)
{
    // The done event is manual-reset, so repeated waits succeed until the next run(). It starts
    // unset, so before a first function has finished a wait runs to its timeout.
    return doneEvent.wait(milliseconds);
}

QEerrno QeThread::tryWait()
{
    return wait(0);
}

QeHandle QeThread::getHandle() const
{
    return doneEvent.getHandle();
}

bool QeThread::sameHandle(const QeHandle& handle) const
{
    return handle == doneEvent.getHandle();
}

QEerrno QeThread::run(QeThreadFunction newFunction, void* newData)
{
    lock.lock();
    if (state != QE_THREAD_IDLE) {
        lock.unlock();
        return qeSetErrno(QE_EALREADY);
    }
    function = newFunction;
    data = newData;
    result = 0;
    state = QE_THREAD_RUNNING;
    // Reset before the thread is woken and before run() returns, so a wait that follows run()
    // waits for this function and not an earlier one.
    doneEvent.reset();
    QEerrno err = startEvent.set();
    lock.unlock();
    return err;
}

QEerrno QeThread::signal()
{
    lock.lock();
    QEerrno err = QE_OK;
    // Only the first request during a function sets the event; a second gets QE_EALREADY, and idle
    // or stopping falls through with 0.
    if (state == QE_THREAD_RUNNING) {
        state = QE_THREAD_SIGNALLED;
        err = signalEvent.set();
    } else if (state == QE_THREAD_SIGNALLED) {
        err = qeSetErrno(QE_EALREADY);
    }
    lock.unlock();
    return err;
}

uint32_t QeThread::getState()
{
    lock.lock();
    uint32_t value = state;
    lock.unlock();
    return value;
}

uint32_t QeThread::getResult()
{
    lock.lock();
    uint32_t value = result;
    lock.unlock();
    return value;
}

QEerrno QeThread::setPriority(uint32_t level)
{
    // The bounds check keeps the index inside the table: level 6 picks time critical, level 7
    // falls back to normal.
    int32_t priority = level < sizeof(kPriorities) / sizeof(kPriorities[0]) ? kPriorities[level]
                                                                             : w32::kThreadPriorityNormal;
    if (w32::setThreadPriority(threadHandle, priority))
        return QE_OK;
    return qeSetErrnoFromWin32(w32::getLastError());
}

uint32_t QeThread::getPriority()
{
    int32_t priority = w32::getThreadPriority(threadHandle);
    for (uint32_t level = 0; level < sizeof(kPriorities) / sizeof(kPriorities[0]); ++level) {
        if (kPriorities[level] == priority)
            return level;
    }
    qeSetErrno(QE_EDOOFUS);
    return 3;
}

uint64_t QeThread::getThreadId() const
{
    return threadId;
}

const char* QeThread::getName() const
{
    // Points into the object, so it is valid only as long as the QeThread, and the text changes if
    // the thread renames itself.
    return context.name;
}

// The ideal processor is a hint: the platform keeps it without moving the thread, so the
// thread needs no suspension around the change.
QEerrno QeThread::setIdealProcessor(uint32_t processor)
{
    // Wraps rather than rejects: with 8 processors, 10 becomes 2, and that reduced number is what
    // the context stores.
    processor %= qeGetProcessorCount();
    lock.lock();
    context.processor = processor;
    lock.unlock();
    w32::setThreadIdealProcessor(threadHandle, processor);
    return QE_OK;
}

QeHandle QeThread::getThreadHandle() const
{
    // Signalled when the thread itself ends, unlike getHandle(), whose event is set after each
    // function.
    return threadHandle;
}

} // namespace qevo
