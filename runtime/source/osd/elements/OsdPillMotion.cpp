// The pills' slide table, shake noise and Elimination pulse.
#include "osd/elements/OsdPillMotion.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {

// Supplies the numbers that move the HUD's pills: slide table entries, a noise-driven shake and
// the Elimination pulse. HudShake samples smooth noise along its own running time, with one seed
// and scale for each axis. EliminationPulse takes its flags from the position and elimination
// events, and its update turns them into a value from 0 to 1.
constexpr PillTableEntry kPillTable[kPillEntryCount] = {{0, 0}, {0, 140}, {140, 140}, {140, 155}};

constexpr HudShakeAxis kLeftShake[3] = {{0x00EC51EDu, -8.0f}, {0x02FB0AABu, -6.0f}, {0x0E1F0C1Fu, -0.08f}};
constexpr HudShakeAxis kRightShake[3] = {{0x00EC51EDu, 8.0f}, {0x02FB0AABu, 6.0f}, {0x0E1F0C1Fu, 0.08f}};

// The hash of one lattice point, in -1..1; unsigned arithmetic wraps as the 32-bit design does.
float latticeValue(int32_t k, uint32_t seed)
{
    const uint32_t n = uint32_t(k);
    const uint32_t h = (n << 13) ^ n;
    // The mask keeps 31 bits, so dividing by 2^30 gives 0 to 2 and the result runs from 1 down to
    // -1. For k = 0 the hash is just the seed: 0x00EC51ED gives about 0.986.
    const uint32_t mixed = (h * (h * h * 789221u - 771171059u) + seed) & 0x7FFFFFFFu;
    return 1.0f - float(mixed) / 1073741824.0f;
}

} // namespace

const PillTableEntry& pillTableEntry(int32_t entry)
{
    return kPillTable[entry >= 0 && entry < kPillEntryCount ? entry : kPillHidden];
}

float hudValueNoise(float t, uint32_t seed)
{
    // Floor, not truncation, keeps f in 0..1 for negative times too: -0.25 gives the point -1 and
    // f = 0.75.
    const float whole = std::floor(t);
    const float f = t - whole;
    const int32_t n = int32_t(whole);
    return latticeValue(n, seed) * (1.0f - f) + latticeValue(n + 1, seed) * f;
}

void HudShake::update(float dt, float amplitude, const HudShakeAxis axes[3])
{
    // Time runs on even without amplitude; x, y and angle then keep their last values.
    time += speed * dt;
    if (!(amplitude > 0.0f))
        return;
    x = hudValueNoise(time, axes[0].seed) * amplitude * axes[0].scale;
    y = hudValueNoise(time, axes[1].seed) * amplitude * axes[1].scale;
    angle = hudValueNoise(time, axes[2].seed) * amplitude * axes[2].scale;
}

const HudShakeAxis* leftPillShake()
{
    return kLeftShake;
}

const HudShakeAxis* rightPillShake()
{
    return kRightShake;
}

void EliminationPulse::onTrackPosition(uint32_t newPosition, uint32_t lastRacingPlace)
{
    inDanger = newPosition == lastRacingPlace ? 1 : 0;
}

void EliminationPulse::onEliminated(uint32_t eliminatedPosition, uint32_t position)
{
    // If place 8 goes out, the player in 8 is eliminated and the player in 7 is now last, so in
    // danger. Position 0 never counts as in danger.
    inDanger = 0;
    if (eliminatedPosition == position)
        eliminated = 1;
    else if (eliminatedPosition >= 1 && eliminatedPosition - 1 == position && position != 0)
        inDanger = 1;
}

void EliminationPulse::update(float dt, float untilElimination, float interval, float minSpeed, float maxSpeed)
{
    if (eliminated != 0) {
        value = std::min(value + maxSpeed * dt, 1.0f);
        return;
    }
    if (inDanger != 0 && untilElimination >= 0.0f) {
        // g falls from 1 to 0 as the elimination nears, the pulse quickening towards maxSpeed.
        const float g = interval > 0.0f ? std::clamp(untilElimination / interval, 0.0f, 1.0f) : 0.0f;
        // Halved because the value below moves by 2 for each unit of phase. With g = 0.5 and
        // speeds 1 and 3, the rate is 1 and the value moves at 2 per second.
        rate = (g * minSpeed + (1.0f - g) * maxSpeed) / 2.0f;
        phase += rate * dt;
        // A triangle wave: phases 0, 0.25, 0.5 and 0.75 give 0, 0.5, 1 and 0.5.
        value = std::fabs(2.0f * (phase - std::round(phase)));
        return;
    }
    value = std::max(value - minSpeed * dt, 0.0f);
    // Once the value has sunk to 0 the phase is 0 too, so the next pulse rises from nothing.
    phase = value;
}

void EliminationPulse::clear()
{
    value = 0.0f;
    phase = 0.0f;
    eliminated = 0;
}

} // namespace game
