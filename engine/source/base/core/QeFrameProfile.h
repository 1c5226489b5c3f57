// Opt-in wall-clock totals of named parts of the frame, for the race benchmark. On only when the
// environment has QE_FRAME_PROFILE=1 (read once, at the first qeFrameProfileInit); off, a timed
// part costs a load and a branch. Parts are keyed by the address of their name, which must
// outlive the process (string literals, type names, module names of the loaded schedules).
// Any thread may add; totals are relaxed atomics, so a print while parts run reads a near value.
#pragma once
#include <cstdint>

namespace qevo {

extern bool g_qeFrameProfileOn; // written by qeFrameProfileInit only

inline bool qeFrameProfileOn()
{
    return g_qeFrameProfileOn;
}

void qeFrameProfileInit();   // reads QE_FRAME_PROFILE; call before the threads that add start
int64_t qeFrameProfileNow(); // nanoseconds on the monotonic clock
// Adds `ns` and one call to the part `name` of `group` ("module", "system" ...). At most 256
// parts; later ones are dropped.
void qeFrameProfileAdd(const char* group, const char* name, int64_t ns);
// Clears every total and the frame count and starts the measured span now.
void qeFrameProfileReset();
// One more frame in the measured span, advancing the game clock by `gameSeconds`.
void qeFrameProfileCountFrame(double gameSeconds);
// Prints the span's frames, game and wall time, each part's total and per-frame time, and the
// processor time of each thread of the process, to stdout.
void qeFrameProfilePrint();

// Times parts that run one after another with one clock reading between two parts: a lap runs
// from the previous lap (or the start) to now. Off, a lap costs a load and a branch.
class QeFrameProfileLaps {
public:
    QeFrameProfileLaps() : last(qeFrameProfileOn() ? qeFrameProfileNow() : 0) {}
    void lap(const char* group, const char* name)
    {
        if (last == 0)
            return;
        const int64_t now = qeFrameProfileNow();
        qeFrameProfileAdd(group, name, now - last);
        last = now;
    }

private:
    int64_t last;
};

} // namespace qevo
