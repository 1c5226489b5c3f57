// The time manager's real clock: the engine stopwatch and the system sleep.
#include "tasks/time/QeTimeManager.h"

#include <new>

#include "base/core/QeStopwatch.h"
#include "platform/win32/W32Clock.h"

namespace qevo {

namespace {

// Real clock behind the frame time: it measures and restarts through one stopwatch, sleeps through
// the platform layer, and is built in storage that the caller supplies.
class QeRealTimeSource : public QeTimeSource {
public:
    double elapsedSeconds() override { return stopwatch.elapsedSeconds(); }
    void restart() override { stopwatch.restart(); }
    void sleepMs(uint32_t ms) override { w32::sleep(ms); }
    void sleepSeconds(double seconds) override
    {
        // Keeps waits below a millisecond that the base version would round away: 0.0004 s becomes
        // 400000 ns.
        if (seconds > 0.0)
            w32::sleepNanoseconds(static_cast<int64_t>(seconds * 1e9));
    }

private:
    QeStopwatch stopwatch;
};

} // namespace

QeTimeSource* qeCreateRealTimeSource(void* storage, uint32_t size)
{
    static_assert(alignof(QeRealTimeSource) <= 16, "storage alignment");
    if (size < sizeof(QeRealTimeSource))
        return nullptr;
    // Placement new, so the storage must outlive the clock.
    return new (storage) QeRealTimeSource();
}

} // namespace qevo
