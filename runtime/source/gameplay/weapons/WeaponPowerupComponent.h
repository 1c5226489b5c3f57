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
#include "kart/physics/IParentTransformListener.h"

#include <cstdint>

namespace network {
struct NetMotionState;
}

namespace game {

class DistanceEffectComponent;
class Kart;
class MoverTransformBroadcaster;
class ProjectileWorld;
class RaceSystemWeapons;

// What a weapon reports when it reaches a kart, filled by the kind's onHit and raised as the
// kart event "WEAPONHIT".
struct WeaponHitReport {
    uint32_t kind = 18;        // power-up kind of the use (18: none)
    Kart* attacker = nullptr;  // the use's user
    Kart* victim = nullptr;
    uint8_t firedBackwards = 0;
    uint32_t hitCount = 0;     // the use's hits, this one included
    uint32_t bounceCount = 0;  // bounces before the hit, the kart contact included
    float travelDistance = 0.0f; // m, straight segments from the launch point
    float awardTime = 0.0f;    // s, when the power-up was awarded
};

// Moves a world object (a weapon's own, or a model object it spawned) to `transform`, rows side,
// up, forward and position, so its model draws there; nothing for null or another component.
void placeWeaponObject(qevo::QeGameComponent* object, const qevo::QeMatrix4& transform);
// Where a weapon's objects wait while the weapon is out of play: far from any track.
qevo::QeMatrix4 weaponParkingTransform();

class WeaponPowerupComponent : public qevo::QeGameComponent, public IParentTransformListener {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "WeaponPUComp", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // The parent-transform listener part for its record.
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override;

    static constexpr float kGroundAttachReach = 2.0f; // m down the weapon's up axis

    WeaponPowerupComponent() = default;
    ~WeaponPowerupComponent() override;

    // Finds the object's distance effect (none is fine) and files the weapon in its pool's free
    // list / takes it out of its pool (no system: nothing).
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override;

    // Copies the use into the weapon and, for a request of a pool, holds a reference to it
    // until the weapon is killed (or replaced, or destroyed).
    void setUseRequest(PowerupUseRequest& request);
    // Back to the state of a weapon never launched; the pool bookkeeping (kind, handle) stays.
    void resetState();
    // Makes the weapon live: age 0, a clean-up entry, then the type's launch.
    void start();
    // Ends a live weapon: its network slot is released (message 23 while it holds one), the
    // type's kill, the clean-up entry goes, it stops being live and a debug-camera focus.
    // Nothing for a weapon that is not live, so a weapon ended twice in a frame sends one 23.
    void kill();
    // The pool takes a finished weapon back: age 0, slot released, the type's reset, the use
    // request let go. The request's last reference therefore outlives the whole flight.
    void returnToPool();
    // A weapon launched here: this machine's peer and the next serial; offline no slot is held.
    void assignSlotHandle();
    // A weapon the owner's message spawned: its owner and serial.
    void setSlotHandle(uint32_t peer, uint32_t serialNumber);
    // Forgets the slot without sending anything (the owner released it, message 23 arrived).
    void resetSlotHandle() { slotHeld = 0; serial = 0; }
    bool holdsSlot() const { return slotHeld != 0; }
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
    // Whether other weapons' overlap scans see this one (a spread ricochet hides for a while).
    virtual bool isVisibleToOverlaps() const { return true; }
    // Whether a pool that runs dry may kill this one to make room (not while it carries a kart).
    virtual bool mayBeEvicted() const { return true; }
    // Reports a meeting of this weapon and `other` (message 28, "ATTACKDEFENDED"); kills neither.
    // The first of the pair is this weapon when it is strictly older and `other` is not of
    // pool 8; a safety car as `other`, or a second weapon without a user, reports nothing.
    virtual void onCollisionWeapon(WeaponPowerupComponent& other);
    // Which of this weapon and `other` a meeting names first; null when nothing is reported.
    const WeaponPowerupComponent* firstOfMeeting(const WeaponPowerupComponent& other) const;
    // The weapon touched a kart; the kind decides whether it counts (then calls reportHit).
    virtual void onCollisionKart(Kart& kart) { (void)kart; }
    // A hit confirmed on every machine: the kind counts it on the request, raises "WEAPONHIT"
    // and plays its effects. `value` travels in the record's last word.
    virtual void onHit(Kart& victim, PowerupUseRequest* request, const qevo::QeVector4& direction, uint32_t value)
    {
        (void)victim, (void)request, (void)direction, (void)value;
    }
    // Let go of whatever it is attached to (a kart it carries, a bone), before a forced kill.
    virtual void detach() {}
    // A state its owning machine sent (messages 24 to 26); kinds that move by themselves ignore it.
    virtual void applyNetState(const network::NetMotionState& state) { (void)state; }

    // Riding moving track objects, while attachToGround is set: the pool asks before each
    // update what carries the weapon (a mover or lily pad within kGroundAttachReach below it)
    // and listens to that carrier's moves; none under it (or no world) leaves the old one.
    void updateGroundAttachment(const ProjectileWorld* world);
    // The carrier moved: parentDelta takes its translation change, parentMoved is set.
    void onParentTransformChanged(const qevo::QeMatrix4& previous, const qevo::QeMatrix4& current) override;
    // Stops listening to the ridden object; nothing when none.
    void leaveGroundParent();
    // After each update (the pool's): the delta of the frame is spent.
    void clearParentDelta();
    // The carrier's move since the last update, taken once: the translation to add, or zero.
    qevo::QeVector4 takeParentMove();
    const MoverTransformBroadcaster* getGroundParent() const { return groundParent; }

    // The pool's frame step of an active weapon, before the kind's update: the age grows by
    // `timeStep` and the distance effect, when the object has one, feeds its model.
    void advance(float timeStep);
    DistanceEffectComponent* getDistanceEffect() const { return distanceEffect; }

    const qevo::QeVector4& getPosition() const { return position; }
    void setPosition(const qevo::QeVector4& p) { position = p; }
    const PowerupUseRequest& getUseRequest() const { return useRequest; }
    // The counted request held while launched; null for a stack request or none.
    PowerupUseRequest* getHeldRequest() const { return heldRequest; }
    // The deciding machine's road of a hit: message 27 through the system, which offline comes
    // straight back to onHit with the victim's state bits.
    void reportHit(Kart& victim, const qevo::QeVector4& impact);
    // Raises "WEAPONHIT" on the victim's message bus.
    static void sendWeaponHit(const WeaponHitReport& report);
    // A hit's report from the use that made it (the weapon's own use when none), the hit counted
    // on that use; the kind adds what only it knows.
    WeaponHitReport hitReport(Kart& victim, PowerupUseRequest* request) const;

    RaceSystemWeapons* system = nullptr; // the owning weapons system; set by the factory
    uint32_t kind = 0;           // pool index, 0 to 8
    uint32_t handle = 0;         // unique within the pool, given when it joins the pool
    uint32_t ownerPlayer = PowerupUseRequest::kNoPlayer; // player slot of the launch
    uint32_t ownerPeer = 0;      // network peer of the launch
    uint32_t serial = 0;         // 0 to 65534; with ownerPeer it names the weapon across machines
    float age = 0.0f;            // s since start; the pool adds each frame while active
    float ownerGraceTime = 0.0f; // s during which the weapon ignores its own user's kart
    uint8_t attachToGround = 0;  // rides what moves under it; cleared when it ends
    uint8_t parentMoved = 0;     // the ridden object moved since the weapon last took the move
    // Identity rotation with the translation the ridden object moved by this frame.
    qevo::QeMatrix4 parentDelta = {{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                                    {0.0f, 0.0f, 0.0f, 1.0f}}};

protected:
    // The up axis of the weapon's frame, down which it looks for a carrier.
    virtual qevo::QeVector4 attachmentUp() const { return qevo::QeVector4{0.0f, 1.0f, 0.0f, 0.0f}; }
    virtual void onLaunch() {}
    virtual void onKill() {}
    virtual void onReset() {}

private:
    void releaseUseRequest();
    void releaseSlot(); // message 23 while a slot is held, then none
    void endRiding();   // leaves the ridden object, attachToGround and the move cleared

    PowerupUseRequest useRequest;
    PowerupUseRequest* heldRequest = nullptr; // retained while set
    MoverTransformBroadcaster* groundParent = nullptr; // not owned; the ridden object's, null: none
    DistanceEffectComponent* distanceEffect = nullptr; // a sibling in the object's tree, found at activation
    qevo::QeVector4 position = {0.0f, 0.0f, 0.0f, 1.0f}; // world space
    uint8_t active = 0;
    uint8_t killQueued = 0;
    uint8_t slotHeld = 0; // a network slot (ownerPeer, serial) is held
};

} // namespace game
