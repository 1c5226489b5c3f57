// The Catch The Trophy rules.
#include "gameplay/race/CatchTheTrophyRules.h"

#include "gameplay/powerups/PowerupType.h"

#include <algorithm>
#include <cmath>

namespace game {

// Works out the trophy mode's decisions from plain numbers and keeps nothing between calls, so the
// callers hold the timers, the current weight factor and the spawn index. Each function settles
// empty or unusable input itself: an empty drop, a count of 0, the old factor or a trophy that
// stays visible. The flash functions work as a pair, trophyFlashShown asking trophyFlashFraction
// whether flashing has begun before it looks at the phase.
bool trophyHitDropsTrophies(uint32_t hitKind)
{
    // A balloon's splat and a rain cloud's shower slow a kart without knocking its trophies out.
    return hitKind != kPowerupBalloon && hitKind != kPowerupRainCloud;
}

TrophyDrop planTrophyDrop(int32_t score, float dropPercentage, int32_t droppedValue, int32_t maxTrophiesDropped,
                          int32_t trophyStartPoints)
{
    TrophyDrop drop;
    if (score <= 0 || droppedValue <= 0)
        return drop;
    const double share = double(dropPercentage) * 0.01 * double(score);
    // Limited to a finite range first, since casting a NaN or a huge double to an integer is
    // undefined.
    int64_t remaining = std::isfinite(share) ? int64_t(std::clamp(share, -1e9, 1e9)) : 0;
    const int64_t cap = int64_t(maxTrophiesDropped) * int64_t(trophyStartPoints);
    int64_t total = 0;
    // Whole trophies round the share up: score 10 at 50 percent with value 2 gives 5, so three
    // trophies leave with a total of 6. A cap of 4 would stop it at two.
    while (remaining > 0 && total < cap && drop.count < TrophyDrop::kMostTrophies) {
        remaining -= droppedValue;
        total += droppedValue;
        drop.values[drop.count++] = droppedValue;
    }
    drop.total = int32_t(total);
    // The rounding can pass the score: score 1 at 100 percent with value 3 drops 3 points but
    // costs the kart 1.
    drop.lost = int32_t(std::min<int64_t>(score, total));
    return drop;
}

float trophyWeightFactor(float current, float curveValue, float modifier)
{
    const float m = curveValue * modifier;
    return m < 1.0f && m < current ? m : current;
}

uint32_t trophySpawnWindow(const float* distances, uint32_t count, int32_t nextSpawnIndex, float lead, float offset,
                           float length, uint32_t* out, uint32_t capacity)
{
    uint32_t found = 0;
    if (distances == nullptr || out == nullptr || !(length > 0.0f))
        return 0;
    float from = lead;
    float end = lead + offset;
    uint32_t first = nextSpawnIndex >= 0 ? uint32_t(nextSpawnIndex) + 1 : 0;
    // Two walks at most: the window, then its part past the line.
    for (int walk = 0; walk < 2; ++walk) {
        for (uint32_t i = first; i < count && found < capacity; ++i)
            if (distances[i] >= from && distances[i] <= end)
                out[found++] = i;
        // With lead 90, offset 20 and length 100 the end is 110, so the second walk takes
        // distances 0 to 10 from index 0.
        if (!(end > length))
            break;
        end -= length;
        from = 0.0f;
        first = 0;
    }
    return found;
}

float trophyFlashFraction(float life, float flashTime, float timer)
{
    const float left = life - timer;
    // The negated tests also catch NaN, which then counts as not flashing.
    if (!(flashTime > 0.0f) || !(left <= flashTime))
        return -1.0f;
    const float e = std::clamp(left / flashTime, 0.0f, 1.0f);
    return 1.0f - e;
}

bool trophyFlashShown(float life, float flashTime, float timer, float multiplier, float frequency)
{
    if (trophyFlashFraction(life, flashTime, timer) < 0.0f)
        return true;
    const float phase = timer * multiplier * frequency;
    if (!std::isfinite(phase) || phase < 0.0f)
        return true;
    const uint64_t n = uint64_t(std::min(phase, 1e15f));
    // Two phases on, two off: timer 2, multiplier 3 and frequency 1 give n = 6, and 6 mod 4 is 2,
    // so the trophy is hidden.
    return n % 4 == 0 || n % 4 == 1;
}

} // namespace game
