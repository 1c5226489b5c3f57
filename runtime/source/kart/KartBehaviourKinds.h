// The larger behaviour kinds in their least forms: the power-up holder, the fuel tank, the
// tutorial hints and the power-up warning. Each keeps the attach and
// reset shape its Part gives and grows into its own file pair with its Part.
#pragma once
#include "kart/KartBehaviour.h"
#include "kart/KartRacingLineBattery.h"

namespace game {

class KartPowerupHolder : public KartBehaviour {
public:
    void attach(Kart& owner) override { attachAndReset(owner); }

    uint8_t usePressed = 0;  // this frame's use input, from the kart's input
    uint8_t dropPressed = 0; // this frame's drop input
};

class KartFuelTank : public KartBehaviour {
public:
    void attach(Kart& owner) override { attachAndReset(owner); }
};

class KartTutorialHints : public KartBehaviour {
public:
    void start() {} // the hints begin at the race start; they come with the tutorial
};

class KartPowerupWarning : public KartBehaviour {};

} // namespace game
