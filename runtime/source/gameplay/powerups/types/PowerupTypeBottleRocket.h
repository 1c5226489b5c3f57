// The bottle rocket kind: a use puts the user's kart into its bottle pose, and the rocket
// (weapon pool 8) is launched only once the kart's own driver animation reports "BOTTLEON", the
// bottle in place. The kind holds its use request from the use until it launches or is cut
// short; either way the request is let go, also when the system destroys the object early.
// Update thread only.
#pragma once
#include "gameplay/powerups/PowerupType.h"

#include <cstdint>

namespace game {

class PowerupTypeBottleRocket : public PowerupType {
public:
    // The kart sound event of the bottle coming out.
    static constexpr uint32_t kBottleSound = 0xd6d86a62u;
    // The kart's wheels ride in this collision group while the bottle is out.
    static constexpr uint32_t kRidingWheelGroup = 7;

    PowerupTypeBottleRocket() : PowerupType(kPowerupBottleRocket, 1) {}
    ~PowerupTypeBottleRocket() override; // lets go of a request still held

    bool onUse(PowerupUseRequest& request) override;
    // Launches at the first poll after "BOTTLEON"; 1 once launched or cut short.
    int isDone(float dt) override;
    void onRelease() override { abort(); }
    void onRaceQuit() override { abort(); }
    void onRaceRestart() override { abort(); }
    void onRaceFinished() override { abort(); }

    bool isArmed() const { return armed != 0; }
    bool holdsRequest() const { return held != nullptr; }
    Kart* getUser() const { return user; }

private:
    void onBottleOn(const GameMessageHeader* record);
    void launch();
    // Stops waiting for the bottle; the next poll ends the object without a launch.
    void abort();
    void releaseRequest();

    Kart* user = nullptr;               // not owned
    PowerupUseRequest* held = nullptr;  // one reference while set
    MessageSubscription bottleOn;
    uint8_t armed = 0;
    uint8_t launched = 0;
    uint8_t done = 0;
};

} // namespace game
