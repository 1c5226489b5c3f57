// The trophy's touch test and re-arming, apart from the trophy component: when a kart may take
// the trophy (catch-the-trophy mode, spawner kind 10), what taking it changes, and what
// re-arming resets. The kart's facts come from the kart and the race manager. Update thread.
#pragma once
#include <cstdint>

namespace game {

class RaceSystemVFXSpawner;

// What the touch test reads of the touching kart.
struct TrophyKartFacts {
    bool blocked;            // any of the kart's four blocking conditions
    bool holdsTrophy;        // the kart already holds this trophy
    uint32_t positionIndex;  // race position, 0 first; 11 twelfth
    float gapToKartAhead;    // track distance the kart in 11th place is ahead by
};

struct TrophyState {
    int32_t state = 1;       // 1 to 7; 4 carried
    uint32_t holder = 12;    // kart index; 12 none
    float timer = 0.0f;
    float carryScale = 1.0f; // the scale it is carried at
    uint32_t effectHandle = 0;
    uint32_t soundStarts = 0; // restarts of its sound, for the sound system to pick up
    float position[3] = {};
};

// The touch test: refused without a kart or for a blocked kart; when `systemCheck` (the owning
// race system's check) answers true, also refused for a kart that already holds it or a trophy
// whose state is not 1, 2, 3 or 6; a kart in 12th place is refused when `minDistanceToScore`
// ("kart_global.race.12th_pos_min_distance_to_score") is 0 or less or the 11th kart is ahead
// of it by more than that.
bool trophyTouchAllowed(const TrophyKartFacts* kart, bool systemCheck, const TrophyState& trophy, float minDistanceToScore);

// An accepted touch: carried at `carryScale` ("catch_the_trophy.race_mode_values.offset.scale"),
// state 4, timer cleared, the kart recorded as holder, effect kind 3 at its place.
void trophyTake(TrophyState& trophy, uint32_t kartIndex, float carryScale, RaceSystemVFXSpawner* effects);
// Re-arming: state 1, no holder, timer cleared, effect kind 0 at its place (its handle kept) and
// the sound restarted (twice when `positionedSound`: again at the listener-relative position).
void trophyRearm(TrophyState& trophy, bool positionedSound, RaceSystemVFXSpawner* effects);

} // namespace game
