// The shockwave: a sphere of force that pushes karts away, once each. The Bounce power-up
// launches it around its user's kart and it rides with that kart; a bursting energy projectile
// launches one where it burst, which stands still until it is given a velocity (network message
// 39) and then slides along the ground. Its user and the user's team-mates are never pushed; on
// the owning machine it destroys the ricochet projectiles it overlaps. It lives for the
// duration its values give. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/weapons/WeaponKindTuning.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"

namespace game {

class ProjectileWorld;

class ShockwavePowerupComponent : public WeaponPowerupComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "ShockwavePUComp", parent "WeaponPUComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    static constexpr float kSphereRadiusPerMaxLow = 4.0f;
    static constexpr float kFrontHalfAngle = 0.7853982f; // radians: karts this near ahead go sideways
    static constexpr float kGroundProbe = 5.0f;          // m below a sliding wave
    static constexpr float kGroundClearance = 0.3f;      // m above the ground it slides on
    static constexpr uint32_t kMaxVictims = 12;
    static constexpr uint32_t kMaxOverlaps = 32;
    static constexpr uint32_t kLowForceIndex = 2;

    struct Victim {
        Kart* kart = nullptr;
        qevo::QeVector4 direction = {0.0f, 0.0f, 0.0f, 0.0f};
        uint32_t valueIndex = kLowForceIndex;
        uint8_t applied = 0;
    };

    ShockwavePowerupComponent();

    bool spawnNeedsNoTransform() const override { return userKart != nullptr; }
    void update(float timeStep) override;
    void onCollisionKart(Kart& kart) override;
    void onHit(Kart& victim, PowerupUseRequest* request, const qevo::QeVector4& direction, uint32_t value) override;

    // Centres the wave on a projectile that burst: it stays there instead of riding with the kart.
    void standAt(const qevo::QeMatrix4& transform);
    // The launch vector of message 39: the wave slides along it (a second one replaces it). A
    // vector that is not finite is refused.
    bool setVelocity(const qevo::QeVector4& v);
    // Radius of the sphere that finds karts: 4 x maxlow.
    float getSphereRadius() const { return kSphereRadiusPerMaxLow * values.maxLow; }
    bool isVictim(const Kart& kart) const;

    ShockwaveValues values;
    qevo::QeMatrix4 frame;  // rows side, up, forward, centre
    float time = 0.0f;      // s since launch
    uint8_t sourceIsProjectile = 0;
    uint8_t velocitySet = 0;
    qevo::QeVector4 velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    Kart* userKart = nullptr;
    Victim victims[kMaxVictims];
    uint32_t victimCount = 0;
    float ringAmount = 0.0f; // the radius curve's value now
    qevo::QeVector4 colour = {0.0f, 0.0f, 0.0f, 1.0f};

protected:
    void onLaunch() override;
    void onKill() override;
    void onReset() override;

private:
    const ShockwaveTuning& tuning() const;
    const ProjectileWorld* world() const;
    void followUser();
    void move(float dt);
    void updateLook();
    void pushStep();
    void applyPushes();
};

} // namespace game
