// A process-wide write counter that command threads sleep on (a futex through std::atomic
// wait). Writers bump it only while somebody sleeps: the waiter registers before its last look
// at the command, the writer looks at the count after its store, so one of them always sees
// the other. A list is written a command at a time and sleeps are rare, so the barrier that
// keeps the writer's store ahead of its look is paid by the sleeper: it makes every running
// thread pass one, and writers need only keep the compiler from reordering.
#include "tasks/jobs/QeJobCommandWait.h"

#include <atomic>

#include "base/core/threads/QeCpuPause.h"
#include "platform/win32/W32Clock.h"
#include "platform/win32/W32System.h"

#include "tasks/jobs/QeJobCommandList.h"

namespace qevo {

static std::atomic<uint32_t> g_writeSequence{0};
static std::atomic<uint32_t> g_sleepers{0};

// Spins before sleeping: a slot is often filled a moment after the command thread reaches it.
static const int SPIN_ROUNDS = 256;

// Whether sleepers flush the other threads' write buffers; decided once, before anybody sleeps.
// Thread sanitizer builds order through the count instead (see sleepersAfterWrite).
static bool sleepersFlush()
{
#if defined(__SANITIZE_THREAD__)
    return false;
#else
    static const bool flush = w32::flushProcessWriteBuffers();
    return flush;
#endif
}

// The sleeper count as a writer sees it after its store.
static uint32_t sleepersAfterWrite()
{
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer does not model fences: a read-modify-write on the count orders the
    // store before the look the same way, and against the sleeper's own increment.
    return g_sleepers.fetch_add(0, std::memory_order_seq_cst);
#else
    if (sleepersFlush())
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
    return g_sleepers.load(std::memory_order_relaxed);
#endif
}

void qeJobCommandNotifyWritten()
{
    if (sleepersAfterWrite() != 0)
        qeJobCommandWakeAll();
}

void qeJobCommandWakeAll()
{
    g_writeSequence.fetch_add(1, std::memory_order_seq_cst);
    g_writeSequence.notify_all();
}

static bool changedOrStopping(const QeJobCommand* command, uintptr_t word0, uintptr_t word1,
                              const bool* stopping)
{
    uintptr_t w0, w1;
    qeJobCommandLoad(command, &w0, &w1);
    return w0 != word0 || w1 != word1 || __atomic_load_n(stopping, __ATOMIC_SEQ_CST);
}

void qeJobCommandWaitForChange(const QeJobCommand* command, uintptr_t word0, uintptr_t word1,
                               const bool* stopping, std::atomic<uint32_t>* sleeping)
{
    if (qeSpinUntil(SPIN_ROUNDS, [&] { return changedOrStopping(command, word0, word1, stopping); }))
        return;
    const uint32_t sequence = g_writeSequence.load(std::memory_order_seq_cst);
    g_sleepers.fetch_add(1, std::memory_order_seq_cst);
    sleeping->fetch_add(1, std::memory_order_seq_cst);
    // Without the flush a writer's store may still sit in its buffer: look again later
    // instead of sleeping (the caller comes back to the same command).
    const bool flushed = !sleepersFlush() || w32::flushProcessWriteBuffers();
    if (!flushed)
        w32::sleep(0);
    else if (!changedOrStopping(command, word0, word1, stopping))
        g_writeSequence.wait(sequence, std::memory_order_seq_cst);
    sleeping->fetch_sub(1, std::memory_order_seq_cst);
    g_sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

} // namespace qevo
