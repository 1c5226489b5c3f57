/*
 * Maps clock time to a position within a looping animation and rescales that position when length,
 * duration or start changes.
 */
#include "engine/systems/animation/playback/QeAnimClock.h"

#include <cmath>

namespace qevo {

void QeAnimClock::setTime(float t)
{
    time = t;
    float perLength = loops != 0 ? float(loops) * duration : duration;
    float rate = length != 0.0f ? perLength / length : 0.0f;
    float s = rate * t;
    float k = duration != 0.0f ? truncf(s / duration) : 0.0f;
    if (!(k == k)) // NaN: keep the unwrapped time
        k = 0.0f;
    // Holds the end of the last loop instead of wrapping to its start. With duration 2, loops 3,
    // length 12 and start 0, t = 12 gives s = 6 and k = 3, cut to 2, so localTime is 2, not 0.
    if (loops != 0 && k > float(loops - 1))
        k = float(loops - 1);
    localTime = start + s - k * duration;
}

void QeAnimClock::advance(float dt)
{
    if (playing)
        setTime(time + dt);
    if (!looping && time > length)
        playing = false;
}

void QeAnimClock::setLength(float l)
{
    float old = length;
    length = l;
    setTime(old != 0.0f ? time * l / old : 0.0f);
}

void QeAnimClock::setDuration(float d)
{
    localTime = duration != 0.0f ? localTime * d / duration : 0.0f;
    duration = d;
    time = d != 0.0f ? (localTime - start) * length / d : 0.0f;
}

void QeAnimClock::setStart(float s)
{
    localTime += s - start;
    start = s;
    time = duration != 0.0f ? (localTime - s) * length / duration : 0.0f;
}

} // namespace qevo
