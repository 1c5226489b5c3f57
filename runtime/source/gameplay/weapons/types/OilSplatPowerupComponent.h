// The bubble trap: dropped behind its user's kart, where it rides for a moment and then falls,
// or thrown ahead in an arc. Once it rests on driveable ground it stays until the first kart
// that touches it is hit, or a safety car, shockwave, bottle rocket or cork runs into it. Its
// own user is spared while it rides and during the owner cool-down. Same-kind traps ignore each
// other; a resting trap rides the mover or lily pad under it. Update thread.
#pragma once
#include "gameplay/weapons/WeaponPowerupComponent.h"

namespace game {

class ProjectileWorld;
struct OilSplatTuning;

class OilSplatPowerupComponent : public WeaponPowerupComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "OilSplat", parent "WeaponPUComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    static constexpr uint32_t kProbes = 4;
    static constexpr uint32_t kMaxOverlaps = 24;
    static constexpr int kWeaponSizeStat = 8;       // the player's weapon-size play modifier
    static constexpr float kGrownSizeFactor = 1.1f; // of the weapon size, for placement
    static constexpr float kDropBehind = -3.5f;     // m in the kart's frame
    static constexpr float kDropHeight = 1.0f;      // m
    static constexpr float kThrowHeight = 1.5f;     // m above the kart's position
    static constexpr float kWorldGravity = 9.81f;   // m/s^2
    static constexpr float kGroundSearch = 1000.0f; // m below the trap for its alignment

    OilSplatPowerupComponent();

    bool spawnNeedsNoTransform() const override { return true; }
    void update(float timeStep) override;
    void onCollisionKart(Kart& kart) override;
    void onHit(Kart& victim, PowerupUseRequest* request, const qevo::QeVector4& direction, uint32_t value) override;
    void setTransform(const qevo::QeMatrix4& matrix);

    qevo::QeVector4 side = {1.0f, 0.0f, 0.0f, 0.0f};
    qevo::QeVector4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    qevo::QeVector4 forward = {0.0f, 0.0f, 1.0f, 0.0f};
    qevo::QeVector4 velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    qevo::QeVector4 gravity = {0.0f, 0.0f, 0.0f, 0.0f};
    qevo::QeVector4 launchForward = {0.0f, 0.0f, 1.0f, 0.0f};
    qevo::QeVector4 dropOffset = {0.0f, 0.0f, 0.0f, 0.0f}; // the user kart's frame
    uint8_t probeHit[kProbes] = {};
    float settleDepth = 0.0f;   // m, the shortest settle probe that hit
    float sizeFactor = 1.0f;    // the user's weapon size, when it differs from 1
    float shapeScale = 1.0f;    // the size the trap's reach was built at
    float attachTimeLeft = 0.0f;
    float scaleTime = 0.0f;
    float scale = 0.0f;         // grow-in, 0 to the curve's end
    uint8_t resized = 0;
    uint8_t thrown = 0;
    uint8_t attached = 0;
    uint8_t settled = 0;

protected:
    qevo::QeVector4 attachmentUp() const override { return up; }
    void onLaunch() override;
    void onKill() override;
    void onReset() override;

private:
    const OilSplatTuning& tuning() const;
    const ProjectileWorld* world() const;
    void takeWeaponSize(const Kart& user);
    void launchThrown(const qevo::QeMatrix4& kart);
    void placeSpread(const qevo::QeMatrix4& kart);
    void updateAttachTimer(float dt);
    void ride();
    void rideCarrier();
    void fall(float dt);
    void settle();
    bool castSettleProbes(bool* bad);
    void alignToGround();
    void sendFixed();
    void checkOverlaps();
    void growIn(float dt);
    void rebuildAtUnitSize();
    qevo::QeVector4 probeStart(uint32_t probe) const;
    bool mayHitUser() const { return attached == 0 && ownerGraceTime == 0.0f; }
};

} // namespace game
