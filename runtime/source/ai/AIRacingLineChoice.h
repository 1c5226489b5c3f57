// A computer driver's choice of racing-line band. Four bands lie across the line (centres 0,
// 0.3, 0.7 and 1.0 by default), each weighting the driver's racing-line value x by a triangle
// of height 1 around its centre; when a racing-line section becomes active the driver draws a
// band with chances in proportion to those weights. One per AI driver, update thread only.
#pragma once
#include <cstdint>

namespace game {

// low when value < low, else high when value > high, else value: a NaN value comes back
// unchanged, and with low > high every value below low gives low.
inline float clampFloat(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

// The kart message "RACINGLINEACTIVATED" as the driver receives it, x already set from the
// driver's racing-line curve. p1, p3, p4 and p5 are kept bit for bit.
struct RacingLineActivation {
    float x;
    uint32_t p1;
    float p2; // kept at most 0.5
    uint32_t p3;
    uint32_t p4;
    uint32_t p5;
};

// The draw's seed: a clock's milliseconds read at each draw. A driver gives the next of its
// race-seeded readings, so a race repeats; tests give fixed ones.
typedef uint64_t BandDrawSeed;

class AIRacingLineChoice {
public:
    static constexpr uint32_t kBandCount = 4;

    AIRacingLineChoice() { reset(); }
    // Default bands, x 1.0, highest band 3; weights, their sum, the choice, counter, flags and
    // parameters 0.
    void reset();
    // Weighs the bands at input.x, draws one (seeded with `seed`) and keeps the parameters.
    void onRacingLineActivated(const RacingLineActivation& input, BandDrawSeed seed);
    // A draw u in [0, weight sum): the first band whose running weight reaches u. A draw of 0
    // (every weight 0 included) keeps the previous band; the result is capped by highestBand.
    void chooseBand(BandDrawSeed seed);

    float weightSum;
    float centres[kBandCount];
    float halfWidths[kBandCount];
    float weights[kBandCount];
    int32_t chosenBand;
    int32_t counter;
    int32_t highestBand; // the largest band that may be chosen
    float x;
    uint8_t activated;
    uint8_t released; // set by the racing-line release handler
    uint32_t p5;
    uint32_t p1;
    float p2;
    uint32_t p3;
    uint32_t p4;

private:
    void weighBands();
};

} // namespace game
