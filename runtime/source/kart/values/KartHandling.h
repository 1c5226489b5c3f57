// The handling record a kart drives on: live handles to the values of the record of its class
// ("kart.50cc", "kart.100cc", "kart.150cc", records of type "handling") and handling name. The
// values are never copied, so an edit reaches the kart at its next read; a value the data lacks
// reads 0. Speeds are in world units per second, turn speeds in degrees per second.
#pragma once

namespace game {

class KartHandlingModifiers;
class Player;
struct GameValue;

class KartHandling {
public:
    // Binds the record of kart class classIndex (0 to 2) named handlingName; a player's handling
    // modifiers are taken when a player is given. A class outside 0 to 2 or a name without a
    // record leaves every value empty. The first call of the process also binds the shared kart
    // values (KartGlobalValues).
    void bind(const Player* player, int classIndex, const char* handlingName);

    // maximumSpeedForwards, scaled by the player's top-speed factor when there are modifiers.
    float getTopSpeed() const;
    float getDecelerationEngine() const;
    float getDecelerationSuper() const;
    float getDecelerationManual() const;
    float getGearShiftDelay() const;
    float getMaximumSpeedBackwards() const; // negative

    const KartHandlingModifiers* modifiers = nullptr; // the player's; not owned
    float steeringScale = 1.0f; // the steering wheel's share of the steering input
    GameValue* acceleration = nullptr;
    GameValue* accelerationGraph = nullptr;
    GameValue* decelerationManual = nullptr;
    GameValue* decelerationManualGraph = nullptr;
    GameValue* decelerationEngine = nullptr;
    GameValue* decelerationEngineGraph = nullptr;
    GameValue* decelerationSuper = nullptr;
    GameValue* gearShiftDelay = nullptr;
    GameValue* maximumSpeedForwards = nullptr;
    GameValue* maximumSpeedBackwards = nullptr;
    GameValue* verticalAcceleration = nullptr;
    GameValue* wheelTurnSpeed = nullptr;
    GameValue* turnSpeed = nullptr;
    GameValue* turnSpeedGraph = nullptr;
    GameValue* turnSpeedGraphBackwards = nullptr;
    GameValue* lateralDeceleration = nullptr;
    GameValue* lateralDecelerationNoGrip = nullptr;
    GameValue* skidTurnSpeedMultiplierNoGrip = nullptr;
    GameValue* turnRateMaxSpeedReduction = nullptr;
    GameValue* turnRateAccelerationReduction = nullptr;
    GameValue* kartMaxRPMs = nullptr;
};

// The collection name of a handling class ("kart.150cc"); null outside 0 to 2.
const char* kartHandlingCollectionName(int classIndex);

} // namespace game
