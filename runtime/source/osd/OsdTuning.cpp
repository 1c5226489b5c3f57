// The HUD's game values.
#include "osd/OsdTuning.h"

#include "game_values/GameValue.h"
#include "game_values/GameValueRef.h"

namespace game {

namespace {

// The tuning files write numbers as floats or integers and flags as either: each reader takes
// whichever kind the value has.
float floatValue(const char* name)
{
    const GameValue* value = getGameValue(name);
    // A missing name and a value without a payload both read as 0, so a caller can't tell an
    // absent number from one that is set to 0.
    if (value == nullptr || value->getPayload() == nullptr)
        return 0.0f;
    // The integer reading wins when it is not 0; otherwise the float reading is returned. An
    // integer 0 therefore also goes through asFloat. Integers beyond 2^24 can lose their last
    // digits in the float.
    const int32_t whole = value->asInt();
    return whole != 0 ? float(whole) : value->asFloat();
}

// Tries the flag first, then the integer, then the float, and the first one that is not 0 or false
// answers. The readers of on/off values compare the result with 0.
int32_t intValue(const char* name)
{
    const GameValue* value = getGameValue(name);
    if (value == nullptr || value->getPayload() == nullptr)
        return 0;
    // A true flag returns here as 1, before a number is asked for.
    if (value->asBool())
        return 1;
    const int32_t whole = value->asInt();
    // The cast cuts toward zero: a float of 12.7 becomes 12, and 0.5 becomes 0, which the on/off
    // fields take as off.
    return whole != 0 ? whole : int32_t(value->asFloat());
}

// A value of the store with a payload; null when the tuning set has none of that name.
const GameValue* storedValue(const char* name)
{
    // Hands out the store's own object, not a copy. Checking the payload here means that a curve
    // holding the pointer had something to evaluate when it was read.
    const GameValue* value = getGameValue(name);
    return value != nullptr && value->getPayload() != nullptr ? value : nullptr;
}

// Up to `capacity` items of a float or integer list; the number read (0 without a list).
uint32_t listValues(const char* name, float* out, uint32_t capacity)
{
    const GameValue* value = storedValue(name);
    GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
    if (payload == nullptr)
        return 0;
    // The cast itself checks nothing. The type tests below decide which accessor is used, and a
    // payload of another type is never read through `list`.
    auto* list = static_cast<GameValueRef*>(payload);
    if (payload->getType() == GAME_VALUE_FLOAT_LIST) {
        const qevo::QeArray<float>& items = list->getVector();
        // A list longer than the array is cut: 15 items with a capacity of 12 give the first 12. A
        // shorter one leaves the rest of `out` as it was, so callers must go by the returned
        // count.
        const uint32_t count = items.size() < capacity ? items.size() : capacity;
        for (uint32_t i = 0; i < count; ++i)
            out[i] = items.begin()[i];
        return count;
    }
    if (payload->getType() == GAME_VALUE_INT_LIST) {
        // Integer items are held unsigned. Going through int32_t brings the sign back: 0xFFFFFFFF
        // becomes -1.0 and not about 4.29 billion.
        const qevo::QeArray<uint32_t>& items = list->getArray();
        const uint32_t count = items.size() < capacity ? items.size() : capacity;
        for (uint32_t i = 0; i < count; ++i)
            out[i] = float(int32_t(items.begin()[i]));
        return count;
    }
    // A single number or any other kind counts as no list, and `out` stays untouched.
    return 0;
}

} // namespace

float OsdResponseCurve::evaluate(float at) const
{
    // A stored curve takes precedence: count, x and y are then not looked at.
    if (value != nullptr)
        return gameValueCurveAt(value, at);
    // The count is a plain public field, so it is limited to the arrays' size before it is used as
    // an index.
    const uint32_t points = count < kPoints ? count : kPoints;
    if (points == 0)
        return 0.0f;
    // Holds the curve flat to the left. It also means that the loop can start at 1 and that `at`
    // lies beyond x[p - 1] on each pass.
    if (at <= x[0])
        return y[0];
    // Finds the first point at or beyond `at` and blends from the one before. With x 0, 0.5, 1 and
    // y 0, 1, 0, an `at` of 0.75 stops at p = 2: the span is 0.5, along is 0.5, and the result is
    // 1 + (0 - 1) * 0.5 = 0.5. This needs x in rising order.
    for (uint32_t p = 1; p < points; ++p) {
        if (at <= x[p]) {
            const float span = x[p] - x[p - 1];
            // Divides only by a positive span; otherwise the later point's y is taken. Two points
            // at the same x make a step: exactly there the first one's y answers, just beyond it
            // the blend starts from the second's.
            const float along = span > 0.0f ? (at - x[p - 1]) / span : 1.0f;
            return y[p - 1] + (y[p] - y[p - 1]) * along;
        }
    }
    // Reached when `at` is beyond the last used point, or is NaN, which fails every comparison
    // above.
    return y[points - 1];
}

// Overwrites the set in place and reports no missing names. On a repeated call a number whose name
// is gone from the store drops to 0 and does not keep its earlier value, so a misspelled name
// shows up only as a 0.
void readOsdTuning(OsdTuning& t)
{
    // The comparison comes before the narrowing to uint8_t: stored directly, an integer such as
    // 256 would be cut to 0 and read as off.
    t.lightsUseDelay = intValue("osd.startlights.useDelay") != 0 ? 1 : 0;
    t.lightsDelayTime = floatValue("osd.startlights.delayTime");
    t.lightsInOffset = floatValue("osd.startlights.transitionInOffset");
    t.lightsInAnimStart = floatValue("osd.startlights.transitionInAnimStart");
    t.lightsInAnimEnd = floatValue("osd.startlights.transitionInAnimEnd");
    t.lightsOutAnimStart = floatValue("osd.startlights.transitionOutAnimStart");
    t.lightsOutAnimEnd = floatValue("osd.startlights.transitionOutAnimEnd");
    t.safetyMainInStart = floatValue("osd.safetycar.mainInAnimStart");
    t.safetyMainInEnd = floatValue("osd.safetycar.mainInAnimEnd");
    t.safetyMainOutStart = floatValue("osd.safetycar.mainOutAnimStart");
    t.safetyMainOutEnd = floatValue("osd.safetycar.mainOutAnimEnd");
    // These frame numbers are whole, so a fraction in the tuning file is dropped.
    t.safetyLightAnimStart = intValue("osd.safetycar.lightAnimStart");
    t.safetyLightAnimEnd = intValue("osd.safetycar.lightAnimEnd");
    t.safetyLightOffset = intValue("osd.safetycar.lightOffset");
    t.safetyLedAnimStart = intValue("osd.safetycar.ledAnimStart");
    t.safetyLedAnimEnd = intValue("osd.safetycar.ledAnimEnd");
    t.safetyAnimSpeed = floatValue("osd.safetycar.animSpeed");
    t.timeTrialShowParTimes = intValue("osd.timetrial.showParTimes") != 0 ? 1 : 0;
    t.timeTrialDelayTime = floatValue("osd.timetrial.delayTime");
    t.timeTrialFocusStart = floatValue("osd.timetrial.focusAnimStart");
    t.timeTrialFocusEnd = floatValue("osd.timetrial.focusAnimEnd");
    t.timeTrialUnfocusStart = floatValue("osd.timetrial.unfocusAnimStart");
    t.timeTrialUnfocusEnd = floatValue("osd.timetrial.unfocusAnimEnd");
    t.eliminationPulseMin = floatValue("osd.elimination.pills.speedmin");
    t.eliminationPulseMax = floatValue("osd.elimination.pills.speedmax");
    t.liveAlphaTransitionTime = floatValue("osd.liveposition.alphaTransitionTime");
    t.liveTransitionTime = floatValue("osd.liveposition.transitionTime");
    // The store has no pair here: each component is a value of its own name, so one can be absent,
    // and read 0, while the other is set.
    t.liveScoreIncrease[0] = floatValue("osd.liveposition.scoreIncreaseX");
    t.liveScoreIncrease[1] = floatValue("osd.liveposition.scoreIncreaseY");
    t.liveScoreDecrease[0] = floatValue("osd.liveposition.scoreDecreaseX");
    t.liveScoreDecrease[1] = floatValue("osd.liveposition.scoreDecreaseY");
    t.powerupPulse = floatValue("osd.powerup.pulse");
    t.powerupDisabledAlpha = floatValue("osd.powerup.disabledAlpha");
    t.powerupDisabledTextAlpha = floatValue("osd.powerup.disabledTextAlpha");
    t.warningDisplayBounds = floatValue("osd.powerupwarning.displayBounds");
    t.warningPositionY = floatValue("osd.powerupwarning.positionY");
    t.warningFadeTime = floatValue("osd.powerupwarning.fadeTime");
    t.warningMinFlash = floatValue("osd.powerupwarning.proximity.minFlashTime");
    t.warningMaxFlash = floatValue("osd.powerupwarning.proximity.maxFlashTime");
    // Only the pointer is kept, so it is good for as long as the store keeps that value. When the
    // name is absent it becomes null and the curve falls back to its points; none are filled in
    // here, so a default one then evaluates to 0.
    t.warningDistanceTime.value = storedValue("osd.powerupwarning.proximity.distanceTime");
    t.warningTargetCount = intValue("osd.powerupwarning.ObjectLimits.SingleObjectLimits.targetObjectCount");
    t.fuelCritical = floatValue("osd.fuel.animation.criticallevel");
    t.fuelSpeedMax = floatValue("osd.fuel.animation.speedmax");
    t.fuelSpeedMin = floatValue("osd.fuel.animation.speedmin");
    t.fuelWhiteFlash = floatValue("osd.fuel.animation.whiteFlash");
    t.fuelBlend = floatValue("osd.fuel.animation.blendcoeff");
    t.idConeRadiusMax = floatValue("osd.ingameid.coneRadiusMax");
    t.idConeRadiusMin = floatValue("osd.ingameid.coneRadiusMin");
    t.idFarDepthMax = floatValue("osd.ingameid.farDepthMax");
    t.idFarDepthMin = floatValue("osd.ingameid.farDepthMin");
    t.idNearDepthMax = floatValue("osd.ingameid.nearDepthMax");
    t.idNearDepthMin = floatValue("osd.ingameid.nearDepthMin");
    t.idScaleNear = floatValue("osd.ingameid.scaleNearLimit");
    t.idScaleFar = floatValue("osd.ingameid.scaleFarLimit");
    t.idHeightAboveKart = floatValue("osd.ingameid.heightAboveKart");
    // Index 0 is x, 1 is y and 2 is z, the same order as the axes of the scoring attach points
    // below.
    t.idKartOffset[0] = floatValue("osd.ingameid.kartOffsetX");
    t.idKartOffset[1] = floatValue("osd.ingameid.kartOffsetY");
    t.idKartOffset[2] = floatValue("osd.ingameid.kartOffsetZ");
    t.confettiFadeSpeed = floatValue("osd.misc.confettiFadeSpeed");
    t.wrongWayAnimSpeed = floatValue("osd.messaging.wrongWayAnimSpeed");
    t.sectorSnatchStateFlags = intValue("osd.messaging.sectorSnatchStateFlags") != 0 ? 1 : 0;
    t.sectorSnatchCurrentFlags = intValue("osd.messaging.sectorSnatchCurrentFlags") != 0 ? 1 : 0;
    t.resultsTitleDelay = floatValue("osd.results.titleDelay");
    t.resultsOff = floatValue("osd.results.resultsOff");
    t.resultsBadgeDelay = floatValue("osd.results.badgeDelay");
    t.resultsBadgeOffset = floatValue("osd.results.badgeOffset");
    t.resultsPositionDelay = floatValue("osd.results.positionDelay");
    t.pitDebugActive = intValue("osd.pitwarning.debug.active") != 0 ? 1 : 0;
    t.pitLockHorizontal = floatValue("osd.pitwarning.location.lockHorizontalTarget");
    t.pitFovMin = floatValue("osd.pitwarning.location.fovMin");
    t.pitFovMax = floatValue("osd.pitwarning.location.fovMax");
    t.pitLimitTop = floatValue("osd.pitwarning.limitTop");
    t.pitLimitBottom = floatValue("osd.pitwarning.limitBottom");
    t.pitLimitFarDepth = floatValue("osd.pitwarning.limitFarDepth");
    t.pitLimitNearDepthMin = floatValue("osd.pitwarning.limitNearDepthMin");
    t.pitLimitNearDepthMax = floatValue("osd.pitwarning.limitNearDepthMax");
    t.pitScaleNear = floatValue("osd.pitwarning.scaleNearLimit");
    t.pitScaleFar = floatValue("osd.pitwarning.scaleFarLimit");
    t.pitHeightOffsetMin = floatValue("osd.pitwarning.heightOffsetMin");
    t.pitHeightOffsetMax = floatValue("osd.pitwarning.heightOffsetMax");
    t.pitHeightOffsetTarget = floatValue("osd.pitwarning.heightOffsetTarget");
    // The names are written out in full so that no text has to be built for the lookups. Rows are
    // attach points and columns are axes, matching scoringAttach.
    static const char* const kAttach[4][3] = {
        {"osd.scoringwidget.base.attach0.x", "osd.scoringwidget.base.attach0.y", "osd.scoringwidget.base.attach0.z"},
        {"osd.scoringwidget.base.attach1.x", "osd.scoringwidget.base.attach1.y", "osd.scoringwidget.base.attach1.z"},
        {"osd.scoringwidget.base.attach2.x", "osd.scoringwidget.base.attach2.y", "osd.scoringwidget.base.attach2.z"},
        {"osd.scoringwidget.base.attach3.x", "osd.scoringwidget.base.attach3.y", "osd.scoringwidget.base.attach3.z"},
    };
    // Point 2, axis 1 reads "osd.scoringwidget.base.attach2.y" into scoringAttach[2][1]. The 4 and
    // 3 must agree with both the table and the field.
    for (uint32_t point = 0; point < 4; ++point) {
        for (uint32_t axis = 0; axis < 3; ++axis)
            t.scoringAttach[point][axis] = floatValue(kAttach[point][axis]);
    }
    // Borrowed from the store in the same way as warningDistanceTime, with the same fallback to
    // the curve's own points.
    t.orbitCurve.value = storedValue("osd.scoringwidget.base.orbit.animcurve");
    t.orbitMaxSpeed = floatValue("osd.scoringwidget.base.orbit.maxspeed");
    t.gateColourFrames[0] = floatValue("osd.scoringwidget.gates.colours.keyframe0");
    t.gateColourFrames[1] = floatValue("osd.scoringwidget.gates.colours.keyframe1");
    t.gateColourFrames[2] = floatValue("osd.scoringwidget.gates.colours.keyframe2");
    t.flyingSpeedFast = floatValue("osd.scoringwidget.flyingtext.locationAnimSpeedFast");
    t.flyingSpeedMed = floatValue("osd.scoringwidget.flyingtext.locationAnimSpeedMed");
    t.flyingSpeedSlow = floatValue("osd.scoringwidget.flyingtext.locationAnimSpeedSlow");
    t.flyingFadeOutMin = floatValue("osd.scoringwidget.flyingtext.fadeOutMin");
    t.flyingFadeOutMax = floatValue("osd.scoringwidget.flyingtext.fadeOutMax");
    // Entries past the returned count keep what they held before, possibly from an earlier and
    // longer list, so readers must stop at the count.
    t.poleMultiplierCount = listValues("pole_position_rules.pole_position_rule.score_multiplier", t.poleMultiplier,
                                       OsdTuning::kPolePositions);
    // This list goes by lap, so its limit is kPoleLaps (10) and not the 12 positions of the lists
    // around it.
    t.poleRateCount = listValues("pole_position_rules.pole_position_rule.score_increase_rate_array", t.poleRate,
                                 OsdTuning::kPoleLaps);
    // The value's name says per lap, but the entries are kept by position, up to kPolePositions.
    t.poleIntervalCount = listValues("pole_position_rules.pole_position_rule.multiplier_multiplier_per_lap",
                                     t.poleInterval, OsdTuning::kPolePositions);
}

} // namespace game
