// Object records, handle checks, the last error, per-thread state and the hand-over to waiters.
#include "platform/win32/W32Object.h"
#include "platform/win32/W32Error.h"

#include <ctime>

namespace w32 {

// Keeps the reference-counted records behind handles and decides who gets an object when it
// becomes signalled. Handles are resolved through lookup, which sets the last error on failure. A
// waiting thread has its node linked into an object's list; wakeWaiters walks that list, tests
// each waiter with isSignalledFor and takes the object on its behalf with consume. Mutexes are
// also linked into their owner's list, so that the owner's ThreadState can abandon them when the
// thread ends.
static constexpr uint32_t kObjectMagic = 0x57334F42u; // "BO3W"
static Object* const kCurrentThreadPseudo = reinterpret_cast<Object*>(~uintptr_t(1));
static std::atomic<uint32_t> s_liveObjects{0};
static thread_local uint32_t t_lastError = 0;

uint32_t getLastError()
{
    return t_lastError;
}

void setLastError(uint32_t error)
{
    t_lastError = error;
}

uint32_t liveObjectCount()
{
    return s_liveObjects.load(std::memory_order_relaxed);
}

Handle currentThread()
{
    return kCurrentThreadPseudo;
}

int64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void registerObject(Object* object, Kind kind)
{
    object->magic = kObjectMagic;
    object->kind = kind;
    object->refs.store(1, std::memory_order_relaxed);
    s_liveObjects.fetch_add(1, std::memory_order_relaxed);
}

void releaseObject(Object* object)
{
    // Only the caller that drops the count from 1 to 0 goes on to delete, and acquire-release
    // ordering makes the other holders' earlier writes visible to it.
    if (object->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    object->magic = 0;
    s_liveObjects.fetch_sub(1, std::memory_order_relaxed);
    delete object;
}

Object* lookup(Handle handle)
{
    // Tested before anything is dereferenced, because the pseudo handle is a marker value and not
    // the address of a record.
    if (handle == kCurrentThreadPseudo)
        return currentThreadObject();
    if (handle == nullptr || handle->magic != kObjectMagic) {
        setLastError(kErrorInvalidHandle);
        return nullptr;
    }
    return handle;
}

Object* lookupKind(Handle handle, Kind kind)
{
    Object* object = lookup(handle);
    if (object != nullptr && object->kind != kind) {
        setLastError(kErrorInvalidHandle);
        return nullptr;
    }
    return object;
}

ThreadObject* lookupThread(Handle handle)
{
    return static_cast<ThreadObject*>(lookupKind(handle, Kind::Thread));
}

bool closeHandle(Handle handle)
{
    if (handle == kCurrentThreadPseudo)
        return true;
    Object* object = lookup(handle);
    if (object == nullptr)
        return false;
    releaseObject(object);
    return true;
}

static void linkOwned(ThreadState* thread, Object* mutex)
{
    std::lock_guard<std::mutex> guard(thread->ownedLock);
    mutex->ownedPrev = nullptr;
    mutex->ownedNext = thread->ownedHead;
    if (thread->ownedHead != nullptr)
        thread->ownedHead->ownedPrev = mutex;
    thread->ownedHead = mutex;
}

static void unlinkOwned(ThreadState* thread, Object* mutex)
{
    std::lock_guard<std::mutex> guard(thread->ownedLock);
    if (mutex->ownedPrev != nullptr)
        mutex->ownedPrev->ownedNext = mutex->ownedNext;
    else
        thread->ownedHead = mutex->ownedNext;
    if (mutex->ownedNext != nullptr)
        mutex->ownedNext->ownedPrev = mutex->ownedPrev;
    mutex->ownedPrev = mutex->ownedNext = nullptr;
}

// Called by releaseMutex with the object locked, once the recursion count reaches zero.
void disownMutex(Object* mutex)
{
    unlinkOwned(mutex->owner, mutex);
    mutex->owner = nullptr;
    mutex->recursion = 0;
}

// A periodic timer moves its due time past now in one step, so several missed periods give one
// signal. With dueNs 100, periodNs 30 and nowNs 175, it adds (75 / 30 + 1) * 30 = 90 and is next
// due at 190. A one-shot timer disarms instead.
static void refreshTimer(Object* timer, int64_t nowNs)
{
    if (!timer->armed || nowNs < timer->dueNs)
        return;
    timer->signalled = true;
    if (timer->periodNs > 0)
        timer->dueNs += ((nowNs - timer->dueNs) / timer->periodNs + 1) * timer->periodNs;
    else
        timer->armed = false;
}

bool isSignalledFor(Object* object, ThreadState* thread, int64_t nowNs)
{
    switch (object->kind) {
    case Kind::Semaphore: return object->count > 0;
    case Kind::Mutex: return object->owner == nullptr || object->owner == thread;
    case Kind::Timer: refreshTimer(object, nowNs); return object->signalled;
    default: return object->signalled;
    }
}

bool wouldAbandon(const Object* object)
{
    return object->kind == Kind::Mutex && object->owner == nullptr && object->abandoned;
}

// Manual-reset events and timers, and ended threads, stay signalled, so one signal can satisfy
// many waits. A mutex is linked into the owned list only on its first acquisition; a repeated one
// just raises the recursion count, which disownMutex relies on when it unlinks once.
bool consume(Object* object, ThreadState* thread)
{
    switch (object->kind) {
    case Kind::Event:
    case Kind::Timer:
        if (!object->manualReset)
            object->signalled = false;
        return false;
    case Kind::Semaphore:
        --object->count;
        return false;
    case Kind::Mutex: {
        if (object->owner == thread) {
            ++object->recursion;
            return false;
        }
        bool wasAbandoned = object->abandoned;
        object->abandoned = false;
        object->owner = thread;
        object->recursion = 1;
        linkOwned(thread, object);
        return wasAbandoned;
    }
    default:
        return false;
    }
}

void linkNode(Object* object, WaitNode* node)
{
    node->next = nullptr;
    node->prev = object->waitTail;
    if (object->waitTail != nullptr)
        object->waitTail->next = node;
    else
        object->waitHead = node;
    object->waitTail = node;
    node->linked = true;
}

void unlinkNode(Object* object, WaitNode* node)
{
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        object->waitHead = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        object->waitTail = node->prev;
    node->prev = node->next = nullptr;
    node->linked = false;
}

static void poke(Waiter* waiter)
{
    {
        std::lock_guard<std::mutex> guard(waiter->lock);
        // Set under the waiter's lock so that the change cannot fall between the waiter's check of
        // the flag and its going to sleep.
        waiter->recheck = true;
    }
    waiter->wake.notify_one();
}

void pokeWaiters(Object* object)
{
    for (WaitNode* node = object->waitHead; node != nullptr; node = node->next)
        poke(node->waiter);
}

// Goes from the oldest waiter to the newest and tests the object afresh for each. A semaphore with
// count 2 and three wait-any waiters serves the first two; the third finds count 0 and stays
// linked.
void wakeWaiters(Object* object)
{
    int64_t nowNs = object->kind == Kind::Timer ? monotonicNs() : 0;
    WaitNode* node = object->waitHead;
    while (node != nullptr) {
        // Saved now because unlinkNode clears the node's links.
        WaitNode* next = node->next;
        Waiter* waiter = node->waiter;
        if (waiter->waitAll) {
            poke(waiter);
        } else if (isSignalledFor(object, waiter->thread, nowNs)) {
            uint32_t expected = kWaitPending;
            // Worked out before consume, which clears the abandoned mark. The node's index tells
            // the waiter which of its handles was satisfied.
            uint32_t code = (wouldAbandon(object) ? kWaitAbandoned0 : kWaitObject0) + node->index;
            // The exchange fails when the waiter already has a result; the object is then not
            // consumed and remains available to the next one in the list.
            if (waiter->result.compare_exchange_strong(expected, code, std::memory_order_acq_rel)) {
                consume(object, waiter->thread);
                unlinkNode(object, node);
                // The waiter stays alive until it has taken this object's lock to unregister.
                { std::lock_guard<std::mutex> guard(waiter->lock); }
                waiter->wake.notify_one();
            }
        }
        node = next;
    }
}

ThreadState::ThreadState()
{
    waiter.thread = this;
}

// Runs at thread exit: mutexes still owned become abandoned, then the thread's object is signalled.
ThreadState::~ThreadState()
{
    // Starts from the list head each round, since disownMutex removes the entry just handled.
    // ownedLock is dropped before the mutex is locked because the lock order puts object locks
    // first.
    for (;;) {
        Object* mutex;
        {
            std::lock_guard<std::mutex> guard(ownedLock);
            mutex = ownedHead;
        }
        if (mutex == nullptr)
            break;
        std::lock_guard<std::mutex> guard(mutex->lock);
        if (mutex->owner == this) {
            disownMutex(mutex);
            mutex->abandoned = true;
            wakeWaiters(mutex);
        }
    }
    if (self != nullptr) {
        {
            std::lock_guard<std::mutex> guard(self->lock);
            self->signalled = true;
            // An exit code set earlier is kept; a thread still marked as running ends with 0.
            if (self->exitCode == kStillActive)
                self->exitCode = 0;
            wakeWaiters(self);
        }
        releaseObject(self);
    }
}

ThreadState& currentThreadState()
{
    static thread_local ThreadState state;
    return state;
}

} // namespace w32
