// The flat parameter blocks a viewport's look is made of: the lighting block (128 words: lights,
// fog, water, reflections, tone mapping and the post effects) and the sky block (52 words), the
// built-in dry and wet defaults, the conversion of an environment set into both, and the blends.
// Every member is a whole vector of four floats, so a blend walks vectors, never single words;
// scalars take the first lane of a vector of their own.
#pragma once
#include <cstdint>

namespace game {

struct TrackSpaceEnvironmentSet;

struct EnvironmentVec4 {
    float x, y, z, w;
};

struct EnvironmentLightingBlock {
    EnvironmentVec4 shadowColour;     // "p_lightShadowColour"; w becomes the track wetness
    EnvironmentVec4 midColour;        // "p_lightMidColour"; w becomes the rain amount
    EnvironmentVec4 lightColour;      // "p_lightColour"; w becomes the mid point
    EnvironmentVec4 midPoint;         // x
    EnvironmentVec4 indirectColour;   // "p_lightIndirectColour"
    EnvironmentVec4 fogRangesLow;     // start, end, altitude, colour start
    EnvironmentVec4 fogRangesHigh;    // start, end, altitude, colour end
    EnvironmentVec4 fogCentreColour;
    EnvironmentVec4 fogSunColour;
    EnvironmentVec4 fogOppositeColour;
    EnvironmentVec4 waterColour1;
    EnvironmentVec4 waterColour2;
    EnvironmentVec4 reflection1;      // w: the mid point
    EnvironmentVec4 reflection2;
    EnvironmentVec4 reflection3;
    EnvironmentVec4 luminance;        // luminance start, end, middle grey min, max
    EnvironmentVec4 bloomThreshold;   // one value four times
    EnvironmentVec4 bloomScales;      // narrow, broad, 0, 0
    EnvironmentVec4 eyeAdaption;      // per second, four times
    EnvironmentVec4 retinaRecovery;   // per second, four times
    EnvironmentVec4 vignetteOppositeColour;
    EnvironmentVec4 vignetteSunColour;
    EnvironmentVec4 colourStripe;     // x: the colour-grading strip, never blended
    EnvironmentVec4 vignetteAperture; // the post effects from here on
    EnvironmentVec4 vignetteColour;
    EnvironmentVec4 warp;
    EnvironmentVec4 ripple;
    EnvironmentVec4 ripple2;
    EnvironmentVec4 radialAperture;
    EnvironmentVec4 radialBlurStep;
    EnvironmentVec4 radialBlur2Step;
    EnvironmentVec4 radialIntensity;
};
static_assert(sizeof(EnvironmentLightingBlock) == 128 * 4, "the lighting block is 128 words");

struct EnvironmentSkyBlock {
    EnvironmentVec4 backgroundColour;
    EnvironmentVec4 upperColour;
    EnvironmentVec4 hazeSunColour;
    EnvironmentVec4 hazeOppositeColour;
    EnvironmentVec4 upperAngleTerm;   // x: 1 - cos(upper colour angle)
    EnvironmentVec4 fogHazeRanges;    // 1 - cos of haze min, haze max, fog min, fog max
    EnvironmentVec4 elevationAndSize; // haze elevation, sun elevation (radians), sun size, 0
    EnvironmentVec4 sunColour;
    EnvironmentVec4 sunSpotAngleTerm; // x: 1 - cos(sun spot angle)
    EnvironmentVec4 sunSpotCentre;
    EnvironmentVec4 sunSpotMid;
    EnvironmentVec4 sunSpotOuter;
    EnvironmentVec4 sunDirectionW;    // x: the fourth lane of the sky's sun direction
};
static_assert(sizeof(EnvironmentSkyBlock) == 52 * 4, "the sky block is 52 words");

// The built-in blocks: 360 words.
struct EnvironmentDefaultBlock {
    EnvironmentLightingBlock dryLighting;
    EnvironmentSkyBlock drySky;
    EnvironmentLightingBlock wetLighting;
    EnvironmentSkyBlock wetSky;
};

// The built-in dry and wet values; every word not named is 0.
void resetEnvironmentDefaults(EnvironmentDefaultBlock* out);

// The layout copy of fog and sky a fill reads: 0 "1p", 1 "4p", 2 "2p". force4p wins.
enum EnvironmentLayoutCopy : uint32_t { kEnvironmentLayout1p = 0, kEnvironmentLayout4p = 1, kEnvironmentLayout2p = 2 };
uint32_t environmentLayoutCopy(bool force2p, bool force4p);

// Converts one set into a lighting and a sky block (the post-effect members are left as they
// are). A missing value reads 0; the indirect colour and the three sun-spot colours fall back to
// `defaults` when the set lacks them.
void fillEnvironmentBlocks(const TrackSpaceEnvironmentSet& set, uint32_t layoutCopy,
                           const EnvironmentLightingBlock& defaultLighting, const EnvironmentSkyBlock& defaultSky,
                           EnvironmentLightingBlock* lighting, EnvironmentSkyBlock* sky);

// current += (target - current) * weight over every vector; the lighting blend leaves the
// colour stripe alone.
void blendEnvironmentLighting(EnvironmentLightingBlock* current, const EnvironmentLightingBlock& target, float weight);
void blendEnvironmentSky(EnvironmentSkyBlock* current, const EnvironmentSkyBlock& target, float weight);

// A packed colour's red, green, blue and alpha bytes as four floats of byte / 255, each times scale.
EnvironmentVec4 environmentColour(const uint8_t rgba[4], float scale);

} // namespace game
