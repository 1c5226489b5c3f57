// Binding and reading a kart's handling record.
#include "kart/values/KartHandling.h"

#include "game_event_structure/Player.h"
#include "game_values/GameValueCollection.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/values/KartValueBinding.h"

namespace game {

// Connects a kart to the handling record of its class and reads numbers from it. bind turns the
// class index into a collection name, looks up the record's fields, stores a handle for each in
// its member and then triggers the shared bind in KartGlobalValues. The getters read through those
// handles on each call, and getTopSpeed alone also applies the player's modifiers.
static const char* const kClassCollections[] = {"kart.50cc", "kart.100cc", "kart.150cc"};

// Gives null instead of a default class, which lets bind tell a bad index apart and leave the
// handles empty.
const char* kartHandlingCollectionName(int classIndex)
{
    return classIndex >= 0 && classIndex < 3 ? kClassCollections[classIndex] : nullptr;
}

void KartHandling::bind(const Player* player, int classIndex, const char* handlingName)
{
    // A null player leaves the modifiers of an earlier bind in place. The pointer is borrowed, so
    // it must not be used after the player has gone.
    if (player != nullptr)
        modifiers = &player->getHandlingModifiers();
    // The binding order of the record's fields.
    GameValue** const slots[] = {
        &acceleration, &accelerationGraph, &decelerationEngineGraph, &decelerationEngine, &decelerationManualGraph,
        &decelerationManual, &decelerationSuper, &gearShiftDelay, &maximumSpeedForwards, &maximumSpeedBackwards,
        &verticalAcceleration, &wheelTurnSpeed, &turnSpeed, &turnSpeedGraph, &turnSpeedGraphBackwards,
        &lateralDeceleration, &lateralDecelerationNoGrip, &skidTurnSpeedMultiplierNoGrip, &kartMaxRPMs,
        &turnRateMaxSpeedReduction, &turnRateAccelerationReduction,
    };
    // Paired with slots by index: entry 8 is maximumSpeedForwards in both. The assertion below
    // catches a missing entry but not a swapped one.
    static const char* const fields[] = {
        "acceleration", "accelerationGraph", "decelerationEngineGraph", "decelerationEngine", "decelerationManualGraph",
        "decelerationManual", "decelerationSuper", "gearShiftDelay", "maximumSpeedForwards", "maximumSpeedBackwards",
        "verticalAcceleration", "wheelTurnSpeed", "turnSpeed", "turnSpeedGraph", "turnSpeedGraphBackwards",
        "lateralDeceleration", "lateralDecelerationNoGrip", "skidTurnSpeedMultiplierNoGrip", "kartMaxRPMs",
        "turnRateMaxSpeedReduction", "turnRateAccelerationReduction",
    };
    static_assert(sizeof(fields) / sizeof(fields[0]) == sizeof(slots) / sizeof(slots[0]));
    const uint32_t count = sizeof(fields) / sizeof(fields[0]);
    // Zeroed because the lookup is skipped for a bad class or a null name.
    GameValue* bound[count] = {};
    const char* collectionName = kartHandlingCollectionName(classIndex);
    if (collectionName != nullptr && handlingName != nullptr) {
        GameValueCollection collection(collectionName, "handling");
        kartBindRecord(collection, handlingName, fields, count, bound);
    }
    // Runs even when the lookup was skipped, so a rebind overwrites the handles of the previous
    // record with null instead of keeping them.
    for (uint32_t i = 0; i < count; ++i)
        *slots[i] = bound[i];
    // Called on every bind, whatever the class; bindOnce itself returns early when the current
    // database is already bound.
    kartGlobalValues().bindOnce(handlingName != nullptr ? handlingName : "");
}

float KartHandling::getTopSpeed() const
{
    const float top = kartValueFloat(maximumSpeedForwards);
    // Float stat 0 is the top speed factor: a stored 50 with a factor of 1.1 gives 55. Without
    // modifiers the stored value is returned as it is.
    return modifiers != nullptr ? top * modifiers->getFloatStat(0) : top;
}

float KartHandling::getDecelerationEngine() const
{
    return kartValueFloat(decelerationEngine);
}

float KartHandling::getDecelerationSuper() const
{
    return kartValueFloat(decelerationSuper);
}

float KartHandling::getDecelerationManual() const
{
    return kartValueFloat(decelerationManual);
}

float KartHandling::getGearShiftDelay() const
{
    return kartValueFloat(gearShiftDelay);
}

float KartHandling::getMaximumSpeedBackwards() const
{
    return kartValueFloat(maximumSpeedBackwards);
}

} // namespace game
