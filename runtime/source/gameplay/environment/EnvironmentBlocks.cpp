// Environment blocks: defaults, the set-to-block conversion and the blends. The key enumerators
// follow the key tables of the environment records (the test checks each name).
#include "gameplay/environment/EnvironmentBlocks.h"

#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
#include "track_data/EnvironmentRecords.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace game {

// The enumerators are handed to the set as key numbers counted from 0 within one kind, so their
// order matters: kLightMidPoint is key 8, and an entry inserted before it would shift it to 9.
enum LightingKey : uint32_t {
    kLightShadowColour, kLightMidColour, kLightColour, kLightIndirectColour, kLightShadowScale, kLightMidScale,
    kLightScale, kLightIndirectScale, kLightMidPoint
};
enum FogKey : uint32_t {
    kFogStartLow, kFogEndLow, kFogLowAltitude, kFogStartHigh, kFogEndHigh, kFogHighAltitude, kFogColourStart,
    kFogColourEnd, kFogCentredColour, kFogUnderSunColour, kFogOppositeSunColour, kFogCentredScale, kFogUnderSunScale,
    kFogOppositeSunScale
};
enum SkyKey : uint32_t {
    kSkyRainCloudVisibility, kSkyBackgroundColour, kSkyUpperColour, kSkyHazeSunColour, kSkyHazeOppColour,
    kSkyBackgroundScale, kSkyUpperScale, kSkyHazeSunScale, kSkyHazeOppScale, kSkyHazeElevationAngle,
    kSkySunElevationAngle, kSkySunSpotAngle, kSkyUpperColourAngle, kSkyHazeMin, kSkyHazeMax, kSkyFogMin, kSkyFogMax,
    kSkySunSize, kSkySunColour, kSkySunColourScale, kSkySunSpotMidPoint, kSkySunSpotCentre, kSkySunSpotCentreScale,
    kSkySunSpotMid, kSkySunSpotMidScale, kSkySunSpotOut, kSkySunSpotOutScale
};
enum ToneKey : uint32_t {
    kToneLuminanceStart, kToneLuminanceEnd, kToneMiddleGreyMin, kToneMiddleGreyMax, kToneEyeAdaption,
    kToneRetinaRecovery, kToneBloomThreshold, kToneNarrowBloomScale, kToneBroadBloomScale, kToneVignetteSunColour,
    kToneVignetteOppositeColour, kToneColourStripeIndex
};
// Water and reflection keys are read under one kind, kEnvironmentMisc, so they share one
// numbering; the reflections go on from 5.
enum WaterKey : uint32_t {
    kWaterColourDark, kWaterBackgroundColour, kWaterStripeColour, kWaterBackgroundScale, kWaterStripeScale,
    kReflColourBottom, kReflColourMid, kReflColourTop, kReflBottomScale, kReflMidScale, kReflTopScale, kReflMidPoint
};

// Pi times 1/180.
static constexpr float kDegreesToRadians = 3.1415927f * 0.0055555557f;

static EnvironmentVec4 vec(float x, float y, float z, float w)
{
    return EnvironmentVec4{x, y, z, w};
}

static EnvironmentVec4 splat(float v)
{
    return EnvironmentVec4{v, v, v, v};
}

static float scalar(const GameValue* value)
{
    return value != nullptr ? value->asFloat() : 0.0f;
}

// False when there is no colour payload; the colour then reads as 0.
static bool packedColour(const GameValue* value, uint8_t out[4])
{
    GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
    // The kind has to be checked before the cast below. The bytes are cleared on failure because
    // several callers ignore the result and use them as they are.
    if (payload == nullptr || payload->getType() != GAME_VALUE_COLOUR) {
        memset(out, 0, 4);
        return false;
    }
    const GameValueRgba rgba = static_cast<GameValueColour*>(payload)->getPacked();
    out[0] = rgba.r;
    out[1] = rgba.g;
    out[2] = rgba.b;
    out[3] = rgba.a;
    return true;
}

// Maps a byte to 0..1 by 1/255 and then scales all four channels, alpha included. Nothing is
// clamped: 255 with a scale of 2 gives 2.0.
EnvironmentVec4 environmentColour(const uint8_t rgba[4], float scale)
{
    const float k = 0.003921569f;
    return vec(float(rgba[0]) * k * scale, float(rgba[1]) * k * scale, float(rgba[2]) * k * scale,
               float(rgba[3]) * k * scale);
}

// The four-player copy is tested last and so wins when both flags are set.
uint32_t environmentLayoutCopy(bool force2p, bool force4p)
{
    uint32_t copy = kEnvironmentLayout1p;
    if (force2p)
        copy = kEnvironmentLayout2p;
    if (force4p)
        copy = kEnvironmentLayout4p;
    return copy;
}

void resetEnvironmentDefaults(EnvironmentDefaultBlock* out)
{
    // Fields without an assignment below, such as the colour stripe, stay 0 through this clear.
    memset(out, 0, sizeof(*out));
    EnvironmentLightingBlock& dry = out->dryLighting;
    dry.shadowColour = vec(0.3f, 0.3f, 0.4f, 1.0f);
    dry.midColour = vec(0.5f, 0.5f, 0.6f, 1.0f);
    dry.lightColour = vec(1.2f, 1.1f, 1.0f, 1.0f);
    dry.midPoint.x = 0.5f;
    dry.indirectColour = vec(1.0f, 1.0f, 1.0f, 1.0f);
    // Same component order as in fillLighting: start, end and altitude of the fog, then in w the
    // colour start here and the colour end in the high vector.
    dry.fogRangesLow = vec(50.0f, 1000.0f, 50.0f, 500.0f);
    dry.fogRangesHigh = vec(350.0f, 4500.0f, 150.0f, 2000.0f);
    dry.fogCentreColour = vec(0.6f, 0.6f, 0.6f, 1.0f);
    dry.fogSunColour = vec(1.0f, 1.0f, 0.0f, 1.0f);
    dry.fogOppositeColour = vec(0.6f, 0.6f, 1.0f, 1.0f);
    dry.waterColour1 = vec(0.0f, 0.6f, 1.0f, 1.0f);
    dry.waterColour2 = vec(1.0f, 1.0f, 1.0f, 1.0f);
    // The w component is the reflection's mid point, not an alpha; fillLighting puts kReflMidPoint
    // there.
    dry.reflection1 = vec(0.0f, 0.38f, 0.53f, 0.5f);
    dry.reflection2 = vec(0.98f, 0.85f, 0.62f, 700.0f);
    dry.reflection3 = vec(0.78f, 0.92f, 1.0f, 200.0f);
    dry.luminance = vec(0.2f, 1.2f, 0.35f, 1.75f);
    dry.bloomThreshold = splat(1.0f);
    dry.bloomScales = vec(1.2f, 1.4f, 1.0f, 1.0f);
    dry.eyeAdaption = splat(10.0f);
    dry.retinaRecovery = splat(1.0f);
    dry.vignetteAperture = vec(1.1f, 1.5f, 0.0f, 0.0f);
    dry.vignetteColour = vec(0.2f, 0.45f, 1.0f, 0.0f);
    dry.warp = vec(0.0f, 1.0f, 10.0f, 1.0f);
    dry.ripple2 = vec(0.0f, 1.0f, 0.0f, 0.0f);
    dry.vignetteOppositeColour = vec(0.3f, 0.3f, 1.0f, 1.0f);
    dry.vignetteSunColour = vec(1.0f, 1.0f, 0.0f, 1.0f);

    // Wet differs from dry only in lights and fog.
    EnvironmentLightingBlock& wet = out->wetLighting;
    // Has to stand after the last dry assignment and before the wet ones: a dry value set later
    // would not reach wet, and a wet value set earlier would be overwritten.
    wet = dry;
    wet.shadowColour = vec(0.1f, 0.2f, 0.25f, 1.0f);
    wet.midColour = vec(0.3f, 0.35f, 0.3f, 1.0f);
    wet.lightColour = vec(0.7f, 0.8f, 0.75f, 1.0f);
    wet.fogRangesLow = vec(50.0f, 1500.0f, 1.0f, 500.0f);
    wet.fogRangesHigh = vec(350.0f, 4500.0f, 100.0f, 2000.0f);
    wet.fogCentreColour = vec(0.6f, 0.6f, 1.6f, 1.0f);
    wet.fogSunColour = vec(1.0f, 1.0f, 1.0f, 1.0f);
    wet.fogOppositeColour = vec(0.0f, 0.0f, 1.0f, 1.0f);

    EnvironmentSkyBlock& drySky = out->drySky;
    drySky.backgroundColour = vec(0.3f, 0.3f, 0.7f, 1.0f);
    drySky.upperColour = vec(0.1f, 0.1f, 0.8f, 1.0f);
    drySky.hazeSunColour = vec(0.9f, 0.6f, 0.1f, 1.0f);
    drySky.hazeOppositeColour = vec(0.4f, 0.5f, 0.4f, 1.0f);
    // Angle terms are stored as 1 - cos of the angle, the form fillSky writes, not as degrees:
    // 0.45 stands for about 56.6 degrees.
    drySky.upperAngleTerm.x = 0.45f;
    // Haze minimum and maximum, then fog minimum and maximum, again as 1 - cos: 0.2 is about 36.9
    // degrees.
    drySky.fogHazeRanges = vec(0.2f, 0.3f, 0.1f, 0.2f);
    // The two elevations are in radians and the sun size is in z.
    drySky.elevationAndSize = vec(0.0f, 0.0f, 400.0f, 0.0f);
    drySky.sunColour = vec(1.1f, 1.1f, 0.6f, 1.0f);
    drySky.sunSpotAngleTerm.x = 0.3f;
    drySky.sunSpotCentre = vec(0.8f, 0.9f, 0.6f, 1.0f);
    // The three sun spot colours share their rgb and differ in alpha, which falls from 1 at the
    // centre through 0.5 to 0 at the outer ring.
    drySky.sunSpotMid = vec(0.8f, 0.9f, 0.6f, 0.5f);
    drySky.sunSpotOuter = vec(0.8f, 0.9f, 0.6f, 0.0f);
    drySky.sunDirectionW.x = 0.5f;

    EnvironmentSkyBlock& wetSky = out->wetSky;
    // The haze and fog ranges and sunDirectionW are not set again below, so wet takes them from
    // dry.
    wetSky = drySky;
    wetSky.backgroundColour = vec(0.5f, 0.7f, 0.5f, 1.0f);
    wetSky.upperColour = vec(0.3f, 0.5f, 0.3f, 1.0f);
    wetSky.hazeSunColour = vec(0.6f, 0.6f, 0.6f, 1.0f);
    wetSky.hazeOppositeColour = vec(0.2f, 0.2f, 0.2f, 1.0f);
    wetSky.upperAngleTerm.x = 0.55f;
    wetSky.elevationAndSize = vec(0.0f, 0.0f, 300.0f, 0.0f);
    wetSky.sunColour = vec(0.1f, 0.7f, 1.0f, 0.4f);
    wetSky.sunSpotAngleTerm.x = 0.7f;
    wetSky.sunSpotCentre = vec(0.6f, 0.8f, 0.6f, 1.0f);
    wetSky.sunSpotMid = vec(0.6f, 0.8f, 0.6f, 0.5f);
    wetSky.sunSpotOuter = vec(0.6f, 0.8f, 0.6f, 0.0f);
}

namespace {

// Reads one set's values of one kind and layout copy.
struct SetReader {
    // Held by reference, so the reader must not outlive the set; fillEnvironmentBlocks keeps it on
    // the stack for one call.
    const TrackSpaceEnvironmentSet& set;
    uint32_t layout;

    const GameValue* value(int32_t kind, uint32_t key) const { return set.getValue(kind, layout, key); }
    float number(int32_t kind, uint32_t key) const { return scalar(value(kind, key)); }
    // The result of packedColour is ignored on purpose of a plain rule: a missing colour or a
    // missing scale both end as 0 in all four channels, with no fall back to the defaults.
    EnvironmentVec4 colour(int32_t kind, uint32_t colourKey, uint32_t scaleKey) const
    {
        uint8_t rgba[4];
        packedColour(value(kind, colourKey), rgba);
        return environmentColour(rgba, number(kind, scaleKey));
    }
    EnvironmentVec4 colour(int32_t kind, uint32_t colourKey) const
    {
        uint8_t rgba[4];
        packedColour(value(kind, colourKey), rgba);
        return environmentColour(rgba, 1.0f);
    }
    // The colour with its rgb times the scale and its alpha kept; false when either is missing.
    bool scaledRgb(int32_t kind, uint32_t colourKey, uint32_t scaleKey, EnvironmentVec4* out) const
    {
        uint8_t rgba[4];
        const GameValue* scale = value(kind, scaleKey);
        // The scale's payload is tested as well, since asFloat alone could not tell a missing
        // scale from a stored 0. On false the output is untouched and the caller puts in its
        // default.
        if (!packedColour(value(kind, colourKey), rgba) || scale == nullptr || scale->getPayload() == nullptr)
            return false;
        // Converted with a scale of 1 so that alpha stays out of the multiplication: bytes 255,
        // 255, 255, 128 with a scale of 2 give 2, 2, 2 and an alpha of 0.502.
        const EnvironmentVec4 c = environmentColour(rgba, 1.0f);
        const float s = scale->asFloat();
        *out = vec(c.x * s, c.y * s, c.z * s, c.w);
        return true;
    }
    // 0 degrees gives 0, 60 gives 0.5 and 90 gives 1, so the term grows with the angle up to 180.
    // A missing angle reads as 0 degrees and gives 0.
    float oneMinusCos(uint32_t key) const { return 1.0f - std::cos(number(kEnvironmentSky, key) * kDegreesToRadians); }
};

// Writes the fields a set can supply. vignetteAperture, vignetteColour, warp and ripple2 are not
// among them and keep what the caller's block already held. Missing values become 0, except for
// the indirect colour, which has a default.
void fillLighting(const SetReader& r, const EnvironmentLightingBlock& defaults, EnvironmentLightingBlock* out)
{
    const int32_t L = kEnvironmentLighting, F = kEnvironmentAtmospherics, T = kEnvironmentPostProcess, W = kEnvironmentMisc;
    out->shadowColour = r.colour(L, kLightShadowColour, kLightShadowScale);
    out->midColour = r.colour(L, kLightMidColour, kLightMidScale);
    out->lightColour = r.colour(L, kLightColour, kLightScale);
    out->midPoint = vec(r.number(L, kLightMidPoint), 0.0f, 0.0f, 0.0f);
    uint8_t indirect[4];
    // The fallback depends on the colour alone: a colour whose scale is missing is multiplied by 0
    // and does not take the default.
    out->indirectColour = packedColour(r.value(L, kLightIndirectColour), indirect)
                              ? environmentColour(indirect, r.number(L, kLightIndirectScale))
                              : defaults.indirectColour;
    out->fogRangesLow = vec(r.number(F, kFogStartLow), r.number(F, kFogEndLow), r.number(F, kFogLowAltitude),
                            r.number(F, kFogColourStart));
    out->fogRangesHigh = vec(r.number(F, kFogStartHigh), r.number(F, kFogEndHigh), r.number(F, kFogHighAltitude),
                             r.number(F, kFogColourEnd));
    out->fogCentreColour = r.colour(F, kFogCentredColour, kFogCentredScale);
    out->fogSunColour = r.colour(F, kFogUnderSunColour, kFogUnderSunScale);
    out->fogOppositeColour = r.colour(F, kFogOppositeSunColour, kFogOppositeSunScale);
    out->waterColour1 = r.colour(W, kWaterBackgroundColour, kWaterBackgroundScale);
    out->waterColour2 = r.colour(W, kWaterStripeColour, kWaterStripeScale);
    out->reflection1 = r.colour(W, kReflColourBottom, kReflBottomScale);
    // Replaces the scaled alpha that the line above put in w, so it must come after it.
    out->reflection1.w = r.number(W, kReflMidPoint);
    out->reflection2 = r.colour(W, kReflColourMid, kReflMidScale);
    out->reflection3 = r.colour(W, kReflColourTop, kReflTopScale);
    out->luminance = vec(r.number(T, kToneLuminanceStart), r.number(T, kToneLuminanceEnd),
                         r.number(T, kToneMiddleGreyMin), r.number(T, kToneMiddleGreyMax));
    out->bloomThreshold = splat(r.number(T, kToneBloomThreshold));
    out->bloomScales = vec(r.number(T, kToneNarrowBloomScale), r.number(T, kToneBroadBloomScale), 0.0f, 0.0f);
    out->eyeAdaption = splat(r.number(T, kToneEyeAdaption));
    out->retinaRecovery = splat(r.number(T, kToneRetinaRecovery));
    out->vignetteOppositeColour = r.colour(T, kToneVignetteOppositeColour);
    out->vignetteSunColour = r.colour(T, kToneVignetteSunColour);
    const GameValue* stripe = r.value(T, kToneColourStripeIndex);
    // The strip is stored as an int or a float; either reads as its number.
    float strip = 0.0f;
    if (GameValuePayload* p = stripe != nullptr ? stripe->getPayload() : nullptr)
        strip = p->getType() == GAME_VALUE_INT ? float(stripe->asInt()) : stripe->asFloat();
    out->colourStripe = vec(strip, 0.0f, 0.0f, 0.0f);
}

// Leaves sunDirectionW as the caller's block had it. Angles are converted here, to 1 - cos or to
// radians, so later code gets no degrees from a set.
void fillSky(const SetReader& r, const EnvironmentSkyBlock& defaults, EnvironmentSkyBlock* out)
{
    const int32_t S = kEnvironmentSky;
    out->backgroundColour = r.colour(S, kSkyBackgroundColour, kSkyBackgroundScale);
    out->upperColour = r.colour(S, kSkyUpperColour, kSkyUpperScale);
    out->hazeSunColour = r.colour(S, kSkyHazeSunColour, kSkyHazeSunScale);
    out->hazeOppositeColour = r.colour(S, kSkyHazeOppColour, kSkyHazeOppScale);
    out->upperAngleTerm = vec(r.oneMinusCos(kSkyUpperColourAngle), 0.0f, 0.0f, 0.0f);
    out->fogHazeRanges = vec(r.oneMinusCos(kSkyHazeMin), r.oneMinusCos(kSkyHazeMax), r.oneMinusCos(kSkyFogMin),
                             r.oneMinusCos(kSkyFogMax));
    out->elevationAndSize = vec(r.number(S, kSkyHazeElevationAngle) * kDegreesToRadians,
                                r.number(S, kSkySunElevationAngle) * kDegreesToRadians, r.number(S, kSkySunSize), 0.0f);
    out->sunColour = r.colour(S, kSkySunColour, kSkySunColourScale);
    out->sunSpotAngleTerm = vec(r.oneMinusCos(kSkySunSpotAngle), 0.0f, 0.0f, 0.0f);
    // Each of the three sun spot colours falls back by itself, so a set may give the centre and
    // leave the other two at their defaults.
    if (!r.scaledRgb(S, kSkySunSpotCentre, kSkySunSpotCentreScale, &out->sunSpotCentre))
        out->sunSpotCentre = defaults.sunSpotCentre;
    if (!r.scaledRgb(S, kSkySunSpotMid, kSkySunSpotMidScale, &out->sunSpotMid))
        out->sunSpotMid = defaults.sunSpotMid;
    if (!r.scaledRgb(S, kSkySunSpotOut, kSkySunSpotOutScale, &out->sunSpotOuter))
        out->sunSpotOuter = defaults.sunSpotOuter;
}

// Walks a block as a plain array of four-float vectors, so a block must consist of EnvironmentVec4
// fields and nothing else; an integer or a pointer among them would be blended as floats. A skip
// index outside the block skips nothing.
template <class Block>
void blendVectors(Block* current, const Block& target, float weight, uint32_t skip)
{
    EnvironmentVec4* c = reinterpret_cast<EnvironmentVec4*>(current);
    const EnvironmentVec4* t = reinterpret_cast<const EnvironmentVec4*>(&target);
    const uint32_t count = sizeof(Block) / sizeof(EnvironmentVec4);
    for (uint32_t i = 0; i < count; ++i) {
        if (i == skip)
            continue;
        // Moves the current value by a share of what is left: from 50 towards 1000 with a weight
        // of 0.1 gives 145, and a second call 230.5. A weight of 0 changes nothing and 1 arrives
        // at the target.
        c[i].x += (t[i].x - c[i].x) * weight;
        c[i].y += (t[i].y - c[i].y) * weight;
        c[i].z += (t[i].z - c[i].z) * weight;
        c[i].w += (t[i].w - c[i].w) * weight;
    }
}

} // namespace

// Both blocks are read from the same set and layout copy. The output blocks are not cleared first,
// so fields that no key supplies must be filled in beforehand, for example from the defaults.
void fillEnvironmentBlocks(const TrackSpaceEnvironmentSet& set, uint32_t layoutCopy,
                           const EnvironmentLightingBlock& defaultLighting, const EnvironmentSkyBlock& defaultSky,
                           EnvironmentLightingBlock* lighting, EnvironmentSkyBlock* sky)
{
    const SetReader reader{set, layoutCopy};
    fillLighting(reader, defaultLighting, lighting);
    fillSky(reader, defaultSky, sky);
}

void blendEnvironmentLighting(EnvironmentLightingBlock* current, const EnvironmentLightingBlock& target, float weight)
{
    // The stripe is an index, and a value between two indices would pick an unrelated stripe, so
    // the current one is kept. Its place is derived from the field's offset and follows when
    // fields are added before it.
    const uint32_t stripe = uint32_t(offsetof(EnvironmentLightingBlock, colourStripe) / sizeof(EnvironmentVec4));
    blendVectors(current, target, weight, stripe);
}

void blendEnvironmentSky(EnvironmentSkyBlock* current, const EnvironmentSkyBlock& target, float weight)
{
    // No vector has this index, so the whole sky block is blended.
    blendVectors(current, target, weight, ~0u);
}

} // namespace game
