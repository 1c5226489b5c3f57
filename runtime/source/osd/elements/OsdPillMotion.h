// How the two pills move: the slide table both play, the shake that follows the player's screen
// interference and the Elimination pulse of a player near or at the last place.
#pragma once
#include <cstdint>

namespace game {

// The pill's slide: entries of the pill table (start and end frames at 60 per second).
enum PillEntry : int32_t {
    kPillEntryNone = -1,
    kPillHidden = 0,
    kPillSlideIn = 1,
    kPillShown = 2,
    kPillSlideOut = 3,
    kPillEntryCount = 4,
};

struct PillTableEntry {
    float startFrame, endFrame;
};
// The table of both pills; no entry loops.
const PillTableEntry& pillTableEntry(int32_t entry);

struct HudPillAnimation {
    int32_t count = 0; // -1: the next apply restarts the entry
    int32_t entry = kPillEntryNone;
    // Starts `entry` at the next apply.
    void request(int32_t newEntry)
    {
        entry = newEntry;
        count = -1;
    }
};

// Value noise in -1..1: a 32-bit integer hash of floor(t) and the next integer, blended linearly.
float hudValueNoise(float t, uint32_t seed);

struct HudShakeAxis {
    uint32_t seed;
    float scale;
};

struct HudShake {
    static constexpr float kSpeed = 25.0f;
    float time = 0.0f;
    float speed = kSpeed;
    float x = 0.0f, y = 0.0f, angle = 0.0f; // angle in radians
    // The outputs follow the noise while `amplitude` is above 0 and keep their last values
    // otherwise.
    void update(float dt, float amplitude, const HudShakeAxis axes[3]);
};

// The shake axes of the left pill (x, y, angle); the right pill's are mirrored.
const HudShakeAxis* leftPillShake();
const HudShakeAxis* rightPillShake();

struct EliminationPulse {
    uint8_t inDanger = 0;
    uint8_t eliminated = 0;
    float value = 0.0f; // 0..1
    float rate = 0.0f;
    float phase = 0.0f;
    // The pill's kart moved to `newPosition`: in danger when that is the last place still racing.
    void onTrackPosition(uint32_t newPosition, uint32_t lastRacingPlace);
    // The kart at `eliminatedPosition` went out; the player stands at `position`.
    void onEliminated(uint32_t eliminatedPosition, uint32_t position);
    // `untilElimination`: s left of the round, below 0 while none runs; `interval` its length.
    void update(float dt, float untilElimination, float interval, float minSpeed, float maxSpeed);
    void clear(); // value, phase and eliminated; the danger flag and the rate stay
};

} // namespace game
