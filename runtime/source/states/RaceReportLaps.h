// One kart's lap times as the command-line race report keeps them: a lap closes when the kart's
// lap counter moves on, and the lap the kart finishes in closes at its finish time, once.
#pragma once
#include <cstdint>

namespace game {

struct RaceReportLaps {
    static constexpr uint32_t kMaxLaps = 100;

    // One frame's reading: the kart's lap counter, its finish time when known, the race clock,
    // and the race's lap count (a finish before that many laps closes the lap it happened in).
    void observe(int32_t lap, bool finishKnown, float finishTime, float now, uint32_t raceLaps);
    void reset() { *this = RaceReportLaps(); }

    int32_t seenLap = 0;
    float lapStart = 0.0f;
    uint32_t count = 0;
    bool finishClosed = false; // the lap the kart finished in is recorded
    float times[kMaxLaps] = {};
};

} // namespace game
