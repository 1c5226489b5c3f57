// A kart: its handling record and the speed readers built on it. A kart driven on this machine
// reads its motion state; any other kart reads the replicated body velocity and the reversing
// byte of its control state.
#pragma once
#include "kart/KartHandling.h"
#include "kart/KartLocomotion.h"
#include "kart/KartPhysics.h"

#include <cstdint>

namespace game {

class Player;

class Kart {
public:
    // Binds the handling record of the race's kart class named by the kart-info entry of
    // kartInfoIndex ("" without one), or "AI" when useAiRecord is set.
    void bindHandlingFromDatabase(bool useAiRecord);

    float getTopSpeedFactor() const { return handling.getTopSpeed(); }
    float getBoostedTopSpeed() const; // the top speed under a medium boost
    float getSpeed() const;           // signed forward speed
    // |speed| / top speed: clamped to [0, 1] when driven here, unclamped otherwise. 0 when the top
    // speed is 0.
    float getSpeedFraction() const;
    // The same against the reverse limit while reversing.
    float getDirectionalSpeedFraction() const;
    // speed / top speed clamped to [0, 1] when driven here (0 while reversing), else unclamped.
    float getForwardSpeedFraction() const;
    bool isReversing() const { return controlState[3] != 0; }

    KartHandling handling;
    Player* player = nullptr; // the driving player; not owned
    int kartInfoIndex = 0;
    bool locallyDriven = false;
    uint8_t controlState[4] = {}; // byte 3: reversing
    KartLocomotion locomotion;
    KartPhysics physics;
};

} // namespace game
