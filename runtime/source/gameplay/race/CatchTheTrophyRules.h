// The Catch The Trophy rules apart from the trophy objects: which hits make a kart drop trophies,
// how many it drops and what they are worth, how heavy a kart's points make it, which spawn
// points the window ahead of the leader takes, and when a trophy near the end of its life is
// shown. The race system and the trophy component apply them. Update thread.
#pragma once
#include <cstdint>

namespace game {

// Hits by a balloon (kind 11) or a rain cloud (16) never make a kart drop trophies.
bool trophyHitDropsTrophies(uint32_t hitKind);

struct TrophyDrop {
    static constexpr uint32_t kMostTrophies = 64;
    int32_t values[kMostTrophies] = {};
    uint32_t count = 0;
    int32_t total = 0; // the points the dropped trophies carry
    int32_t lost = 0;  // the points the kart loses: the total, never more than it has
};
// A kart with `score` points is hit: `dropPercentage` percent of its score (truncated) leaves
// as trophies of `droppedValue` points each, until the total reaches `maxTrophiesDropped` x
// `trophyStartPoints`. Nothing for a score of 0 or less, and nothing for a trophy value of 0 or
// less (the drop would never end).
TrophyDrop planTrophyDrop(int32_t score, float dropPercentage, int32_t droppedValue, int32_t maxTrophiesDropped,
                          int32_t trophyStartPoints);

// The kart's weight factor after this frame: the curve's value at its score fraction times the
// modifier, when that is below 1 and below the current factor; else the current one (the factor
// only falls during a race).
float trophyWeightFactor(float current, float curveValue, float modifier);

// The spawn points (by index into `distances`, sorted by track distance) the window from `lead`
// to `lead` + `offset` takes, walking from `nextSpawnIndex` + 1; a window past the line of a
// track `length` long goes on from the first spawn point up to the wrapped end. At most
// `capacity` indices into `out`; their count.
uint32_t trophySpawnWindow(const float* distances, uint32_t count, int32_t nextSpawnIndex, float lead, float offset,
                           float length, uint32_t* out, uint32_t capacity);

// Whether a trophy on the track is shown this frame: always until the last `flashTime` of its
// `life`; then the phase n = trunc(timer x multiplier x frequency) shows it while n mod 4 is 0 or
// 1, `frequency` being the flash curve read at `flashFraction` (1 - the share of the flash time left).
float trophyFlashFraction(float life, float flashTime, float timer); // -1 before the flashing
bool trophyFlashShown(float life, float flashTime, float timer, float multiplier, float frequency);

} // namespace game
