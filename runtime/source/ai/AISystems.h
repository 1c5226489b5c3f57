// The computer drivers' systems. Each has its type record, takes its pools in initialise (14,
// recorded, when one is missing) and sets the flags the game module relies on; what more one does
// is said at its class.
#pragma once
#include "gameplay/base/GameSubsystem.h"

namespace w32 {
class ScriptInputBackend;
struct XInputGamepad;
} // namespace w32

namespace game {

class Kart;
struct KartControls;

class AIManagerSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AIManagerSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "AI_SYSTEM"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;
    qevo::QEerrno shutdown() override; // takes the line driver off slot 0's pad
    // The controls of a computer-driven kart this frame. Until the computer drivers come, the
    // line-following driver steers when `lineDriving` is set; otherwise every control reads 0 and
    // a kart handed to the AI coasts.
    void getKartControls(const Kart& kart, KartControls* out) const;
    // Whether an active AI driver drives the kart. Until the computer drivers come, one drives
    // every kart of a computer player on this machine.
    bool drivesKart(const Kart& kart) const;
    bool lineDriving = false;

private:
    // The pad state slot 0's kart reads back as the line driver's controls; a kart-less slot
    // reads a pad at rest.
    static void feedLinePad(void* self, uint32_t user, w32::XInputGamepad* pad);

    qevo::QeIAllocPool* taken[1] = {};
    // Set while slot 0's kart is line driven too (a command-line race with "-drivers line"),
    // through the program's own pad in input slot 0; the application's.
    w32::ScriptInputBackend* fedPads = nullptr;
};

// The pad state that the default pad map reads back as `controls`, through its bindings' dead
// zones: steering on the left stick, throttle and brake on the right and left triggers, forward
// and backward fire on the right and left shoulders, drop on B. The pad has no control for use.
w32::XInputGamepad kartPadFromControls(const KartControls& controls);

class AIWorldSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AIWorldSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "AI_SYSTEM"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

} // namespace game
