// Readers-preference lock on one atomic word. A thread that sleeps first sets kWaiting in the
// word it saw held; whoever releases the lock clears kWaiting in the same atomic step and then
// wakes every sleeper, so a sleeper always has a releaser after it.
#include "base/core/threads/QeReaderPreferenceLock.h"

#include <thread>

namespace qevo {

static constexpr int kSpins = 64;

void QeReaderPreferenceLock::sleepOn(uint32_t seen)
{
    if ((seen & kWaiting) == 0 && !state.compare_exchange_strong(seen, seen | kWaiting, std::memory_order_relaxed))
        return; // the word moved on: look again
    state.wait(seen | kWaiting, std::memory_order_relaxed);
}

// Adds `add` to the word once none of the `blockers` bits is set: spins a while, then sleeps.
void QeReaderPreferenceLock::acquire(uint32_t blockers, uint32_t add)
{
    for (int spin = 0;; ++spin) {
        uint32_t s = state.load(std::memory_order_relaxed);
        if ((s & blockers) == 0) {
            if (state.compare_exchange_weak(s, s + add, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            continue;
        }
        if (spin < kSpins)
            std::this_thread::yield();
        else
            sleepOn(s);
    }
}

void QeReaderPreferenceLock::lockRead()
{
    acquire(kWriter, 1);
}

void QeReaderPreferenceLock::unlockRead()
{
    uint32_t s = state.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = s - 1;
        if ((next & kReaders) == 0)
            next &= ~kWaiting;
    } while (!state.compare_exchange_weak(s, next, std::memory_order_release, std::memory_order_relaxed));
    if ((s & kWaiting) != 0 && (next & kWaiting) == 0)
        state.notify_all();
}

void QeReaderPreferenceLock::lockWrite()
{
    acquire(~kWaiting, kWriter); // no writer and no reader: adding kWriter sets it
}

void QeReaderPreferenceLock::unlockWrite()
{
    const uint32_t s = state.fetch_and(~(kWriter | kWaiting), std::memory_order_release);
    if ((s & kWaiting) != 0)
        state.notify_all();
}

} // namespace qevo
