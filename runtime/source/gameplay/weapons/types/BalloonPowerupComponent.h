// One balloon of a balloon group: the group hangs behind its user's kart for a moment, is then
// released and spreads out over a short time towards random points of a disc around where it
// was, and stays floating on the track as a trap. A kart that drives into a balloon is hit and
// its screen splattered (a kart with a DRS boost running pops it unharmed); projectiles that
// touch a balloon burst every balloon around them and end; heavier weapons end the balloon.
// Balloons ignore balloons and rain clouds. Update thread.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"

namespace game {

class ProjectileWorld;
struct BalloonTuning;

class BalloonPowerupComponent : public WeaponPowerupComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "Balloon", parent "WeaponPUComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    static constexpr uint32_t kMaxOverlaps = 24;
    static constexpr float kAttachedScanDelay = 0.3f; // s attached before it can touch anything
    static constexpr float kImmunityBeyondAttach = 0.5f; // s added to the attach time for its user

    BalloonPowerupComponent();

    bool spawnNeedsNoTransform() const override { return true; }
    void update(float timeStep) override;
    void onCollisionKart(Kart& kart) override;
    void onHit(Kart& victim, PowerupUseRequest* request, const qevo::QeVector4& direction, uint32_t value) override;

    // The owner's launch state: `attachedNow` hangs the balloon behind its user, else it spreads
    // from `origin` to a random point of the group's disc about `direction`. Applied here at
    // once (the owner is the only machine offline).
    void sendLaunchState(const qevo::QeVector4& origin, const qevo::QeVector4& direction, bool first, bool attachedNow);
    // A launch state: from `origin` with up along `direction`; spreads to `spreadTarget` unless
    // `attachedNow`. The first balloon of a group plays the launch sound.
    void applyRemoteLaunch(const qevo::QeVector4& origin, const qevo::QeVector4& direction, bool first,
                           const qevo::QeVector4& spreadTarget, bool attachedNow);
    // Something stopped the spread: the balloon stays where it is.
    void endSpread();

    qevo::QeVector4 rows[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}; // side, up, forward
    qevo::QeVector4 launchDirection = {0.0f, 1.0f, 0.0f, 0.0f};
    qevo::QeVector4 spreadTarget = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 expandVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    qevo::QeQuaternion startOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeQuaternion endOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
    float attachedTime = 0.0f; // s hanging behind the user
    float expandTime = 0.0f;   // s since the release
    uint8_t attached = 0;
    uint8_t launched = 0;      // released: spreading, then resting
    uint32_t launchSounds = 0; // launch sounds this balloon played
    qevo::QeRandom random;

protected:
    void onLaunch() override;
    void onKill() override;
    void onReset() override;

private:
    const BalloonTuning& tuning() const;
    const ProjectileWorld* world() const;
    void seedForLaunch();
    void hangBehindUser(float dt);
    void spread(float dt);
    void checkOverlaps();
    bool meetWeapon(WeaponPowerupComponent& other);
};

} // namespace game
