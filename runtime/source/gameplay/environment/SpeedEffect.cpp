// The speed-effect curves. Handles are taken once per value load and read every frame, so a
// tuning edit shows on the next frame without a lookup by name.
#include "gameplay/environment/SpeedEffect.h"

#include "base/core/text/QeStringUtil.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValuePayload.h"

#include <cmath>

namespace game {

// Indexed by SpeedEffectPointIndex. The same strings are the record names looked up in each
// class's collection, so changing one changes which tuning record is found.
static const char* const kPointNames[kSpeedPointCount] = {"Speed Min", "Speed Max", "Speed Boosted"};
static const char* const kClassCollections[kSpeedClassCount] = {
    "track_space.Speed reaction.1000cc", "track_space.Speed reaction.2000cc", "track_space.Speed reaction.3000cc"};
// The order must match SpeedEffectField: takeSpeedEffectValues stores each handle under its index
// here, and readSpeedEffectValues picks it up by the enum name.
static const char* const kFieldNames[kSpeedFieldCount] = {
    "Speed",           "Vignette.Start fade", "Vignette.End fade", "Vignette.Intensity",    "Blur.Start fade",
    "Blur.End fade",   "Blur.Blur Step",      "Blur.Second Blur Step", "Blur.Intensity"};
static const char kRecordKind[] = "SpeedPPDefinition";

struct BuiltInPoint {
    float speed, vignetteStart, vignetteEnd, vignetteIntensity, blurStart, blurEnd, blurStep, blurStep2, blurIntensity;
};
// One row per point in SpeedEffectPointIndex order, with the columns in BuiltInPoint's member
// order. The speeds rise from row to row, which is what gives interpolateSpeedEffect its two
// segments.
static const BuiltInPoint kBuiltIn[kSpeedPointCount] = {
    {0.0f, 0.7f, 1.3f, 0.1f, 0.4f, 1.1f, 2.0f, 2.0f, 0.6f},
    {50.0f, 0.6f, 1.3f, 0.2f, 0.3f, 1.0f, 3.0f, 3.0f, 0.8f},
    {200.0f, 0.5f, 1.3f, 0.3f, 0.2f, 0.9f, 4.0f, 4.0f, 0.9f},
};

const char* speedEffectPointName(uint32_t point)
{
    return point < kSpeedPointCount ? kPointNames[point] : nullptr;
}

const char* speedEffectClassCollection(uint32_t cls)
{
    return cls < kSpeedClassCount ? kClassCollections[cls] : nullptr;
}

static EnvironmentVec4 splat(float v)
{
    return EnvironmentVec4{v, v, v, v};
}

// Run this before the first readSpeedEffectValues on a table, since that function falls back on
// what the table already holds. The DRS factor of 1.0 leaves a speed multiplied by it unchanged.
void resetSpeedEffectTable(SpeedEffectTable* table)
{
    for (uint32_t c = 0; c < kSpeedClassCount; ++c) {
        for (uint32_t p = 0; p < kSpeedPointCount; ++p) {
            const BuiltInPoint& b = kBuiltIn[p];
            SpeedEffectPoint& point = table->points[c][p];
            qevo::qeStringCopy(point.name, kPointNames[p], sizeof(point.name));
            point.speed = b.speed;
            point.vignetteFades = EnvironmentVec4{b.vignetteStart, b.vignetteEnd, 0.0f, 0.0f};
            point.vignetteIntensity = b.vignetteIntensity;
            point.blurFades = EnvironmentVec4{b.blurStart, b.blurEnd, 0.0f, 0.0f};
            point.blurStep = splat(b.blurStep);
            point.blurStep2 = splat(b.blurStep2);
            point.blurIntensity = splat(b.blurIntensity);
            point.drsBoost = 1.0f;
        }
    }
}

// Does all the lookups by name: one collection per class, one record per point, nine fields per
// record. The result holds bare handles and no numbers, so it has to be taken again after a value
// load.
void takeSpeedEffectValues(SpeedEffectValues* out)
{
    *out = SpeedEffectValues{};
    for (uint32_t c = 0; c < kSpeedClassCount; ++c) {
        GameValueCollection group(kClassCollections[c], kRecordKind);
        for (uint32_t p = 0; p < kSpeedPointCount; ++p) {
            SpeedEffectValues::Point& point = out->points[c][p];
            const GameValueCollection record = group.findRecord(kPointNames[p], &point.found);
            // Testing `found` in the loop condition leaves all the handles of an absent record
            // null.
            for (uint32_t f = 0; point.found && f < kSpeedFieldCount; ++f)
                point.fields[f] = record.findValue(kFieldNames[f]);
        }
        char name[GameValueCollection::kTextBytes];
        qevo::qeStringFormat(name, sizeof(name), "%s.%s", kClassCollections[c], "DRS Boost");
        GameValue* boost = getGameValue(name);
        // A value that exists but has no payload at this moment is stored as null, so the class
        // reads a factor of 1.0 until the handles are taken again.
        out->drsBoost[c] = boost != nullptr && boost->getPayload() != nullptr ? boost : nullptr;
    }
}

// A number value's float; `otherwise` when the value is absent or no number.
static float numberOr(const GameValue* value, float otherwise)
{
    // The payload is fetched and its type checked on each read, so a value whose type was edited
    // to something other than float or int falls back instead of being misread.
    GameValuePayload* p = value != nullptr ? value->getPayload() : nullptr;
    if (p == nullptr)
        return otherwise;
    if (p->getType() == GAME_VALUE_FLOAT)
        return value->asFloat();
    if (p->getType() == GAME_VALUE_INT)
        return float(value->asInt());
    return otherwise;
}

// Each fallback is the number already in `table`, not the built-in one. When the same table is
// read into every frame, a field that stops being a number therefore keeps its last good value
// until resetSpeedEffectTable runs.
void readSpeedEffectValues(const SpeedEffectValues& values, SpeedEffectTable* table)
{
    for (uint32_t c = 0; c < kSpeedClassCount; ++c) {
        const float drsBoost = numberOr(values.drsBoost[c], 1.0f);
        for (uint32_t p = 0; p < kSpeedPointCount; ++p) {
            SpeedEffectPoint& point = table->points[c][p];
            // Set before the `found` test, because the factor belongs to the class and applies
            // even to a point whose record is absent.
            point.drsBoost = drsBoost;
            const SpeedEffectValues::Point& source = values.points[c][p];
            if (!source.found)
                continue;
            GameValue* const* f = source.fields;
            point.speed = numberOr(f[kSpeedFieldSpeed], 0.0f);
            point.vignetteFades.x = numberOr(f[kSpeedFieldVignetteStart], point.vignetteFades.x);
            point.vignetteFades.y = numberOr(f[kSpeedFieldVignetteEnd], point.vignetteFades.y);
            point.vignetteIntensity = numberOr(f[kSpeedFieldVignetteIntensity], point.vignetteIntensity);
            point.blurFades.x = numberOr(f[kSpeedFieldBlurStart], point.blurFades.x);
            point.blurFades.y = numberOr(f[kSpeedFieldBlurEnd], point.blurFades.y);
            // The four lanes are equal, so the x lane alone can serve as the fallback for the
            // whole vector.
            point.blurStep = splat(numberOr(f[kSpeedFieldBlurStep], point.blurStep.x));
            point.blurStep2 = splat(numberOr(f[kSpeedFieldBlurStep2], point.blurStep2.x));
            point.blurIntensity = splat(numberOr(f[kSpeedFieldBlurIntensity], point.blurIntensity.x));
        }
    }
}

uint32_t speedEffectClass(int32_t kartClass)
{
    if (kartClass < 0)
        return kSpeedClass1000cc;
    return kartClass > int32_t(kSpeedClass3000cc) ? kSpeedClass3000cc : uint32_t(kartClass);
}

// a (1 - t) + b t, so t = 1 gives b exactly.
static float lerp(float a, float b, float t)
{
    return a * (1.0f - t) + b * t;
}

static EnvironmentVec4 lerp(const EnvironmentVec4& a, const EnvironmentVec4& b, float t)
{
    return EnvironmentVec4{lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t), lerp(a.w, b.w, t)};
}

// With the built-in table, speed 125 lies between Max (50) and Boosted (200), so t = 75 / 150 =
// 0.5; the vignette intensity becomes 0.25, the blur step 3.5 and the blur start fade 0.25. `out`
// must not point into `curve`, since it is written before the upper point is read.
void interpolateSpeedEffect(const SpeedEffectPoint curve[kSpeedPointCount], float speed, SpeedEffectPoint* out)
{
    const SpeedEffectPoint& min = curve[kSpeedPointMin];
    const SpeedEffectPoint& max = curve[kSpeedPointMax];
    const SpeedEffectPoint& boosted = curve[kSpeedPointBoosted];
    // Written as a negation so that a NaN speed also ends at the Min point.
    if (!(speed > min.speed)) {
        *out = min;
        return;
    }
    if (speed >= boosted.speed) {
        *out = boosted;
        return;
    }
    // Past the two returns the speed lies above Min and below Boosted, so points with equal speeds
    // do not divide by zero: with Min and Max both at 50, speed 60 goes straight to the segment
    // from Max to Boosted.
    const SpeedEffectPoint& lower = speed < max.speed ? min : max;
    const SpeedEffectPoint& upper = speed < max.speed ? max : boosted;
    const float span = upper.speed - lower.speed;
    const float t = span > 0.0f ? (speed - lower.speed) / span : 1.0f;
    *out = lower;
    // The copy above brought the lower point's name and speed; the name stays, while the speed
    // must be the one asked for.
    out->speed = speed;
    out->vignetteFades = lerp(lower.vignetteFades, upper.vignetteFades, t);
    out->vignetteIntensity = lerp(lower.vignetteIntensity, upper.vignetteIntensity, t);
    out->blurFades = lerp(lower.blurFades, upper.blurFades, t);
    out->blurStep = lerp(lower.blurStep, upper.blurStep, t);
    out->blurStep2 = lerp(lower.blurStep2, upper.blurStep2, t);
    out->blurIntensity = lerp(lower.blurIntensity, upper.blurIntensity, t);
    // readSpeedEffectValues gives the three points of a class the same factor, so this blend
    // changes it by no more than rounding.
    out->drsBoost = lerp(lower.drsBoost, upper.drsBoost, t);
}

// The unit horizontal part of a direction; (1, 0, 0) for one that points (almost) straight up or down.
static EnvironmentVec4 horizontalUnit(const EnvironmentVec4& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const float flat = std::sqrt(v.x * v.x + v.z * v.z);
    // The limit is scaled by the length, so the input need not be a unit vector. 0.99999 is about
    // a quarter of a degree from vertical, and the last test protects the division.
    if (!(length > 0.0f) || std::fabs(v.y) >= 0.99999f * length || !(flat > 0.0f))
        return EnvironmentVec4{1.0f, 0.0f, 0.0f, 0.0f};
    return EnvironmentVec4{v.x / flat, 0.0f, v.z / flat, 0.0f};
}

EnvironmentVec4 speedEffectVignetteColour(const EnvironmentVec4& forward, const EnvironmentVec4& sunDirection,
                                          const EnvironmentVec4& oppositeColour, const EnvironmentVec4& sunColour,
                                          float intensity)
{
    const EnvironmentVec4 f = horizontalUnit(forward);
    const EnvironmentVec4 s = horizontalUnit(sunDirection);
    // Both vectors are flat and of unit length, so camera pitch and sun height have no influence
    // and d stays within -1 to 1, up to rounding. Directions at right angles give d = 0 and u =
    // 0.5, an even mix.
    const float d = f.x * s.x + f.z * s.z;
    const float u = 1.0f - (d + 1.0f) * 0.5f;
    EnvironmentVec4 colour = lerp(oppositeColour, sunColour, u);
    // Applied after the blend, so only the fourth lane is scaled: lanes of 0.8 and 0.4 at u = 0.5
    // give 0.6, and intensity 0.25 makes that 0.15.
    colour.w *= intensity;
    return colour;
}

} // namespace game
