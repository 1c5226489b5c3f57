// What the time-trial screens make of a run's best lap: whether it beats the stored best, which
// medal target it is under, and the stored best lap as the fastest-lap list shows it. Times are
// milliseconds; all ones is the one "no time" value, as the records store it.
#pragma once
#include <cstdint>

namespace game {

class TimeTrialProfileBlock;
class TrackDatabaseEntry;

constexpr uint64_t kNoLapTime = ~uint64_t(0);

enum TimeTrialMedal : int32_t {
    kMedalNone = -1,
    kMedalGold = 0,
    kMedalSilver = 1,
    kMedalBronze = 2,
    kMedalCount = 3,
};

// A track's medal targets, gold first; 0 where the track gives none (no lap is under it).
struct TimeTrialTargets {
    uint32_t milliseconds[kMedalCount] = {};
    static TimeTrialTargets of(const TrackDatabaseEntry& track);
};

struct TimeTrialVerdict {
    bool newFastest = false;     // "new_fastest"
    int32_t medal = kMedalNone;  // the best medal whose target the lap is under
};

// `runBest` the run's best lap, `storedBest` the best stored for the class and track. A first
// time on a track (nothing stored) is no new fastest: there is no best it beats.
TimeTrialVerdict judgeTimeTrialLap(uint64_t runBest, uint64_t storedBest, const TimeTrialTargets* targets);
// "highlight_gold", "highlight_silver", "highlight_bronze"; null for no medal.
const char* timeTrialHighlightSignal(int32_t medal);

// The stored best of kart class 0-2 on track 0-19 as "mm:ss.hh"; "--:--.--" when there is none
// or the class or track lies outside the records.
void formatStoredBestLap(const TimeTrialProfileBlock& records, uint32_t kartClass, uint32_t track, char* out,
                         uint32_t size);

} // namespace game
