// Refreshing and reading the kart module's value groups.
#include "kart/values/KartTuningValues.h"

#include "game_values/GameValueCollection.h"
#include "kart/values/KartValueBinding.h"

namespace game {

// Holds handles to the kart module's tuning values, split into groups that can be refreshed
// separately. Each group is a contiguous run of this table, so one refresh binds a range of names
// into the same range of handles; the racing line group also binds one record per charge level.
// The getters check the index and then read through the handle, with 0, false or an empty state
// for an index out of range. The order here has to follow KartTuningKey, since names and handles
// are matched by position.
static const char* const kKeyNames[KT_COUNT] = {
    "racingline.debug.enablevfxtesting",
    "racingline.debug.dynamoAnimSpeed",
    "racingline.debug.dynamoColour",
    "racingline.debug.alwaysOnRacingLine",
    "racingline.global.maxReleaseAcceleratorTimer",
    "racingline.global.maxPressBrakeTimer",
    "racingline.global.maxLeaveTrackTimer",
    "racingline.global.maxTooSlowTimer",
    "racingline.global.minSpeedPercentage",
    "racingline.global.maxBoostingStateTimer",
    "racingline.global.maxTriggerTimer",
    "racingline.global.fadeOutPercent",
    "racingline.global.batteryGlowTime",
    "racingline.global.batteryGlowPower",
    "racingline.global.batteryMaxScale",
    "racingline.global.batteryScaleLen",
    "racingline.global.minDynamoAnimSpeed",
    "racingline.global.maxDynamoAnimSpeed",
    "kart.progress.ignoreLapPercentTest",
    "kart.progress.useDebugReset",
    "kart.progress.resetWidthOffset",
    "kart.progress.resetHeightOffset",
    "kart.progress.resetFadeOutTime",
    "kart.progress.resetGhostedTime",
    "kart.progress.resetFadeInTime",
    "kart.progress.resetInvincibilityTime",
    "fuel.start_fuel",
    "fuel.fuel_tank_capacity",
    "fuel.speed_modifiers",
    "fuel.speed_modifier_multiplier",
    "fuel.speed_on_empty.class_50",
    "fuel.speed_on_empty.class_100",
    "fuel.speed_on_empty.class_150",
    "fuel.fuel_burn_rate",
    "fuel.fuel_burn_rate_multiplier.class_50",
    "fuel.fuel_burn_rate_multiplier.class_100",
    "fuel.fuel_burn_rate_multiplier.class_150",
    "fuel.burn_rate_fuel_amount",
    "fuel.kart_damage_drop_amount",
    "fuel.pickup_vfx_length",
    "fuel.turn_speed_modifiers.turn_speed_modifier",
    "fuel.turn_speed_modifiers.turn_speed_multiplier",
    "fuel.turn_speed_modifiers.wheel_turn_speed_modifier",
    "fuel.turn_speed_modifiers.wheel_turn_speed_multiplier",
    "fuel.turn_speed_modifiers.turn_speed_on_empty.class_50",
    "fuel.turn_speed_modifiers.turn_speed_on_empty.class_100",
    "fuel.turn_speed_modifiers.turn_speed_on_empty.class_150",
    "fuel.turn_speed_modifiers.wheel_turn_speed_on_empty.class_50",
    "fuel.turn_speed_modifiers.wheel_turn_speed_on_empty.class_100",
    "fuel.turn_speed_modifiers.wheel_turn_speed_on_empty.class_150",
    "pickups.team_pickup.drop_distance_backwards",
    "pickups.team_pickup.drop_distance_forwards",
    "pickups.team_pickup.height_offset",
    "pickups.powerup.minimumCycleTime",
    "pickups.powerup.maximumCycleTime",
    "pickups.powerup.useCooldownTime",
    "kart.powerupWarning.halfAngle",
    "kart.powerupWarning.minimumDetectRadius",
    "kart.powerupWarning.maximumDetectRadius",
    "kart.powerupWarning.forwardAdjust",
    "kart.powerupWarning.debugOn",
    "kart.powerupWarning.angleBias",
    "kart.powerupWarning.distanceBias",
};

static const char* const kStateNames[KartTuningValues::kChargeLevels] = {"noBoost", "shortBoost", "mediumBoost",
                                                                        "longBoost"};
// The order is that of the members of KartRacingLineState, which refreshRacingLine fills by
// position. The assertion below checks the count, not the order.
static const char* const kStateFields[] = {"colour", "graph", "maxTime", "turnSpeedMult", "aiCheatUpshiftTime",
                                           "chamberPercent"};
static_assert(sizeof(KartRacingLineState) == sizeof(kStateFields) / sizeof(kStateFields[0]) * sizeof(GameValue*));

// Binds the half-open range from first up to but not including end. Both arrays are offset by
// first, so a range of 18 to 26 binds eight names into slots 18 to 25 and leaves the other groups
// alone.
void KartTuningValues::refreshKeys(KartTuningKey first, KartTuningKey end)
{
    kartBindKeys(kKeyNames + first, end - first, keys + first);
}

void KartTuningValues::refreshRacingLine()
{
    // The end of a group is the first key of the next, so a key inserted at the end of a group is
    // covered without a change here.
    refreshKeys(kKartRacingLineFirst, kKartProgressFirst);
    GameValueCollection collection("racingline.state", "racingline_boost_state");
    // level indexes both the state names and the stored states, so 0 is "noBoost" and 3 is
    // "longBoost".
    for (uint32_t level = 0; level < kChargeLevels; ++level) {
        GameValue* v[6];
        kartBindRecord(collection, kStateNames[level], kStateFields, 6, v);
        states[level] = KartRacingLineState{v[0], v[1], v[2], v[3], v[4], v[5]};
    }
}

void KartTuningValues::refreshTrackProgress()
{
    refreshKeys(kKartProgressFirst, kKartFuelFirst);
}

void KartTuningValues::refreshFuel()
{
    refreshKeys(kKartFuelFirst, kKartPickupFirst);
}

void KartTuningValues::refreshPickups()
{
    refreshKeys(kKartPickupFirst, kKartWarningFirst);
}

void KartTuningValues::refreshPowerupWarning()
{
    // The last group ends at KT_COUNT. A group added behind it would need its own first key as the
    // end here, or this refresh would bind it too.
    refreshKeys(kKartWarningFirst, KT_COUNT);
}

// Drops all groups at once; each one then needs its own refresh before it can be read again.
void KartTuningValues::clear()
{
    *this = KartTuningValues();
}

float KartTuningValues::get(KartTuningKey key) const
{
    // Only the index is checked, not the database generation as in KartGlobalValues, so the groups
    // have to be refreshed or cleared when the database is replaced.
    return key < KT_COUNT ? kartValueFloat(keys[key]) : 0.0f;
}

bool KartTuningValues::getFlag(KartTuningKey key) const
{
    return key < KT_COUNT && kartValueFlag(keys[key]);
}

float KartTuningValues::graph(KartTuningKey key, float x) const
{
    return key < KT_COUNT ? kartValueGraph(keys[key], x) : 0.0f;
}

// key must be the class_50 entry of a trio whose class_100 and class_150 entries follow directly.
float KartTuningValues::getForClass(KartTuningKey key, int kartClass) const
{
    if (kartClass < 0 || kartClass > 2)
        return 0.0f;
    // "fuel.speed_on_empty.class_50" is entry 30, so class 2 reads entry 32, its class_150 value.
    // Starting from the class_100 entry would reach 33, an unrelated key.
    return get(KartTuningKey(key + kartClass));
}

const KartRacingLineState& KartTuningValues::getRacingLineState(uint32_t level) const
{
    // Static because a reference to it is returned; its handles are all null.
    static const KartRacingLineState none = {};
    return level < kChargeLevels ? states[level] : none;
}

KartTuningValues& kartTuningValues()
{
    static KartTuningValues values;
    return values;
}

const char* kartTuningKeyName(KartTuningKey key)
{
    return key < KT_COUNT ? kKeyNames[key] : "";
}

} // namespace game
