// The update thread's wait for the next frame start. When frames come flat out (a headless run
// that does not pace its frames), the frame loop starts the next one a few tens of microseconds
// after the update is done: less than a sleeping thread takes to be woken on a busy machine. The
// update thread then watches for the start over about twice the last gap before it sleeps.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

class QeSyncObject;

class QeFrameStartWatch {
public:
    static constexpr int64_t WATCH_GAP_NS = 500000;  // a longer gap is a paced frame: sleep at once
    static constexpr int64_t MAX_WATCH_NS = 1000000; // no watch lasts longer

    // false: never watches (a process held to one processor, where the watch would only keep
    // the frame loop from its core).
    explicit QeFrameStartWatch(bool mayWatch) : mayWatch(mayWatch) {}

    // How long the next wait watches before it sleeps: 0 before any gap was seen and after a
    // gap longer than WATCH_GAP_NS.
    int64_t watchNs() const;
    // The gap between the update's end and the frame start it waited for (a clock that went
    // back counts as no gap).
    void noteGap(int64_t doneNs, int64_t startNs);

    // Waits for any of `objects` as qeWaitForMultiple with no time limit does, watching first
    // for watchNs(), then records the gap from `doneNs`. The wait's code; *index the object.
    QEerrno wait(QeSyncObject* const* objects, uint32_t count, int64_t doneNs, uint32_t* index);

    static int64_t nowNs();

private:
    bool mayWatch;
    int64_t lastGapNs = 0;
};

} // namespace qevo
