// The generator is seeded afresh at every draw, so a choice depends only on the weights and the
// seed: fix the seed and the choice repeats.
#include "ai/AIRacingLineChoice.h"

#include "base/core/maths/QeRandom.h"

#include <cmath>

namespace game {

using namespace qevo;

static constexpr float kDefaultCentres[AIRacingLineChoice::kBandCount] = {0.0f, 0.3f, 0.7f, 1.0f};
static constexpr float kDefaultHalfWidths[AIRacingLineChoice::kBandCount] = {0.5f, 0.3f, 0.3f, 0.5f};
static constexpr int32_t kDefaultHighestBand = 3;
static constexpr float kMaxP2 = 0.5f;

void AIRacingLineChoice::reset()
{
    weightSum = 0.0f;
    for (uint32_t i = 0; i < kBandCount; ++i) {
        centres[i] = kDefaultCentres[i];
        halfWidths[i] = kDefaultHalfWidths[i];
        weights[i] = 0.0f;
    }
    chosenBand = 0;
    counter = 0;
    highestBand = kDefaultHighestBand;
    x = 1.0f;
    activated = 0;
    released = 0;
    p5 = p1 = p3 = p4 = 0;
    p2 = 0.0f;
}

// At x 0.5 the default bands weigh 0, 0.33, 0.33 and 0, sum 0.67; at x 1.0 only band 3 counts,
// with weight 1. The half widths are divisors and must not be 0.
void AIRacingLineChoice::weighBands()
{
    for (uint32_t i = 0; i < kBandCount; ++i)
        weights[i] = clampFloat(1.0f - std::fabs(x - centres[i]) / halfWidths[i], 0.0f, 1.0f);
    weightSum = weights[0] + weights[1] + weights[2] + weights[3];
}

// Relies on the weights and sum that weighBands left. With weights 0, 0.33, 0.33, 0 and a draw of
// 0.5, band 1 leaves 0.17 and band 2 takes it below 0, so band 2 is chosen. If rounding leaves a
// remainder after the last band, band 3 stands.
void AIRacingLineChoice::chooseBand(BandDrawSeed seed)
{
    QeRandom generator;
    generator.seed(uint32_t(seed));
    float draw = generator.rangeFloat(0.0f, weightSum);
    if (draw > 0.0f) {
        for (uint32_t i = 0; i < kBandCount; ++i) {
            chosenBand = int32_t(i);
            draw -= weights[i];
            if (!(draw > 0.0f))
                break;
        }
    }
    if (chosenBand > highestBand)
        chosenBand = highestBand;
}

void AIRacingLineChoice::onRacingLineActivated(const RacingLineActivation& input, BandDrawSeed seed)
{
    x = input.x;
    weighBands();
    chooseBand(seed);
    p1 = input.p1;
    // A NaN fails the comparison and so becomes 0.5 too; negative values pass through.
    p2 = input.p2 < kMaxP2 ? input.p2 : kMaxP2;
    p3 = input.p3;
    p4 = input.p4;
    p5 = input.p5;
    counter = 0;
    activated = 1;
    released = 0;
}

} // namespace game
