// Binding the kart values shared by every kart.
#include "kart/values/KartGlobalValues.h"

#include "game_values/GameValueCollection.h"
#include "game_values/GameValueDatabase.h"
#include "kart/values/KartValueBinding.h"

namespace game {

// Looks up the shared kart values by name and keeps their handles in one process-wide set.
// bindOnce compares the database generation with the one it last bound; when they differ it
// empties the set and fills it again, group by group, from the name tables. The number and curve
// getters check the index and the generation before they touch a handle, and give 0 when either
// check fails. The tables are matched to the enums by position alone, so a name and its enumerator
// have to be added, moved or removed together.
static const char* const kKeyNames[KG_COUNT] = {
    "kart_collision.karttokart.responseSpeedDropoff",
    "kart_collision.karttokart.relativeSpeedCollisionModifier",
    "kart_collision.karttokart.currentSpeedCollisionModifier",
    "kart_collision.karttokart.maximumSpeedForRelativeGraph",
    "kart_collision.karttokart.maxSpeedForCurrentSpeedCollisionModifier",
    "kart_global.karttokart.impact_cooldown_timer",
    "kart_global.karttokart.min_impact_impulse",
    "kart_collision.karttopowerup.hitReactionModifierActiveTime",
    "kart_collision.karttopowerup.disablePowerupUseTimer",
    "kart_collision.karttopowerup.hitReactionModifierActiveTimeBubbled",
    "kart_collision.karttopowerup.disablePowerupUseTimerBubbled",
    "kart_collision.karttoworld.xz_impact_multiplier",
    "kart_global.karttoworld.impact_cooldown_timer",
    "kart_global.karttoworld.minimum_impulse",
    "kart_collision.karttoworld.xz_impact_to_speed",
    "kart_collision.minimumImpulseForRumble",
    "kart_collision.minimumImpulseForVFX",
    "kart_collision.impulseVFXCooldownTime",
    "kart_collision.karttokart.slowdown.attackerSlowdown",
    "kart_collision.karttokart.slowdown.attackerSlowdownGraph",
    "kart_collision.karttokart.slowdown.defenderSlowdown",
    "kart_collision.karttokart.slowdown.defenderSlowdownGraph",
    "kart_collision.karttokart.slowdown.defenderSlowdownMinSpeed",
    "kart_collision.karttokart.slowdown.attackerSlowdownMinSpeed",
    "kart_global.inair.testAheadForGroundTime",
    "kart_global.inair.numTestSteps",
    "kart_global.inair.fallingAngleOrientationTime",
    "kart_global.inair.landingTimeOffset",
    "kart_global.inair.upSpeedToConsiderFalling",
    "kart_global.splinejump.maxLateralDistance",
    "kart_global.splinejump.lateralSpeed",
    "kart_global.splinejump.lateralSpeedDistanceFadeoff",
    "kart_global.physics.extremeElementsMinSpeed",
    "kart_global.physics.minimumSurfaceHeight",
    "kart_global.physics.wheelFloorTestStartOffset",
    "kart_global.physics.wheelFloorTestLength",
    "kart_global.physics.geometry.offset_x",
    "kart_global.physics.geometry.offset_y",
    "kart_global.physics.geometry.offset_z",
    "kart_global.physics.geometry.rotation_x",
    "kart_global.physics.geometry.rotation_y",
    "kart_global.physics.geometry.rotation_z",
    "kart_global.physics.geometry.radius",
    "kart_global.physics.geometry.radius_back",
    "kart_global.physics.geometry.half_length",
    "kart_global.ice.accelerationMultNoGrip",
    "kart_global.ice.velocitySlideAmountNoGrip",
    "kart_global.suspension.spring_damping",
    "kart_global.suspension.spring_stiffness",
    "kart_boost.animationStartCooldown",
    "kart_boost.jump.timeInAir_shortBoost",
    "kart_boost.jump.timeInAir_mediumBoost",
    "kart_boost.jump.timeInAir_longBoost",
    "kart_boost.jump.pressThrottleOnLandingWindow",
    "kart_boost.jump.minimumTimeInAir",
    "kart_boost.startline.maxBoostRevs",
    "kart_boost.startline.revSpeedAcceleration",
    "kart_boost.startline.revSpeedDeceleration",
    "kart_boost.startline.boostWindowAfterGo",
    "kart_boost.startline.boostWindowBeforeGo",
    "kart.maxSpeedForGraphs",
    "kart_global.camera.inAirPitchAngleLimitLower",
    "kart_global.camera.inAirPitchAngleLimitUpper",
    "kart_global.camera.inAirToGroundOrientationBlendTime",
    "kart.Audio.KERS.RPMSpike",
    "kart.Audio.KERS.SpikeLength",
    "kart.Audio.KERS.SpikeMidPoint",
    "kart_global.wrongWayGhostTime",
    "team_modifiers.BoostGhost.shortBoostGhostTime",
    "team_modifiers.BoostGhost.mediumBoostGhostTime",
    "team_modifiers.BoostGhost.longBoostGhostTime",
    "slipstream.masterLevel1Time",
    "slipstream.masterLevel2Time",
    "slipstream.masterLevel3Time",
    "team_modifiers.PickupBonanza.holdTime",
    "team_modifiers.BlueBubbleAimAssist.holdTime",
    "team_modifiers.InfiniteKers.time",
    "kart_input.joypad.racingline_accellerator_amount",
    "kart_global.hazard.minimumSlowTime",
    "kart_global.wheelSpinStart.minimumSlowTime",
    "kart_anim.collision_reactions.hard_hit_threshold",
    "kart_anim.collision_reactions.medium_hit_threshold",
    "kart_global.rain.accelMult",
    "kart_global.rain.velocitySlideAmount",
    "kart_global.idleTime",
    "slipstream.normalColour",
    "slipstream.levelOneColour",
    "slipstream.levelTwoColour",
    "slipstream.levelThreeColour",
    "kart_global.normalGrip.surfaceGrip",
    "kart_global.normalGrip.accelMult",
    "kart_global.normalGrip.velocitySlideAmount",
    "kart_global.boostGrip.surfaceGrip",
    "kart_global.boostGrip.accelMult",
    "kart_global.boostGrip.velocitySlideAmount",
    "kart.damage.damage_per_state",
    "network.kicking.idle_time",
    "team_modifiers.debug.set",
    "team_modifiers.debug.modifier",
};

// Indexed by KartClassValue. A list shorter than KART_150_COUNT would still compile and leave null
// names at its end, so the size alone does not prove that the two agree.
static const char* const kClassFields[KART_150_COUNT] = {
    "maximumSpeedForwards",      "groundUpForceSpring_Damping", "groundUpForceSpring_Stiffness",
    "inAirTurnRate",             "inAirSidewaysForce",          "kartIdleRPMs",
    "altGear.gearChangeUpSpeed", "altGear.gearChangeDownSpeed", "altGear.gearChangeUpRPM",
    "altGear.gearChangeDownRPM",
};

// Indexed by KartModifierKind, where medium comes before short. The boost timings use the other
// order, short first, so an index from one enum must not be used with the other.
static const char* const kModifierNames[KART_MODIFIER_COUNT] = {
    "boost_medium", "boost_short", "boost_long", "boost_tiny", "boost_startline",
    "slipstream", "damage_minor", "damage_major", "rough_ground", "offroad_teammodifier",
    "powerup_hitreaction", "powerup_hitreaction_bubbled", "in_bubble", "wheelSpinStart", "hazard_slower",
};

// The position of a name here decides which member receives its handle, because bindModifier fills
// KartModifierValues in this order.
static const char* const kModifierFields[] = {"MaxSpeed", "Acceleration", "Turning"};
static const char* const kBoostFields[] = {"duration", "blendInDuration", "blendOutDuration", "fullThrottleDuration"};
// Copied by position into KartToKartResponse. No size check covers this pair, so a seventh field
// also needs the array, the count and the initialiser in bindOnce changed.
static const char* const kResponseFields[] = {"responseSpeed", "responseSpeedMax", "attackerResponseWeighting",
                                              "responseYaw", "responseYawMax", "attackerResponseYawWeighting"};

// The records are bound field by field into these structs, which hold only handles.
static_assert(sizeof(KartModifierValues) == sizeof(kModifierFields) / sizeof(kModifierFields[0]) * sizeof(GameValue*));
// This compares counts only: four names against four handles. Two swapped names would pass it and
// bind each other's values.
static_assert(sizeof(KartBoostTimings) == sizeof(kBoostFields) / sizeof(kBoostFields[0]) * sizeof(GameValue*));

// Binds one modifier record of the given collection, taking the record name from
// kModifierNames[kind]; the caller passes the slot of the same kind as out.
static void bindModifier(GameValueCollection& collection, KartModifierKind kind, KartModifierValues* out)
{
    // The array starts uninitialised, so the copy into out relies on kartBindRecord writing all
    // three entries.
    GameValue* values[3];
    kartBindRecord(collection, kModifierNames[kind], kModifierFields, 3, values);
    *out = KartModifierValues{values[0], values[1], values[2]};
}

// Takes the record name as an argument, unlike bindModifier, because the start line record has a
// name and collection of its own.
static void bindTimings(GameValueCollection& collection, const char* name, KartBoostTimings* out)
{
    GameValue* values[4];
    kartBindRecord(collection, name, kBoostFields, 4, values);
    *out = KartBoostTimings{values[0], values[1], values[2], values[3]};
}

// The first handlingName wins: while the generation stays the same, a call with another name
// returns early and keeps the record already bound. Only a new generation or an unbind lets a
// later name take effect.
void KartGlobalValues::bindOnce(const char* handlingName)
{
    // Read once, so that the value compared and the value stored are the same.
    const uint32_t generation = GameValueDatabase::generation();
    if (bound && boundGeneration == generation)
        return;
    unbind(); // handles of a database that has gone would dangle
    // Set after unbind, which resets both members; in the other order the set would look unbound
    // and each read would give 0.
    bound = true;
    boundGeneration = generation;
    GameValueCollection handling("kart.150cc", "handling");
    kartBindRecord(handling, handlingName, kClassFields, KART_150_COUNT, classValues);

    GameValueCollection modifierRecords("kart_modifiers", "modifier");
    // Covers kinds 0 to 12. The last two kinds are bound after the single keys, so a kind added
    // behind them needs a bind line of its own, while one inserted before
    // KART_MODIFIER_WHEEL_SPIN_START is picked up here.
    for (uint32_t kind = 0; kind < KART_MODIFIER_WHEEL_SPIN_START; ++kind)
        bindModifier(modifierRecords, KartModifierKind(kind), &modifiers[kind]);

    GameValueCollection responses("kart_collision.karttokart", "karttokart");
    GameValue* r[6];
    kartBindRecord(responses, "response", kResponseFields, 6, r);
    response = KartToKartResponse{r[0], r[1], r[2], r[3], r[4], r[5]};

    GameValueCollection timings("kart_boost", "timings");
    static const char* const timingNames[] = {"short", "medium", "long", "tiny"};
    // Kinds 0 to 3 index timingNames directly, so the names must follow KartBoostKind and there
    // must be as many as there are kinds before KART_BOOST_STARTLINE.
    for (uint32_t kind = 0; kind < KART_BOOST_STARTLINE; ++kind)
        bindTimings(timings, timingNames[kind], &boostTimings[kind]);
    // The start line timings are the record "boost" of a separate collection, which is why the
    // loop stops short of them.
    GameValueCollection startline("kart_boost.startline", "timings");
    bindTimings(startline, "boost", &boostTimings[KART_BOOST_STARTLINE]);

    kartBindKeys(kKeyNames, KG_COUNT, keys);

    bindModifier(modifierRecords, KART_MODIFIER_WHEEL_SPIN_START, &modifiers[KART_MODIFIER_WHEEL_SPIN_START]);
    bindModifier(modifierRecords, KART_MODIFIER_HAZARD_SLOWER, &modifiers[KART_MODIFIER_HAZARD_SLOWER]);
}

// Assigning a default object nulls each handle and clears bound and the generation together. The
// handles are plain pointers, so nothing is released here.
void KartGlobalValues::unbind()
{
    *this = KartGlobalValues();
}

// Handles taken from a database that has shut down since would read freed values.
bool KartGlobalValues::isCurrent() const
{
    // Testing bound matters as well: an empty set holds generation 0, which could not be told
    // apart from a bind made at generation 0.
    return bound && boundGeneration == GameValueDatabase::generation();
}

float KartGlobalValues::get(KartGlobalKey key) const
{
    // The range test comes first, so KG_COUNT or a larger value never indexes keys. getHandle and
    // the record accessors skip both tests, so their callers must pass a valid index and use the
    // handles only while the database lives.
    return key < KG_COUNT && isCurrent() ? kartValueFloat(keys[key]) : 0.0f;
}

float KartGlobalValues::graph(KartGlobalKey key, float x) const
{
    // x is passed on unchanged; keeping it within 0 to 1 is up to the caller.
    return key < KG_COUNT && isCurrent() ? kartValueGraph(keys[key], x) : 0.0f;
}

float KartGlobalValues::getClassValue(KartClassValue value) const
{
    // Reads the entry as a single number. For the gear change entries, which the enum marks as
    // lists, getClassHandle gives the handle itself.
    return value < KART_150_COUNT && isCurrent() ? kartValueFloat(classValues[value]) : 0.0f;
}

KartGlobalValues& kartGlobalValues()
{
    // Created empty on the first call, so reads give 0 until some kart has bound its handling.
    static KartGlobalValues values;
    return values;
}

const char* kartGlobalKeyName(KartGlobalKey key)
{
    // Needs no bind, as the names are constant. The result is never null for a key in range or
    // past the end.
    return key < KG_COUNT ? kKeyNames[key] : "";
}

} // namespace game
