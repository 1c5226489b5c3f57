/*
 * Fills the weapon tuning structs from named game values. loadWeaponKindTuning does the full load
 * and passes the steering, cornering, effect and aim-assist parts to their own loaders, while
 * loadShockwaveOverride takes just the shockwave values from one named record. Plain numbers are
 * copied out, so a changed game value shows only after another load; the radius graph is kept as a
 * pointer and evaluated at each sampleShockwaveRadius call.
 */
#include "gameplay/weapons/WeaponKindTuning.h"

#include "base/core/text/QeStringUtil.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValuePayload.h"
#include "game_values/GameValueRef.h"

namespace game {

namespace {

float readValue(const char* name)
{
    const GameValue* value = getGameValue(name);
    return value != nullptr ? value->asFloat() : 0.0f;
}

uint32_t readCount(const char* name)
{
    const GameValue* value = getGameValue(name);
    const int32_t n = value != nullptr ? value->asInt() : 0;
    // Negative values are clamped before the cast: a stored -3 gives 0, not 4294967293.
    return n > 0 ? uint32_t(n) : 0;
}

} // namespace

float sampleShockwaveRadius(const GameValue* curve, float t)
{
    GameValuePayload* p = curve != nullptr ? curve->getPayload() : nullptr;
    // Only these two payload types are cast to GameValueRef below, so the test has to come first;
    // a curve set to a plain number gives radius 0.
    if (p == nullptr || (p->getType() != GAME_VALUE_GRAPH && p->getType() != GAME_VALUE_FLOAT_LIST))
        return 0.0f;
    return static_cast<GameValueRef*>(p)->evaluate(t);
}

void loadAimAssistTuning(AimAssistTuning* tuning)
{
    tuning->nodeCount = readCount("team_modifiers.BlueBubbleAimAssist.nodeCount");
    tuning->nodeSpacing = readValue("team_modifiers.BlueBubbleAimAssist.nodeSpacing");
    tuning->groundDistance = readValue("team_modifiers.BlueBubbleAimAssist.groundDistance");
    tuning->nodeScale = readValue("team_modifiers.BlueBubbleAimAssist.nodeScale");
    tuning->contactSize = readValue("team_modifiers.BlueBubbleAimAssist.contactSize");
    tuning->firstNodeOffset = readValue("team_modifiers.BlueBubbleAimAssist.firstNodeOffset");
}

void loadWeaponKindTuning(WeaponKindTuning* tuning)
{
    loadProjectileSteeringTuning(&tuning->steering);
    loadProjectileCorneringTuning(&tuning->cornering);
    tuning->speedStarting = readValue("weapon_debug.ricochetprojectile.speedstarting");
    tuning->targettingSpeedMult = readValue("weapon_debug.homingprojectile.targettingSpeedMult");
    tuning->homingStickyPower = readValue("weapon_debug.homingprojectile.stickypower");
    tuning->trackingLifetime = readValue("team_modifiers.TrackingPulseBubble.trackingLifetime");
    ShockwaveTuning& wave = tuning->shockwave;
    wave.values.maxLow = readValue("weapon.shockwave.maxlow");
    wave.values.duration = readValue("weapon.shockwave.duration");
    wave.values.lowForce = readValue("weapon.shockwave.lowforce");
    // No copy of the graph is made, so the game value has to outlive every use of this pointer.
    wave.values.radiusGraph = getGameValue("weapon.shockwave.radiusGraph");
    // Held outside `values` because loadShockwaveOverride writes a ShockwaveValues only, so an
    // override cannot change the drawn scale.
    wave.drawnMaxLow = wave.values.maxLow;
    // A 24-bit colour passes through the signed read unchanged: 0xFF8000 is 16744448, well inside
    // the positive int32 range.
    wave.startColour = uint32_t(readCount("weapon.shockwave.startColour"));
    wave.endColour = uint32_t(readCount("weapon.shockwave.endColour"));
    wave.yOffset = readValue("weapon.shockwave.yOffset");
    loadAimAssistTuning(&tuning->aimAssist);
    loadProjectileEffectTuning("bluebubble", kProjectileEffectCount, &tuning->blueBubble);
    loadProjectileEffectTuning("redbubble", kEffectRicochet, &tuning->redBubble);
    loadProjectileEffectTuning("purplebubble", kEffectRicochet, &tuning->purpleBubble);
}

bool loadShockwaveOverride(const char* record, ShockwaveValues* out)
{
    GameValueCollection collection(kShockwaveOverridePrefix, kShockwaveOverrideType);
    bool found = false;
    const GameValueCollection values = collection.findRecord(record, &found);
    if (!found)
        return false;
    // A field missing from the record does not fall back to the default shockwave: a record with
    // only "maxlow" set to 2 gives maxLow 2, duration 0 and lowForce 0.
    const auto read = [&values](const char* field) {
        const GameValue* value = values.findValue(field);
        return value != nullptr ? value->asFloat() : 0.0f;
    };
    out->maxLow = read("maxlow");
    out->duration = read("duration");
    out->lowForce = read("lowforce");
    out->radiusGraph = values.findValue("radiusGraph");
    return true;
}

} // namespace game
