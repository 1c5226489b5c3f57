// The homing projectile, the red bubble: launched from its user's kart it rolls along the track,
// looks for a kart ahead within reach and in sight, locks on and steers into it. Fired backwards
// by a kart with RedBubbleBackTracking it tracks back along the track. It ends on the kart it
// strikes (with PiercingRedBubble it passes through up to two first), on a wall struck head-on,
// or when it meets another weapon; it has no lifetime of its own. Update thread.
#pragma once
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "gameplay/weapons/projectiles/ProjectileEffects.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"
#include "gameplay/weapons/projectiles/ProjectileNetState.h"
#include "gameplay/weapons/projectiles/ProjectileSounds.h"
#include "gameplay/weapons/projectiles/ProjectileSplineSteering.h"
#include "gameplay/weapons/projectiles/ProjectileSteering.h"

namespace game {

class ProjectileWorld;
struct ProjectileContact;
struct RicochetTuning;
struct WeaponKindTuning;

class HomingProjectilePowerupComponent : public WeaponPowerupComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "HomingPUComp", parent "WeaponPUComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    enum TargetState : uint32_t { kSearching = 0, kLocked = 1 };

    static constexpr uint32_t kRedBubbleBackTrackingBit = 0x8;
    static constexpr uint32_t kPiercingRedBubbleBit = 0x800;
    static constexpr uint32_t kMaxPierced = 2;
    static constexpr float kRetargetDelay = 0.4f;  // s after launch before the speed follows a target
    static constexpr float kTargetRange = 50.0f;   // m
    static constexpr float kAheadDot = 0.05f;      // of the direction to a kart with the nose
    static constexpr float kSidePush = 700.0f;     // m/s^2 towards the desired direction
    static constexpr float kThrustPush = 500.0f;   // m/s^2 along the thrust direction
    static constexpr float kCornerSpeed = 45.0f;   // m/s cap at full corner slow-down
    static constexpr float kBurstAngle = 80.0f;    // degrees: a reflection nearer the wall normal bursts
    static constexpr uint32_t kMaxOverlaps = 24;
    static constexpr uint32_t kLockCue = 70;

    HomingProjectilePowerupComponent();

    bool spawnNeedsNoTransform() const override { return true; }
    void update(float timeStep) override;
    void onCollisionKart(Kart& kart) override;
    void onHit(Kart& victim, PowerupUseRequest* request, const qevo::QeVector4& direction, uint32_t value) override;
    void applyNetState(const network::NetMotionState& state) override;
    // A wall contact of the owning machine: bursts when struck head-on, else slides off.
    void onBodyContact(const ProjectileContact& contact);

    // The nearest kart of the use's targets within reach, ahead and in sight; null when none.
    Kart* findVisibleTarget() const;
    // The first target kart ahead along the track; the one nearest the start line when none is
    // ahead; null without targets.
    Kart* findTargetAhead() const;
    // A kart that may be hunted: not pierced, not protected, not resetting or finished.
    bool isHuntable(const Kart& kart) const;

    // A projectile this far below its launch point has left the track and falls for ever.
    static constexpr float kFallenDepth = 30.0f; // m

    ProjectileFlightState flight;
    qevo::QeVector4 launchPoint = {0.0f, 0.0f, 0.0f, 1.0f};
    ThrustSteering thrust;
    SplineSteering spline;
    TargetSteering targeting;
    qevo::QeVector4 targetPoint = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t targetState = kSearching;
    Kart* targetKart = nullptr;
    float speed = 0.0f;          // m/s the motion works with
    float retargetDelay = 0.0f;  // s
    uint8_t firedBackwards = 0;
    uint32_t pierceCount = 0;
    Kart* piercedKarts[kMaxPierced] = {};
    ProjectileSounds sounds;
    ProjectileEffects effects;
    ProjectileSendRate sendRate;
    ProjectileNetFollower netFollower;

protected:
    void onLaunch() override;
    void onKill() override;
    void onReset() override;

private:
    const RicochetTuning& tuning() const;
    const WeaponKindTuning& kindTuning() const;
    const ProjectileWorld* world() const;
    bool isPierced(const Kart& kart) const;
    bool mayHitKart(const Kart& kart) const;
    void placeAtLaunch(const Kart& user);
    void localUpdate(float dt);
    void updateTargeting(float dt);
    void motionStep(float dt);
    void findWallContact(const qevo::QeVector4& from);
    void scanOverlaps();
    void sendNetworkState(float dt);
};

} // namespace game
