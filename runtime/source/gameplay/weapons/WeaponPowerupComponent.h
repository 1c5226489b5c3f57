// The base of every weapon a power-up launches. A weapon is a component of a world object made
// in advance for its pool; activating the object files the weapon in its pool's free list, a
// launch takes it, hands it the use request and starts it, and `kill` ends it so the pool can
// take it back. A weapon is live from `start` until `kill`; only live weapons have a clean-up
// entry. The weapon types override the launch, update, kill and collision operations. Update
// thread, apart from `isLive`, `isOwnedLocally` and `queueKill`, which the physics contact
// hooks call while the world steps.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "gameplay/powerups/PowerupUseRequest.h"

#include <cstdint>

namespace game {

class RaceSystemWeapons;

class WeaponPowerupComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "WeaponPUComp", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    WeaponPowerupComponent() = default;
    ~WeaponPowerupComponent() override;

    // Files the weapon in its pool's free list / takes it out of its pool (no system: nothing).
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override;

    // Copies the use into the weapon and, for a request of a pool, holds a reference to it
    // until the weapon is killed (or replaced, or destroyed).
    void setUseRequest(PowerupUseRequest& request);
    // Back to the state of a weapon never launched; the pool bookkeeping (kind, handle) stays.
    void resetState();
    // Makes the weapon live: a clean-up entry, then the type's launch.
    void start();
    // Ends a live weapon: the type's kill, the clean-up entry goes, it stops being live and
    // stops being a debug-camera focus. Nothing for a weapon that is not live.
    void kill();
    // Marks a live weapon to die when the contact outcomes are applied; from then on it counts
    // as not live for other contacts of the same step.
    void queueKill() { killQueued = 1; }
    bool isKillQueued() const { return killQueued != 0; }

    bool isLive() const { return active != 0 && killQueued == 0; }
    bool isActive() const { return active != 0; } // live, or dying this step
    // Launched from this machine: always so without a network session.
    bool isOwnedLocally() const;

    // Whether the network announcement of a launch needs no transform (the receiving machine
    // places the weapon itself).
    virtual bool spawnNeedsNoTransform() const { return true; }
    virtual void update(float timeStep) { (void)timeStep; }
    // Another weapon touched this one and the contact rules chose this one to report it.
    virtual void onCollisionWeapon(WeaponPowerupComponent& other) { (void)other; }
    // Let go of whatever it is attached to (a kart it carries, a bone), before a forced kill.
    virtual void detach() {}

    const qevo::QeVector4& getPosition() const { return position; }
    void setPosition(const qevo::QeVector4& p) { position = p; }
    const PowerupUseRequest& getUseRequest() const { return useRequest; }

    RaceSystemWeapons* system = nullptr; // the owning weapons system; set by the factory
    uint32_t kind = 0;           // pool index, 0 to 8
    uint32_t handle = 0;         // unique within the pool, given when it joins the pool
    uint32_t ownerPlayer = PowerupUseRequest::kNoPlayer; // player slot of the launch
    uint32_t ownerPeer = 0;      // network peer of the launch

protected:
    virtual void onLaunch() {}
    virtual void onKill() {}
    virtual void onReset() {}

private:
    void releaseUseRequest();

    PowerupUseRequest useRequest;
    PowerupUseRequest* heldRequest = nullptr; // retained while set
    qevo::QeVector4 position = {0.0f, 0.0f, 0.0f, 1.0f}; // world space
    uint8_t active = 0;
    uint8_t killQueued = 0;
};

} // namespace game
