// The energy projectile, the purple bubble: it leaves its user's kart and flies on over the
// ground ahead (with PurpleBubbleTracking it follows the track from behind the kart), warns the
// karts its burst would reach, and bursts into a shockwave when it touches a kart or a wall
// head-on, or when its user asks ("USEWHILESTUCK"). With TripleExplodingBubble it bursts three
// times before it ends. Update thread.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "gameplay/weapons/projectiles/ProjectileEffects.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"
#include "gameplay/weapons/projectiles/ProjectileNetState.h"
#include "gameplay/weapons/projectiles/ProjectileSplineSteering.h"
#include "gameplay/weapons/projectiles/ProjectileSteering.h"

namespace game {

class ProjectileWorld;
class ShockwavePowerupComponent;
struct ProjectileContact;
struct RicochetTuning;
struct WeaponKindTuning;

class EnergyProjectilePowerupComponent : public WeaponPowerupComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "EnergyPUComp", parent "WeaponPUComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    static constexpr uint32_t kTrackingBit = 0x10;       // PurpleBubbleTracking
    static constexpr uint32_t kMultiBurstBit = 0x2000;   // TripleExplodingBubble
    static constexpr uint32_t kMaxNearKarts = 11;
    static constexpr uint32_t kMultiBursts = 3;
    static constexpr float kLaunchSpeedFactor = 1.1f;    // of the user kart's top speed
    static constexpr float kFadeTime = 1.0f;             // s
    static constexpr float kAxisPush = 700.0f;           // m/s^2 along the travel axis
    static constexpr float kTrackPush = 500.0f;          // m/s^2 towards the track
    static constexpr float kCornerSpeed = 45.0f;         // m/s cap at full corner slow-down
    static constexpr float kBurstAngle = 80.0f;          // degrees: a reflection nearer the wall normal bursts
    static constexpr uint32_t kMaxOverlaps = 24;

    // Game-audio cues of the warnings and the launch.
    enum EnergyCue : uint32_t {
        kCueKartWarned = 75,
        kCueBurstAsked = 76,
        kCueLaunch = 77,
        kCueFirstWarned = 79,
        kCueLastWarnedGone = 80,
    };
    static constexpr uint32_t kCueArgument = 2;

    // The driver's firing pose on the user kart.
    enum FiringPose : uint32_t {
        kPoseFiring = 2,    // a bubble of the kart flies (and, with the pose off, none does)
        kPoseLastBurst = 18, // its last burst went off
    };

    EnergyProjectilePowerupComponent();
    ~EnergyProjectilePowerupComponent() override;

    bool spawnNeedsNoTransform() const override { return true; }
    void update(float timeStep) override;
    void onCollisionKart(Kart& kart) override;
    void onHit(Kart& victim, PowerupUseRequest* request, const qevo::QeVector4& direction, uint32_t value) override;
    void applyNetState(const network::NetMotionState& state) override;
    // A wall contact of the owning machine: bursts when struck head-on, else slides off.
    void onBodyContact(const ProjectileContact& contact);
    // Launches the shockwave of this use where the projectile is, and flies on while bursts are
    // left; `sendVelocity` gives the wave the projectile's velocity. The wave, or null.
    ShockwavePowerupComponent* burst(bool sendVelocity);
    // The warnings to the karts the burst would reach, and the user's cues.
    void warnNearKarts();
    bool isNear(const Kart& kart) const;

    // A projectile this far below its launch point has left the track and falls for ever.
    static constexpr float kFallenDepth = 30.0f; // m

    ProjectileFlightState flight;
    qevo::QeVector4 launchPoint = {0.0f, 0.0f, 0.0f, 1.0f};
    ThrustSteering thrust;
    SplineSteering spline;
    uint8_t trackingMode = 0;
    uint8_t firedFromStuck = 0;
    float speed = 0.0f;        // m/s
    float flightTime = 0.0f;   // s
    float fade = 0.0f;         // 0 to 1 over the first second
    uint32_t burstsMade = 0;
    uint32_t burstsLeft = 0;   // the uses the user's holder shows
    Kart* nearKarts[kMaxNearKarts] = {};
    uint32_t nearCount = 0;
    qevo::QeVector4 skyPoint = {0.0f, 0.0f, 0.0f, 1.0f};
    ProjectileSendRate sendRate;
    ProjectileNetFollower netFollower;
    MessageSubscription stuckSubscription;
    ProjectileEffects effects; // no burst of its own: its shockwave shows it
    Kart* markedUser = nullptr; // the user whose firing pose and flags this bubble set; not owned

protected:
    void onLaunch() override;
    void onKill() override;
    void onReset() override;

private:
    const RicochetTuning& tuning() const;
    const WeaponKindTuning& kindTuning() const;
    const ProjectileWorld* world() const;
    void onUseWhileStuck(const GameMessageHeader* record);
    void leaveStuckMessages();
    void playUserCue(uint32_t cue) const;
    void placeAtLaunch(const Kart& user);
    void localUpdate(float dt);
    void motionStep(float dt);
    void findWallContact(const qevo::QeVector4& from);
    void scanOverlaps();
    void forgetNearKarts();
    void markUserFiring(Kart& user);
    void clearUserMarks();
    void sendNetworkState(float dt);
};

} // namespace game
