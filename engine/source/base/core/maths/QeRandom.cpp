// MT19937 block generation and tempering (Matsumoto and Nishimura).
#include "base/core/maths/QeRandom.h"

#include "base/core/QeTime.h"

#include <cmath>

namespace qevo {

// Produces random words from a 624-word state that is regenerated in place as a block once used
// up. Seeding only fills the state and marks it used, so the next draw regenerates before
// tempering a word. The range methods scale such draws, and a shared generator is seeded during
// static initialisation.
static const uint32_t kWords = 624;
static const uint32_t kShift = 397;

void QeRandom::seed(uint32_t value)
{
    // Odd times odd stays odd, so no state word is zero; seeds 6 and 7 give the same sequence.
    uint32_t x = value | 1u;
    state[0] = x;
    for (uint32_t i = 1; i < kWords; ++i) {
        x *= 69069u;
        state[i] = x;
    }
    index = kWords;
}

static inline uint32_t twist(uint32_t self, uint32_t successor, uint32_t partner)
{
    uint32_t y = (self & 0x80000000u) | (successor & 0x7FFFFFFFu);
    return partner ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
}

uint32_t QeRandom::next()
{
    if (index >= kWords) {
        if (index == kWords + 1)
            seed(4357u);
        // From i = 227 the partner index wraps onto words already regenerated, so this must run
        // upwards in place.
        for (uint32_t i = 0; i < kWords - 1; ++i)
            state[i] = twist(state[i], state[i + 1], state[(i + kShift) % kWords]);
        state[kWords - 1] = twist(state[kWords - 1], state[0], state[kShift - 1]);
        index = 0;
    }
    uint32_t y = state[index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

float QeRandom::rangeFloat(float min, float max)
{
    float r = float(double(min) + double(next()) * (1.0 / 4294967296.0) * (double(max) - double(min)));
    if (min < max && r >= max)
        r = std::nextafter(max, min); // rounding to float must not reach max
    return r;
}

int32_t QeRandom::rangeInt(int32_t min, int32_t max)
{
    // Avoids a modulo by zero and consumes no draw.
    if (min == max)
        return min;
    uint32_t span = uint32_t(max) - uint32_t(min);
    return int32_t(uint32_t(min) + next() % span);
}

QeRandom& qeGlobalRandom()
{
    static QeRandom random;
    return random;
}

namespace {
struct GlobalSeeding {
    GlobalSeeding() { qeGlobalRandom().seed(uint32_t(qeTime())); }
} s_globalSeeding;
} // namespace

} // namespace qevo
