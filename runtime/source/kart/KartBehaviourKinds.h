// The larger behaviour kinds: the power-up holder, the fuel tank, the tutorial hints and the
// power-up warning. Each has the attach and reset shape of a behaviour and little more.
#pragma once
#include "kart/KartBehaviour.h"
#include "kart/KartRacingLineBattery.h"

namespace game {

class KartPowerupHolder : public KartBehaviour {
public:
    void attach(Kart& owner) override { attachAndReset(owner); }

    enum State : uint32_t { kEmpty = 0, kRandomising = 1, kHolding = 2 };

    bool isEmpty() const { return state == kEmpty; }
    // The held power-up taken away: the holder is empty again.
    void takeHeld()
    {
        state = kEmpty;
        heldKind = 0;
        usesLeft = maxUses = 0;
    }

    uint8_t usePressed = 0;  // this frame's use input, from the kart's input
    uint8_t dropPressed = 0; // this frame's drop input
    uint32_t state = kEmpty;
    uint32_t heldKind = 0; // power-up kind 0-17 while holding
    uint32_t usesLeft = 0;
    uint32_t maxUses = 0;  // the held kind's full count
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
