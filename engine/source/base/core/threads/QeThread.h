// Threads. A QeThread starts its thread at construction; the thread sleeps until `run` hands it
// a function, runs it once, records the result, sets the done event and sleeps again, until the
// object is destroyed. Waiting on a QeThread waits for the function it was last given.
#pragma once
#include "base/core/threads/QeCriticalSection.h"
#include "base/core/threads/QeEvent.h"

namespace qevo {

// A thread's name and chosen processor. QeThread's own threads use the fields of their object;
// other threads get a record named "Unnamed" with processor all ones on first use.
struct QeThreadContext {
    char name[32];      // at most 31 characters and a zero
    uint32_t processor; // ideal processor; all ones = none
};

// Runs on the thread; `signal` is set when the owner asks the function to finish.
typedef uint32_t (*QeThreadFunction)(QeEvent* signal, void* data);

enum QeThreadState : uint32_t {
    QE_THREAD_IDLE = 0,
    QE_THREAD_RUNNING = 1,
    QE_THREAD_SIGNALLED = 2,
    QE_THREAD_STOPPING = 3,
};

class QeThread : public QeSyncObject {
public:
    // Starts the thread at once; stackSize 0 uses the default, otherwise at least 64 KiB.
    // Up to 31 characters of `name` are kept (null: empty). A failed start leaves a null thread handle.
    QeThread(const char* name, uint32_t stackSize);
    // Asks the thread to stop and waits for it: 5 s, then 11 recorded, then without limit.
    ~QeThread() override;
    QeThread(const QeThread&) = delete;
    QeThread& operator=(const QeThread&) = delete;

    QEerrno wait(uint32_t milliseconds) override; // waits for the done event
    QEerrno tryWait() override;
    QeHandle getHandle() const override;          // the done event's handle
    bool sameHandle(const QeHandle& handle) const override;
    // Posts work to an idle thread: 0, or 37 (recorded) when it is busy or stopping.
    virtual QEerrno run(QeThreadFunction function, void* data);
    // Asks the running function to finish: 0 (also when idle or stopping); 37 when already asked.
    virtual QEerrno signal();
    virtual uint32_t getState();
    virtual uint32_t getResult(); // last function's result; 0 while one is pending
    // Levels 0 (idle) .. 6 (time critical); others set normal. 0, or the platform error.
    virtual QEerrno setPriority(uint32_t level);
    virtual uint32_t getPriority(); // level; an unknown priority records 88 and gives 3
    virtual uint64_t getThreadId() const;
    virtual const char* getName() const;
    // Takes the number modulo the machine's processor count; always 0.
    virtual QEerrno setIdealProcessor(uint32_t processor);
    virtual QeHandle getThreadHandle() const;

private:
    static uint32_t body(void* self);

    QeHandle threadHandle;
    uint64_t threadId;
    QeCriticalSection lock; // guards state, function, data and result
    uint32_t state;
    uint32_t result;
    QeEvent startEvent;  // auto-reset: wakes the thread
    QeEvent signalEvent; // auto-reset: set by signal(), handed to the function
    QeEvent doneEvent;   // manual reset: set when a function finished, reset by run()
    QeThreadFunction function;
    void* data;
    QeThreadContext context; // the thread's own context: name and processor
};

uint64_t qeGetCurrentThreadId(); // same form as QeThread::getThreadId
QeThreadContext* qeGetThreadContext();
// Copies up to 31 characters into the calling thread's context and announces the name.
void qeSetThreadName(const char* name);
// Waits up to 5000 ms for the thread to end (then records 11 and waits on), closes the handle.
void qeCloseThreadHandle(QeHandle thread);
uint32_t qeGetProcessorCount();
// Processors the process may run on (its affinity), at least 1; read again on each call.
uint32_t qeGetUsableProcessorCount();
// False when the process may run on one processor only: whatever a spinning thread waits for
// cannot happen while it spins, so waits that would spin for a while sleep at once. Read once,
// at the first call.
bool qeSpinningHelps();

} // namespace qevo
