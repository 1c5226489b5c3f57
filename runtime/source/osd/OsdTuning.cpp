// The HUD's game values.
#include "osd/OsdTuning.h"

#include "game_values/GameValue.h"

namespace game {

namespace {

// The tuning files write numbers as floats or integers and flags as either: each reader takes
// whichever kind the value has.
float floatValue(const char* name)
{
    const GameValue* value = getGameValue(name);
    if (value == nullptr || value->getPayload() == nullptr)
        return 0.0f;
    const int32_t whole = value->asInt();
    return whole != 0 ? float(whole) : value->asFloat();
}

int32_t intValue(const char* name)
{
    const GameValue* value = getGameValue(name);
    if (value == nullptr || value->getPayload() == nullptr)
        return 0;
    if (value->asBool())
        return 1;
    const int32_t whole = value->asInt();
    return whole != 0 ? whole : int32_t(value->asFloat());
}

} // namespace

void readOsdTuning(OsdTuning& t)
{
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
    t.liveScoreIncrease[0] = floatValue("osd.liveposition.scoreIncreaseX");
    t.liveScoreIncrease[1] = floatValue("osd.liveposition.scoreIncreaseY");
    t.liveScoreDecrease[0] = floatValue("osd.liveposition.scoreDecreaseX");
    t.liveScoreDecrease[1] = floatValue("osd.liveposition.scoreDecreaseY");
}

} // namespace game
