// The smaller behaviour kinds that live beside the holder, the tank and the battery: the
// tutorial hints and the power-up warning. Each holds only the state the kart's frame and its
// callers read, behind the base's attach and reset.
#pragma once
#include "kart/component/KartBehaviour.h"
#include "kart/component/KartFuelTank.h"
#include "kart/component/KartPowerupHolder.h"
#include "kart/component/KartRacingLineBattery.h"

namespace game {

class KartTutorialHints : public KartBehaviour {
public:
    void start() {} // called at the race start; no hint is shown
    // A power-up use starts hiding the power-up hint: a shown hint jumps 3 below its value, to
    // -0.01 at most, and the wait before it may show again ends.
    void hidePowerupHint()
    {
        if (powerupHint > 0.0f)
            powerupHint = powerupHint - 3.0f < -0.01f ? powerupHint - 3.0f : -0.01f;
        powerupWait = 0.0f;
    }

    float powerupHint = 0.0f; // > 0 shown; below 0 fading out
    float powerupWait = 0.0f; // s before the hint may show again
};

class KartPowerupWarning : public KartBehaviour {};

} // namespace game
