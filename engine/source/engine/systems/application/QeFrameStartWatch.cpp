// The update thread's watch for the next frame start.
#include "engine/systems/application/QeFrameStartWatch.h"

#include "base/core/threads/QeCpuPause.h"
#include "base/core/threads/QeSyncObject.h"

#include <chrono>
#include <thread>

namespace qevo {

int64_t QeFrameStartWatch::nowNs()
{
    // The steady clock does not follow changes to the system time, so differences between two
    // readings stay meaningful.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t QeFrameStartWatch::watchNs() const
{
    if (!mayWatch || lastGapNs <= 0 || lastGapNs > WATCH_GAP_NS)
        return 0;
    // A last gap of 40000 ns gives a watch of 80000 ns; 500000 ns gives exactly the 1000000 ns
    // cap, and 600000 ns has already returned 0 above.
    return 2 * lastGapNs < MAX_WATCH_NS ? 2 * lastGapNs : MAX_WATCH_NS;
}

void QeFrameStartWatch::noteGap(int64_t doneNs, int64_t startNs)
{
    lastGapNs = startNs > doneNs ? startNs - doneNs : 0;
}

QEerrno QeFrameStartWatch::wait(QeSyncObject* const* objects, uint32_t count, int64_t doneNs, uint32_t* index)
{
    const int64_t watch = watchNs();
    QEerrno err = QE_ETIMEDOUT;
    if (watch > 0) {
        // The deadline runs from the update's end, so time already spent since then shortens the
        // watch. Even when it has passed, the objects are polled once.
        const int64_t until = doneNs + watch;
        for (;;) {
            err = qeWaitForMultiple(objects, count, 0, false, index);
            if (err != QE_ETIMEDOUT || nowNs() >= until)
                break;
            for (int i = 0; i < 16; ++i)
                qeCpuPause();
            // The frame loop and the workers may want this processor.
            std::this_thread::yield();
        }
    }
    // Only a timed-out watch goes to sleep; a signalled object or an error is returned as it came.
    if (err == QE_ETIMEDOUT)
        err = qeWaitForMultiple(objects, count, QE_WAIT_INFINITE, false, index);
    noteGap(doneNs, nowNs());
    return err;
}

} // namespace qevo
