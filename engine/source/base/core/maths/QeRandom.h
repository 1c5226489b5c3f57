// Mersenne Twister MT19937 with the 69069 seeding (seed forced odd; default 4357).
// One owner, no lock.
#pragma once
#include <cstdint>

namespace qevo {

class QeRandom {
public:
    QeRandom() : index(625) {} // the first draw seeds with 4357
    // Word 0 = seed | 1, each following word = previous * 69069; a new block is due.
    void seed(uint32_t seed);
    // The next tempered 32-bit output.
    uint32_t next();
    // min + next() * 2^-32 * (max - min), in [min, max) for min < max.
    float rangeFloat(float min, float max);
    // min when min == max, otherwise min + next() mod (max - min), computed unsigned.
    int32_t rangeInt(int32_t min, int32_t max);

    uint32_t state[624];
    uint32_t index; // 624: a new block is due; 625: seed with 4357 first
};

// The engine's global generator, seeded at start-up with the calendar time in seconds; the
// application reseeds it from the setting "Random.seed" when that is given, so runs repeat.
// Tests that draw from it seed it first. Update thread only.
QeRandom& qeGlobalRandom();

} // namespace qevo
