#include "states/RaceReportLaps.h"

namespace game {

void RaceReportLaps::observe(int32_t lap, bool finishKnown, float finishTime, float now, uint32_t raceLaps)
{
    if (lap > seenLap) {
        const float end = finishKnown ? finishTime : now;
        // The counter can move on again after the finishing lap was closed at the line (the
        // finish time then lies before that lap's start): that closes no lap.
        if (seenLap >= 1 && count < kMaxLaps && end >= lapStart) {
            times[count++] = end - lapStart;
            finishClosed = finishKnown;
        }
        lapStart = now;
        seenLap = lap;
    } else if (finishKnown && !finishClosed && count < raceLaps && seenLap >= 1 && count < kMaxLaps &&
               finishTime >= lapStart) {
        // A finish mid-lap (a score reached) closes that lap once; a finish before this lap
        // began (an Elimination kart out in an earlier round) closes none.
        times[count++] = finishTime - lapStart;
        finishClosed = true;
    }
}

} // namespace game
