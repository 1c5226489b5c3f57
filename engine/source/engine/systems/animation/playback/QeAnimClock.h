// Playback clock: turns clock time (seconds since playback started) into animation time. Loops
// of `duration` animation time are spread over `length` clock time; with loops 0 it wraps
// forever. Owned and stepped by one user; no locking.
#pragma once
#include <cstdint>

namespace qevo {

struct QeAnimClock {
    float time = 0.0f;      // clock time since the start of playback
    float length = 0.0f;    // clock time over which the loops play
    float localTime = 0.0f; // animation time handed to evaluation
    float duration = 0.0f;  // animation time of one loop
    float start = 0.0f;     // animation time at which playback starts
    uint32_t loops = 1;     // 0 = endless
    bool playing = true;
    bool looping = true;    // false: advance stops once the time passes the length

    void setTime(float t);
    void advance(float dt);
    void setLength(float l);   // keeps the position in proportion to the length
    void setDuration(float d); // keeps the position in proportion to the duration
    void setStart(float s);    // keeps the offset from the start
};

} // namespace qevo
