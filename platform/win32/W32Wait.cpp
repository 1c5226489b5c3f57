// Waiting on one or several objects. The waiter links a node into each object's list, then looks
// at the objects in index order (so the lowest signalled index wins) and sleeps on its own
// condition variable until a signaller hands it an object, asks it to look again, a timer in the
// set falls due, or the time runs out.
#include "platform/win32/W32Wait.h"
#include "platform/win32/W32Error.h"
#include "platform/win32/W32Object.h"

#include <algorithm>
#include <chrono>

namespace w32 {

// Blocks a thread until one or all of a set of objects are signalled, and takes them for it.
// waitForMultipleObjects turns handles into objects, sends a wait for all to waitAll, and
// otherwise tries a quick look before falling back on waitAny. Both loops use the waiter and nodes
// in the calling thread's ThreadState, so they unlink their nodes before returning. waitAny
// settles on one winner through an atomic result that signallers can also write; waitAll ignores
// that result and takes everything itself while holding all the object locks.
static constexpr int64_t kNever = INT64_MAX;

static int64_t deadlineFor(uint32_t milliseconds, int64_t nowNs)
{
    // Widening before the multiplication keeps long waits from overflowing: 5000 ms is
    // 5,000,000,000 ns, more than 32 bits hold.
    return milliseconds == kInfinite ? kNever : nowNs + int64_t(milliseconds) * 1000000;
}

// Sleeps until `untilNs`, a hand-over or a poke. Returns with the poke flag cleared.
static void sleepUntil(Waiter& waiter, int64_t untilNs, bool waitAll)
{
    std::unique_lock<std::mutex> guard(waiter.lock);
    for (;;) {
        // Checked before the first sleep, so a poke or hand-over that came after the object locks
        // were released isn't lost. The loop also absorbs spurious wake-ups.
        if (waiter.recheck || (!waitAll && waiter.result.load(std::memory_order_acquire) != kWaitPending))
            break;
        if (untilNs == kNever) {
            waiter.wake.wait(guard);
            continue;
        }
        int64_t nowNs = monotonicNs();
        if (nowNs >= untilNs)
            break;
        waiter.wake.wait_for(guard, std::chrono::nanoseconds(untilNs - nowNs));
    }
    waiter.recheck = false;
}

static int64_t timerDue(const Object* object)
{
    // Object lock held. kNever leaves the caller's minimum unchanged.
    return object->kind == Kind::Timer && object->armed ? object->dueNs : kNever;
}

static uint32_t waitAny(Object** objects, uint32_t count, uint32_t milliseconds)
{
    ThreadState& me = currentThreadState();
    Waiter& waiter = me.waiter;
    waiter.waitAll = false;
    waiter.recheck = false;
    waiter.result.store(kWaitPending, std::memory_order_relaxed);
    bool everLinked[kMaximumWaitObjects] = {};
    for (uint32_t i = 0; i < count; ++i)
        waiter.nodes[i] = WaitNode{&waiter, objects[i], nullptr, nullptr, i, false};

    int64_t deadline = deadlineFor(milliseconds, monotonicNs());
    for (;;) {
        int64_t wakeAt = deadline;
        int64_t nowNs = monotonicNs();
        for (uint32_t i = 0; i < count; ++i) {
            Object* object = objects[i];
            std::lock_guard<std::mutex> guard(object->lock);
            // A signaller may already have handed over an object linked earlier; a wait for any
            // must not take a second one.
            if (waiter.result.load(std::memory_order_acquire) != kWaitPending)
                break;
            if (isSignalledFor(object, &me, nowNs)) {
                uint32_t expected = kWaitPending;
                uint32_t code = (wouldAbandon(object) ? kWaitAbandoned0 : kWaitObject0) + i;
                // Only the side that moves result away from kWaitPending decides the outcome, so
                // the object is consumed only if this thread wins the exchange.
                if (waiter.result.compare_exchange_strong(expected, code, std::memory_order_acq_rel))
                    consume(object, &me);
                break;
            }
            if (!waiter.nodes[i].linked) {
                linkNode(object, &waiter.nodes[i]);
                everLinked[i] = true;
            }
            // With the deadline at 800 ms and a timer due at 500 ms, the thread wakes at 500 and
            // looks again.
            wakeAt = std::min(wakeAt, timerDue(object));
        }
        if (waiter.result.load(std::memory_order_acquire) != kWaitPending)
            break;
        if (monotonicNs() >= deadline) {
            uint32_t expected = kWaitPending;
            // Fails if a signaller got in first; its object is then returned as the result rather
            // than lost to the time-out.
            waiter.result.compare_exchange_strong(expected, kWaitTimeout, std::memory_order_acq_rel);
            break;
        }
        sleepUntil(waiter, wakeAt, false);
        if (waiter.result.load(std::memory_order_acquire) != kWaitPending)
            break;
    }
    // Taking each lock also makes sure no signaller still holds a pointer to this waiter.
    for (uint32_t i = 0; i < count; ++i) {
        // everLinked is local and needs no lock, while the node's linked is read only under the
        // object's lock.
        if (!everLinked[i])
            continue;
        std::lock_guard<std::mutex> guard(objects[i]->lock);
        if (waiter.nodes[i].linked)
            unlinkNode(objects[i], &waiter.nodes[i]);
    }
    return waiter.result.load(std::memory_order_acquire);
}

static uint32_t waitAll(Object** objects, uint32_t count, uint32_t milliseconds)
{
    uint32_t order[kMaximumWaitObjects];
    for (uint32_t i = 0; i < count; ++i)
        order[i] = i;
    // Each wait for all locks its objects in address order, so two such waits naming the same
    // objects in different orders can't deadlock each other. Sorting also puts duplicates side by
    // side for the check below.
    std::sort(order, order + count, [&](uint32_t a, uint32_t b) { return objects[a] < objects[b]; });
    for (uint32_t k = 1; k < count; ++k) {
        if (objects[order[k]] == objects[order[k - 1]]) {
            setLastError(kErrorInvalidParameter);
            return kWaitFailed;
        }
    }

    ThreadState& me = currentThreadState();
    Waiter& waiter = me.waiter;
    waiter.waitAll = true;
    waiter.recheck = false;
    for (uint32_t i = 0; i < count; ++i)
        waiter.nodes[i] = WaitNode{&waiter, objects[i], nullptr, nullptr, i, false};

    int64_t deadline = deadlineFor(milliseconds, monotonicNs());
    uint32_t result = kWaitTimeout;
    bool linked = false;
    for (;;) {
        for (uint32_t k = 0; k < count; ++k)
            objects[order[k]]->lock.lock();
        int64_t nowNs = monotonicNs();
        bool all = true;
        for (uint32_t i = 0; i < count && all; ++i)
            all = isSignalledFor(objects[i], &me, nowNs);
        int64_t wakeAt = deadline;
        if (all) {
            // The locks are held since the check, so either everything is taken or nothing. The
            // first abandoned index decides the code: if 1 and 3 were abandoned, the result is
            // kWaitAbandoned0 + 1.
            result = kWaitObject0;
            for (uint32_t i = 0; i < count; ++i) {
                if (consume(objects[i], &me) && result == kWaitObject0)
                    result = kWaitAbandoned0 + i;
            }
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                // Linked under the same locks as the failed check, so a signal after it finds the
                // node. Nodes stay linked across later passes.
                if (!linked)
                    linkNode(objects[i], &waiter.nodes[i]);
                wakeAt = std::min(wakeAt, timerDue(objects[i]));
            }
            linked = true;
        }
        for (uint32_t k = count; k-- > 0;)
            objects[order[k]]->lock.unlock();
        // nowNs was read after the deadline was set, so with milliseconds 0 the first pass is also
        // the last.
        if (all || nowNs >= deadline)
            break;
        sleepUntil(waiter, wakeAt, true);
    }
    if (linked) {
        for (uint32_t i = 0; i < count; ++i) {
            std::lock_guard<std::mutex> guard(objects[i]->lock);
            unlinkNode(objects[i], &waiter.nodes[i]);
        }
    }
    waiter.waitAll = false;
    return result;
}

uint32_t waitForMultipleObjects(uint32_t count, const Handle* handles, bool all, uint32_t milliseconds)
{
    if (count == 0 || count > kMaximumWaitObjects || handles == nullptr) {
        setLastError(kErrorInvalidParameter);
        return kWaitFailed;
    }
    Object* objects[kMaximumWaitObjects];
    for (uint32_t i = 0; i < count; ++i) {
        objects[i] = lookup(handles[i]);
        if (objects[i] == nullptr)
            return kWaitFailed;
    }
    // With a single object, all and any mean the same, so it takes the simpler path below.
    if (all && count > 1)
        return waitAll(objects, count, milliseconds);

    // A quick look in index order before linking anything: no node is linked yet, so no
    // signaller can hand this thread an object and the first signalled one is simply taken.
    ThreadState& me = currentThreadState();
    int64_t nowNs = monotonicNs();
    for (uint32_t i = 0; i < count; ++i) {
        std::lock_guard<std::mutex> guard(objects[i]->lock);
        if (isSignalledFor(objects[i], &me, nowNs)) {
            uint32_t code = (wouldAbandon(objects[i]) ? kWaitAbandoned0 : kWaitObject0) + i;
            consume(objects[i], &me);
            return code;
        }
    }
    if (milliseconds == 0)
        return kWaitTimeout;
    return waitAny(objects, count, milliseconds);
}

uint32_t waitForSingleObject(Handle handle, uint32_t milliseconds)
{
    return waitForMultipleObjects(1, &handle, false, milliseconds);
}

} // namespace w32
