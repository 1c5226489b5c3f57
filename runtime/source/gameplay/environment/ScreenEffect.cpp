// The screen-effect stages. Timelines shorter than a Catmull-Rom span are read as straight
// lines: a curve of two or three points must not read past its end or jump to its last point.
#include "gameplay/environment/ScreenEffect.h"

#include "base/core/maths/QeCatmullRomCurve.h"
#include "base/core/maths/QeKeyframeCurve.h"
#include "databases/PPDefinitionDatabaseEntry.h"
#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
#include "game_values/GameValueRef.h"

namespace game {

// The definition's fields in the order PPDefinitionDatabaseEntry keeps them.
enum ScreenEffectField : uint32_t {
    // Each enumerator is passed to getValue as an index, so its position must match the entry's
    // field order. A swapped pair still compiles and reads the wrong field.
    kFieldDuration = 0, kFieldTrigger,
    kFieldToneEnabled, kFieldLuminanceStart, kFieldLuminanceEnd, kFieldMiddleGreyMin, kFieldMiddleGreyMax,
    kFieldEyeAdaption, kFieldRetinaRecovery, kFieldBloomThreshold, kFieldNarrowBloom, kFieldBroadBloom,
    kFieldVignetteEnabled, kFieldVignetteColour, kFieldVignetteStartTimeline, kFieldVignetteEndTimeline,
    kFieldVignetteStartMax, kFieldVignetteStartMin, kFieldVignetteEndMax, kFieldVignetteEndMin,
    kFieldVignetteIntensityTimeline,
    kFieldWarpEnabled, kFieldWarpIn, kFieldWarpOut, kFieldWarpTimeline, kFieldWarpStart, kFieldWarpEnd,
    kFieldRippleEnabled, kFieldRippleStart, kFieldRippleEnd, kFieldRippleFrequency, kFieldRippleSpeed,
    kFieldRippleDistortion, kFieldRippleIntensity, kFieldRippleBrightness,
    kFieldRadialEnabled, kFieldRadialStepTimeline, kFieldRadialStepMax, kFieldRadialStepMin,
    kFieldRadialStartTimeline, kFieldRadialEndTimeline, kFieldRadialStartMax, kFieldRadialStartMin,
    kFieldRadialEndMax, kFieldRadialEndMin, kFieldRadialIntensityTimeline,
    kScreenEffectFieldCount
};
// Catches a field added or removed on one side only; it can't notice a changed order.
static_assert(kScreenEffectFieldCount == PPDefinitionDatabaseEntry::kFieldCount, "one enumerator a field");

float environmentCurveAt(const GameValue* value, float x)
{
    return gameValueCurveAt(value, x);
}

// Weight of the effect over its progress: it rises over the first fifth, holds at 1 and falls over
// the last fifth, so 0.1 and 0.9 both give 0.5. Progress must stay within 0 to 1, because the
// ramps go negative outside it.
float screenEffectEnvelope(float x)
{
    if (x < 0.2f)
        return 5.0f * x;
    if (x > 0.8f)
        return 5.0f * (1.0f - x);
    return 1.0f;
}

// A field that is missing or has no payload reads 0; ints are converted, other types go through
// asFloat.
static float number(const PPDefinitionDatabaseEntry& d, uint32_t field)
{
    const GameValue* v = d.getValue(field);
    GameValuePayload* p = v != nullptr ? v->getPayload() : nullptr;
    if (p == nullptr)
        return 0.0f;
    return p->getType() == GAME_VALUE_INT ? float(v->asInt()) : v->asFloat();
}

// Bool and flag payloads answer directly; any other type switches the stage on when its number is
// not 0. A missing field leaves the stage off.
static bool enabled(const PPDefinitionDatabaseEntry& d, uint32_t field)
{
    const GameValue* v = d.getValue(field);
    GameValuePayload* p = v != nullptr ? v->getPayload() : nullptr;
    if (p == nullptr)
        return false;
    if (p->getType() == GAME_VALUE_BOOL || p->getType() == GAME_VALUE_FLAG)
        return v->asBool();
    return number(d, field) != 0.0f;
}

static float curve(const PPDefinitionDatabaseEntry& d, uint32_t field, float x)
{
    return environmentCurveAt(d.getValue(field), x);
}

// t is not clamped, so a timeline that leaves 0 to 1 carries the result past a or b.
static float lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

static EnvironmentVec4 splat(float v)
{
    return EnvironmentVec4{v, v, v, v};
}

// e * target + (1 - e) * current.
static EnvironmentVec4 fade(const EnvironmentVec4& target, const EnvironmentVec4& current, float e)
{
    // At e = 0 the block keeps what it had and at e = 1 it holds the target, so the block must
    // already contain valid values before a faded stage runs.
    return EnvironmentVec4{lerp(current.x, target.x, e), lerp(current.y, target.y, e), lerp(current.z, target.z, e),
                           lerp(current.w, target.w, e)};
}

// Takes no envelope: these values replace the block's outright for as long as the stage is
// enabled, without easing in or out.
static void applyToneMapping(const PPDefinitionDatabaseEntry& d, EnvironmentLightingBlock* b)
{
    b->luminance = EnvironmentVec4{number(d, kFieldLuminanceStart), number(d, kFieldLuminanceEnd),
                                   number(d, kFieldMiddleGreyMin), number(d, kFieldMiddleGreyMax)};
    b->eyeAdaption = splat(number(d, kFieldEyeAdaption));
    b->retinaRecovery = splat(number(d, kFieldRetinaRecovery));
    b->bloomThreshold = splat(number(d, kFieldBloomThreshold));
    b->bloomScales = EnvironmentVec4{number(d, kFieldNarrowBloom), number(d, kFieldBroadBloom), 1.0f, 1.0f};
}

static void applyVignette(const PPDefinitionDatabaseEntry& d, float x, float e, EnvironmentLightingBlock* b)
{
    EnvironmentVec4 colour = {0.0f, 0.0f, 0.0f, 0.0f};
    GameValuePayload* p = d.getValue(kFieldVignetteColour) != nullptr ? d.getValue(kFieldVignetteColour)->getPayload() : nullptr;
    // The type check is what makes the cast below valid. With any other payload the colour stays
    // all zero, which also brings the intensity to 0.
    if (p != nullptr && p->getType() == GAME_VALUE_COLOUR) {
        const GameValueRgba c = static_cast<GameValueColour*>(p)->getPacked();
        const float k = 1.0f / 255.0f;
        colour = EnvironmentVec4{float(c.r) * k, float(c.g) * k, float(c.b) * k, float(c.a) * k};
    }
    // The colour's alpha scales the timeline: an alpha byte of 51 is 0.2, so a timeline value of
    // 0.5 gives an intensity of 0.1. The result takes the place of alpha in w.
    const float intensity = curve(d, kFieldVignetteIntensityTimeline, x) * colour.w;
    // The timeline picks a point between the two limits, 0 giving the minimum and 1 the maximum:
    // limits 0.2 and 0.6 at 0.5 give 0.4.
    const float start = lerp(number(d, kFieldVignetteStartMin), number(d, kFieldVignetteStartMax),
                             curve(d, kFieldVignetteStartTimeline, x));
    const float end = lerp(number(d, kFieldVignetteEndMin), number(d, kFieldVignetteEndMax),
                           curve(d, kFieldVignetteEndTimeline, x));
    b->vignetteColour = fade(EnvironmentVec4{colour.x, colour.y, colour.z, intensity}, b->vignetteColour, e);
    // The end goes into x and the start into y, the same layout as radialAperture.
    b->vignetteAperture = fade(EnvironmentVec4{end, start, 0.0f, 0.0f}, b->vignetteAperture, e);
}

static void applyWarp(const PPDefinitionDatabaseEntry& d, float x, EnvironmentLightingBlock* b)
{
    const float strength = lerp(number(d, kFieldWarpIn), number(d, kFieldWarpOut), curve(d, kFieldWarpTimeline, x));
    // w is copied back from the block because this stage has no value for it. The strength follows
    // its own timeline and isn't weighted by the envelope.
    b->warp = EnvironmentVec4{number(d, kFieldWarpStart), number(d, kFieldWarpEnd), strength, b->warp.w};
}

static void applyRipple(const PPDefinitionDatabaseEntry& d, const ScreenEffectFrame& f, EnvironmentLightingBlock* b)
{
    b->ripple = EnvironmentVec4{number(d, kFieldRippleStart), number(d, kFieldRippleEnd), number(d, kFieldRippleFrequency),
                                number(d, kFieldRippleDistortion)};
    // The intensity is a curve over progress, while the second component grows with elapsed time:
    // speed 2 at elapsed 1.5 gives 3. It therefore advances at the set speed however quickly
    // progress runs.
    b->ripple2 = EnvironmentVec4{curve(d, kFieldRippleIntensity, f.progress), number(d, kFieldRippleSpeed) * f.elapsed,
                                 number(d, kFieldRippleBrightness), 0.0f};
}

static void applyRadialBlur(const PPDefinitionDatabaseEntry& d, float x, float e, EnvironmentLightingBlock* b)
{
    // One step value feeds both blur step fields below, so the two share a target, though each
    // fades from its own current value.
    const float step = lerp(number(d, kFieldRadialStepMin), number(d, kFieldRadialStepMax), curve(d, kFieldRadialStepTimeline, x));
    const float start = lerp(number(d, kFieldRadialStartMin), number(d, kFieldRadialStartMax),
                             curve(d, kFieldRadialStartTimeline, x));
    const float end = lerp(number(d, kFieldRadialEndMin), number(d, kFieldRadialEndMax), curve(d, kFieldRadialEndTimeline, x));
    const float intensity = curve(d, kFieldRadialIntensityTimeline, x);
    b->radialAperture = fade(EnvironmentVec4{end, start, 0.0f, 0.0f}, b->radialAperture, e);
    b->radialBlurStep = fade(splat(step), b->radialBlurStep, e);
    b->radialBlur2Step = fade(splat(step), b->radialBlur2Step, e);
    b->radialIntensity = fade(splat(intensity), b->radialIntensity, e);
}

// Stages that are off leave their part of the block untouched. When several definitions are
// applied to one block in turn, the faded stages blend over the earlier result, while tone mapping
// and ripple overwrite it, so the order of calls matters.
void applyScreenEffect(const PPDefinitionDatabaseEntry& definition, const ScreenEffectFrame& frame,
                       EnvironmentLightingBlock* block, bool* radialBlur)
{
    const float x = frame.progress;
    const float e = screenEffectEnvelope(x);
    if (enabled(definition, kFieldToneEnabled))
        applyToneMapping(definition, block);
    if (enabled(definition, kFieldVignetteEnabled))
        applyVignette(definition, x, e, block);
    if (enabled(definition, kFieldWarpEnabled))
        applyWarp(definition, x, block);
    if (enabled(definition, kFieldRippleEnabled))
        applyRipple(definition, frame, block);
    // The flag is only ever set here, never cleared, so the caller must initialise it; that lets
    // one flag collect the answer over several calls.
    if (enabled(definition, kFieldRadialEnabled)) {
        applyRadialBlur(definition, x, e, block);
        *radialBlur = true;
    }
}

} // namespace game
