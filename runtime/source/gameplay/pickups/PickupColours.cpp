// Pickup colour cycling.
#include "gameplay/pickups/PickupColours.h"

#include <cmath>

namespace game {

namespace {

// Runs one colour slot as a two-phase clock shared by all its colours. advanceCycle waits out the
// steady time, then blends from one colour to the next and swaps them round for the next change;
// update then gives each part either the cycling colour or its own fixed one. start must run
// first, because it makes from, to and cycling valid. It loads colour 0 into both from and to, so
// the first change blends colour 0 into itself and colour 1 comes with the second.
constexpr float kGamma = 2.2f;

void toFloats(const uint8_t in[4], float out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = float(in[i]) / 255.0f;
}

void copy(const float in[4], float out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = in[i];
}

// timer := min(timer + dt, duration); its fraction clamped to 0..1 (1 for no duration).
float advance(float& timer, float dt, float duration)
{
    timer = std::fmin(timer + dt, duration);
    if (!(duration > 0.0f))
        return 1.0f;
    const float f = timer / duration;
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

} // namespace

void PickupColourSlot::start(const PickupColourRecord& record)
{
    changing = false;
    timer = 0.0f;
    index = 0;
    changes = 0;
    toFloats(record.colours[0], from);
    copy(from, to);
    copy(from, cycling);
}

void PickupColourSlot::advanceCycle(const PickupColourRecord& record, float dt)
{
    if (!changing) {
        if (advance(timer, dt, record.steadyTime) >= 1.0f) {
            changing = true;
            timer = 0.0f;
        }
        return;
    }
    const float f = advance(timer, dt, record.changeTime);
    for (int i = 0; i < 3; ++i)
        cycling[i] = std::pow(from[i] + (to[i] - from[i]) * f, kGamma);
    cycling[3] = 1.0f;
    if (f < 1.0f)
        return;
    changing = false;
    // The next change starts where this one ended on screen: from the colour just reached.
    copy(to, from);
    // The cap keeps index + 1 inside the colours array: a count of 12 is taken as 10, so index
    // stops at 9 and wraps to 0.
    const int32_t count = record.count < int32_t(PickupColourRecord::kColours) ? record.count : PickupColourRecord::kColours;
    if (index < count - 1) {
        toFloats(record.colours[index + 1], to);
        ++index;
    } else {
        toFloats(record.colours[0], to);
        index = 0;
    }
    timer = 0.0f;
    ++changes;
}

void PickupColourSlot::update(const PickupColourRecord& record, float dt)
{
    if (record.count > 1)
        advanceCycle(record, dt);
    float fixed[4];
    toFloats(record.button, fixed);
    copy(record.buttonChanger ? cycling : fixed, button);
    toFloats(record.cylinder, fixed);
    copy(record.cylinderChanger ? cycling : fixed, cylinder);
    toFloats(record.object, fixed);
    copy(record.objectChanger ? cycling : fixed, object);
}

} // namespace game
