/*
 * Judges a run's best lap against the stored best and the track's medal targets, and prints a
 * stored best as text. Targets are copied from the track entry gold first, and the judge walks
 * them in that order, so the first one beaten is the best medal. No state is kept between calls.
 */
#include "gameplay/players/TimeTrialResults.h"

#include "databases/TrackDatabaseEntry.h"
#include "game_event_structure/ProfileBlocks.h"
#include "utils/TimeText.h"

#include <cstdio>
#include <limits>

namespace game {

TimeTrialTargets TimeTrialTargets::of(const TrackDatabaseEntry& track)
{
    TimeTrialTargets targets;
    for (uint32_t medal = 0; medal < kMedalCount; ++medal)
        targets.milliseconds[medal] = track.getTrophyTimeMs(medal);
    return targets;
}

TimeTrialVerdict judgeTimeTrialLap(uint64_t runBest, uint64_t storedBest, const TimeTrialTargets* targets)
{
    TimeTrialVerdict verdict;
    // All ones is the largest value, so without the first test any first lap would count as a new
    // fastest.
    verdict.newFastest = storedBest != kNoLapTime && runBest < storedBest;
    if (targets == nullptr)
        return verdict;
    for (int32_t medal = kMedalGold; medal < kMedalCount; ++medal) {
        // Strictly under: with targets 60000, 65000 and 70000, a lap of 65000 gets bronze.
        if (runBest < targets->milliseconds[medal]) {
            verdict.medal = medal;
            break;
        }
    }
    return verdict;
}

const char* timeTrialHighlightSignal(int32_t medal)
{
    static const char* const kSignals[kMedalCount] = {"highlight_gold", "highlight_silver", "highlight_bronze"};
    return medal >= kMedalGold && medal < kMedalCount ? kSignals[medal] : nullptr;
}

void formatStoredBestLap(const TimeTrialProfileBlock& records, uint32_t kartClass, uint32_t track, char* out,
                         uint32_t size)
{
    if (out == nullptr || size == 0)
        return;
    uint64_t best = kNoLapTime;
    // A stored time past what the display counts in is no time it can show.
    if (records.getEntry(kartClass, track, &best) != qevo::QE_OK || best == kNoLapTime || best > uint64_t(std::numeric_limits<int32_t>::max())) {
        std::snprintf(out, size, "%s", "--:--.--");
        return;
    }
    qeFormatTimeMs(int32_t(best), out, size, TimeTextStyle{});
}

} // namespace game
