// Pausable stopwatch on the performance counter. Belongs to one owner; no lock.
// Invariant: the elapsed time is (end - start) with end = pausedAt while paused, now otherwise;
// resuming moves start forward by the paused span.
#pragma once
#include <cstdint>

namespace qevo {

class QeStopwatch {
public:
    QeStopwatch(); // starts running
    virtual ~QeStopwatch();
    virtual void setPaused(bool paused); // pausing twice keeps the first reading
    virtual bool isPaused() const;
    virtual void restart(); // a paused stopwatch stays paused, at 0 elapsed
    double elapsedMs() const;
    double elapsedSeconds() const;

private:
    uint64_t end() const;

    uint64_t start;     // counter at the start, moved forward over paused spans
    uint64_t pausedAt;  // counter when paused; 0 running; all ones when that reading was 0
    uint64_t frequency; // counts per second
};

} // namespace qevo
