// Pausable stopwatch.
#include "base/core/QeStopwatch.h"

#include "base/core/QeTime.h"

namespace qevo {

// Measures elapsed time between a start reading and an end reading of the performance counter.
// Since pausedAt uses 0 to mean running, a pause at a counter reading of 0 is stored as this
// marker, and end turns it back into 0.
static constexpr uint64_t kPausedAtZero = ~uint64_t(0);

QeStopwatch::QeStopwatch()
    : start(qeReadPerformanceCounter()), pausedAt(0), frequency(qeReadPerformanceFrequency())
{
}

QeStopwatch::~QeStopwatch() = default;

void QeStopwatch::setPaused(bool paused)
{
    if (paused) {
        if (pausedAt == 0) {
            uint64_t now = qeReadPerformanceCounter();
            pausedAt = now != 0 ? now : kPausedAtZero;
        }
    } else if (pausedAt != 0) {
        // Started at 100, paused at 150 and resumed at 400, start becomes 350, so elapsed stays 50
        // counts.
        start += qeReadPerformanceCounter() - end();
        pausedAt = 0;
    }
}

bool QeStopwatch::isPaused() const
{
    return pausedAt != 0;
}

void QeStopwatch::restart()
{
    start = qeReadPerformanceCounter();
    if (pausedAt != 0)
        pausedAt = start != 0 ? start : kPausedAtZero;
}

uint64_t QeStopwatch::end() const
{
    if (pausedAt == 0)
        return qeReadPerformanceCounter();
    return pausedAt == kPausedAtZero ? 0 : pausedAt;
}

double QeStopwatch::elapsedMs() const
{
    // The signed cast turns a counter that stepped back into a small negative time, not a huge
    // one.
    return double(int64_t(end() - start)) * 1000.0 / double(frequency);
}

double QeStopwatch::elapsedSeconds() const
{
    return double(int64_t(end() - start)) / double(frequency);
}

} // namespace qevo
