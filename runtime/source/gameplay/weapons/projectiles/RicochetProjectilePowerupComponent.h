// The ricochet projectile, the blue bubble: launched straight ahead (or backwards) from its
// user's kart, it drives along the track surface at a fixed speed, bounces off walls and ends on
// the first kart it touches or when it meets another weapon. Spread shots (fire directions 4 to
// 8) fan two or three bubbles out from the kart; they ignore each other until their immunity
// runs out. It has no lifetime or bounce limit of its own. Update thread.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "gameplay/weapons/projectiles/ProjectileEffects.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"
#include "gameplay/weapons/projectiles/ProjectileNetState.h"
#include "gameplay/weapons/projectiles/ProjectileSounds.h"

namespace game {

class ProjectileWorld;
struct RicochetTuning;

class RicochetProjectilePowerupComponent : public WeaponPowerupComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RicochetProjectile", parent "WeaponPowerup"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    // A bounce at or beyond this angle between the outgoing direction and the wall normal grazes.
    static constexpr float kGrazingAngle = 80.0f; // degrees
    // Outgoing against incoming below this dot product deflects at random (head-on hits).
    static constexpr float kHeadOnDot = -0.5f;
    static constexpr uint32_t kRandomSeed = 0x12345678u;
    static constexpr float kLaunchSpeedFactor = 1.1f; // of the user kart's top speed
    static constexpr uint32_t kMaxOverlaps = 24;

    RicochetProjectilePowerupComponent();

    bool spawnNeedsNoTransform() const override { return true; }
    bool isVisibleToOverlaps() const override { return taggedQueryable != 0; }
    void update(float timeStep) override;
    void onCollisionKart(Kart& kart) override;
    void onHit(Kart& victim, PowerupUseRequest* request, const qevo::QeVector4& direction, uint32_t value) override;
    // The probe display, then (group "projectile") the spheres, axes and last bounce; whether
    // the projectile's own picture was recorded.
    bool drawDebug() const;
    // Kept for the next update of a projectile another machine owns.
    void applyNetState(const network::NetMotionState& state) override;
    // The wall bounce, or a landing on driveable ground; the owning machine only.
    void onBodyContact(const ProjectileContact& contact);
    // Places the projectile; while active it also drives along the new forward axis at speed.
    void setTransform(const qevo::QeMatrix4& matrix);
    // Whether a kart may be hit now (ghosted, invincible and, in the start cool-down, the user's
    // own kart may not).
    bool mayHitKart(const Kart& kart) const;

    ProjectileFlightState flight;
    float speed = 0.0f;       // m/s along the track
    float immuneTime = 0.0f;  // s left of the immunity against ricochets of the same shot
    uint8_t firedBackwards = 0;
    uint8_t taggedQueryable = 1;
    uint32_t bounceCount = 0; // wall bounces and the final kart contact since launch
    float travelDistance = 0.0f; // m: launch point, bounce points, the kart hit
    qevo::QeVector4 launchPoint = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 lastBouncePoint = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 wallNormal = {0.0f, 0.0f, 0.0f, 0.0f};
    qevo::QeVector4 incomingDirection = {0.0f, 0.0f, 0.0f, 0.0f};
    qevo::QeVector4 bounceDirection = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t trueBounces = 0; // bounces that cost speed (the others grazed)
    qevo::QeRandom random;
    ProjectileSounds sounds;
    ProjectileEffects effects;
    ProjectileSendRate sendRate;     // the owner's sends
    ProjectileNetFollower netFollower; // another machine's states

protected:
    void onLaunch() override;
    void onKill() override;
    void onReset() override;

private:
    const RicochetTuning& tuning() const;
    const ProjectileWorld* world() const;
    float launchSpeed(const Kart& user) const;
    void placeSingleBubble(const Kart& user);
    void placeSpreadBubble(const Kart& user);
    void localUpdate(float dt);
    void sendNetworkState(float dt);
    void followNetworkState();
    void motionStep(float dt);
    void findWallContact(const qevo::QeVector4& from);
    void scanOverlaps();
    void applyTrueBounceSpeed();
    void deflectHeadOn();
    void keepBounceLevel();
    void setOrientationFromFrame(const qevo::QeVector4& side, const qevo::QeVector4& up, const qevo::QeVector4& forward);
};

} // namespace game
