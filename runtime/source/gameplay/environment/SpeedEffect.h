// The speed effect of a viewport: vignette and radial blur that grow with the followed kart's
// speed along a three-point curve per engine class ("Speed Min", "Speed Max", "Speed Boosted"),
// taken from the tuning records "track_space.Speed reaction.<class>" of kind "SpeedPPDefinition"
// over a built-in table. Update thread.
#pragma once
#include "gameplay/environment/EnvironmentBlocks.h"

#include <cstdint>

namespace game {

struct GameValue;

enum SpeedEffectPointIndex : uint32_t { kSpeedPointMin = 0, kSpeedPointMax, kSpeedPointBoosted, kSpeedPointCount };
enum SpeedEffectClass : uint32_t { kSpeedClass1000cc = 0, kSpeedClass2000cc, kSpeedClass3000cc, kSpeedClassCount };

struct SpeedEffectPoint {
    char name[32];                 // "Speed Min" ...; the record's name too
    float speed;                   // world units per second
    EnvironmentVec4 vignetteFades; // start fade, end fade, 0, 0
    float vignetteIntensity;
    EnvironmentVec4 blurFades;     // start fade, end fade, 0, 0
    EnvironmentVec4 blurStep;      // one value four times
    EnvironmentVec4 blurStep2;
    EnvironmentVec4 blurIntensity;
    float drsBoost;                // speed factor while the kart's DRS runs
};

struct SpeedEffectTable {
    SpeedEffectPoint points[kSpeedClassCount][kSpeedPointCount];
};

// The fields a point reads from its record, in this order.
enum SpeedEffectField : uint32_t {
    kSpeedFieldSpeed = 0, kSpeedFieldVignetteStart, kSpeedFieldVignetteEnd, kSpeedFieldVignetteIntensity,
    kSpeedFieldBlurStart, kSpeedFieldBlurEnd, kSpeedFieldBlurStep, kSpeedFieldBlurStep2, kSpeedFieldBlurIntensity,
    kSpeedFieldCount
};

// Handles resolved once per value load; a point whose record is absent has `found` false.
struct SpeedEffectValues {
    struct Point {
        bool found = false;
        GameValue* fields[kSpeedFieldCount] = {};
    };
    Point points[kSpeedClassCount][kSpeedPointCount];
    GameValue* drsBoost[kSpeedClassCount] = {};
};

const char* speedEffectPointName(uint32_t point);      // null out of range
const char* speedEffectClassCollection(uint32_t cls);  // "track_space.Speed reaction.1000cc" ...
void resetSpeedEffectTable(SpeedEffectTable* table);   // the built-in values, every class alike
void takeSpeedEffectValues(SpeedEffectValues* out);
// Reads the current values into the table: a found record's missing speed reads 0, its other
// missing fields keep the table's value; a missing "DRS Boost" reads 1.0.
void readSpeedEffectValues(const SpeedEffectValues& values, SpeedEffectTable* table);

// The class of an event's kart class: 0, 1, 2; larger values use 2, negative ones 0.
uint32_t speedEffectClass(int32_t kartClass);
// The point of `speed` on a class's curve: Min at or below Min's speed, Boosted at or above
// Boosted's, else the lower point of the enclosing segment blended towards the upper (all members
// but name and speed; the lower point's name, the speed itself).
void interpolateSpeedEffect(const SpeedEffectPoint curve[kSpeedPointCount], float speed, SpeedEffectPoint* out);
// The vignette colour for a camera facing `forward` with the sun towards `sunDirection`: the
// opposite colour blended towards the sun colour by u = 1 - (d + 1) / 2, d the dot product of the
// two horizontal directions; the fourth lane times `intensity`.
EnvironmentVec4 speedEffectVignetteColour(const EnvironmentVec4& forward, const EnvironmentVec4& sunDirection,
                                          const EnvironmentVec4& oppositeColour, const EnvironmentVec4& sunColour,
                                          float intensity);

} // namespace game
