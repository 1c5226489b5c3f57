// Internal to the layer: the record behind every handle, per-thread state and waiter lists.
// Each object has its own lock guarding its state and its list of waiting threads; a waiting
// thread sleeps on its own condition variable. A signaller hands a wait-any waiter the object
// directly (claiming the waiter with one compare-and-swap on its result), so an auto-reset event
// or a semaphore unit goes to exactly one waiter. Wait-all waiters are only told to look again.
// Lock order: object locks (by address when several) before a waiter's lock or owned-list lock.
#pragma once
#include "platform/win32/W32Handle.h"
#include "platform/win32/W32Thread.h"
#include "platform/win32/W32Wait.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>

namespace w32 {

enum class Kind : uint32_t { Event, Semaphore, Mutex, Timer, Thread };

struct Waiter;
struct ThreadState;

struct WaitNode {
    Waiter* waiter;
    Object* object;
    WaitNode* prev;
    WaitNode* next;
    uint32_t index; // position in the waiter's handle array
    bool linked;    // guarded by object->lock
};

struct Object {
    uint32_t magic;
    Kind kind;
    std::atomic<int32_t> refs;
    std::mutex lock;
    WaitNode* waitHead = nullptr; // oldest first
    WaitNode* waitTail = nullptr;
    bool signalled = false;       // event, timer; thread: ended
    bool manualReset = false;     // event, timer
    int32_t count = 0;            // semaphore
    int32_t maxCount = 0;
    ThreadState* owner = nullptr; // mutex
    uint32_t recursion = 0;
    bool abandoned = false;
    Object* ownedPrev = nullptr;  // in the owner's owned list
    Object* ownedNext = nullptr;
    bool armed = false;           // timer
    int64_t dueNs = 0;
    int64_t periodNs = 0;
    virtual ~Object() = default;
};

struct ThreadObject : Object {
    pthread_t pthread{};
    bool started = false;         // pthread valid and kernelTid known
    uint32_t id = 0;
    int32_t kernelTid = 0;
    int32_t priority = 0;
    uint32_t idealProcessor = 0;
    uint32_t exitCode = kStillActive;
    char name[32] = {};
    ThreadEntry entry = nullptr;
    void* argument = nullptr;
    uint32_t stackSize = 0;
};

enum : uint32_t { kWaitPending = 0xFFFFFFFEu };

struct Waiter {
    std::atomic<uint32_t> result{kWaitPending}; // kWaitObject0 + i, kWaitAbandoned0 + i, kWaitTimeout
    std::mutex lock;
    std::condition_variable wake;
    bool recheck = false;   // guarded by lock
    bool waitAll = false;
    ThreadState* thread = nullptr;
    WaitNode nodes[kMaximumWaitObjects];
};

struct ThreadState {
    Waiter waiter;
    ThreadObject* self = nullptr; // this thread's object, made on first need
    std::mutex ownedLock;         // guards the owned-mutex list
    Object* ownedHead = nullptr;
    ThreadState();
    ~ThreadState();
};

ThreadState& currentThreadState();
ThreadObject* currentThreadObject();

// Validation: null with kErrorInvalidHandle set when the handle is not a live object of the kind.
Object* lookup(Handle handle);
Object* lookupKind(Handle handle, Kind kind);
ThreadObject* lookupThread(Handle handle); // resolves the currentThread() pseudo handle

void registerObject(Object* object, Kind kind);
void releaseObject(Object* object);

int64_t monotonicNs();
// Object lock held. Timers bring their signal up to date with `nowNs` first.
bool isSignalledFor(Object* object, ThreadState* thread, int64_t nowNs);
bool wouldAbandon(const Object* object);
// Object lock held, object signalled for `thread`: takes it; true when it was an abandoned mutex.
bool consume(Object* object, ThreadState* thread);
// Object lock held: hands the object to waiters while it stays signalled, pokes wait-all waiters.
void wakeWaiters(Object* object);
// Object lock held: every waiter looks again (a timer re-armed).
void pokeWaiters(Object* object);
// Object lock held, recursion count at zero: the mutex leaves its owner.
void disownMutex(Object* mutex);
void linkNode(Object* object, WaitNode* node);
void unlinkNode(Object* object, WaitNode* node);

} // namespace w32
