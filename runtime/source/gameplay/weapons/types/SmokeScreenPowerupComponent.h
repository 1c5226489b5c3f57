// The smoke screen: a cloud left behind its user's kart that stands still, swells from an
// initial to a final radius over its life and hits each kart that drives into its collision
// radius, once per entry; its user is spared during the owner cool-down. No power-up launches
// it: the weapons system keeps a few of its own, launched from the debug console. Its weapon kind
// (9) lies beyond the pools, so no pool, overlap scan or balloon burst reaches it. Update thread.
#pragma once
#include "gameplay/weapons/WeaponPowerupComponent.h"

namespace game {

struct SmokeScreenTuning;

class SmokeScreenPowerupComponent : public WeaponPowerupComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SmokeScreen", parent "WeaponPUComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    static constexpr uint32_t kMaxOverlaps = 24;
    static constexpr uint32_t kMaxHitKarts = 12;

    SmokeScreenPowerupComponent();

    bool spawnNeedsNoTransform() const override { return false; }
    void update(float timeStep) override;
    void onCollisionKart(Kart& kart) override;
    void onHit(Kart& victim, PowerupUseRequest* request, const qevo::QeVector4& direction, uint32_t value) override;
    // Squared distance over x, y and z below the radius squared.
    bool isWithinRadius(const qevo::QeVector4& point, float radius) const;
    bool isInside(const Kart& kart) const;

    qevo::QeMatrix4 transform;
    float initialRadius = 0.0f;
    float finalRadius = 0.0f;
    float radius = 0.0f;
    float collisionFraction = 0.0f;
    float collisionRadius = 0.0f;
    float growthRate = 0.0f; // m/s
    float life = 0.0f;       // s
    float visualScale = 0.0f; // twice the radius
    Kart* hitKarts[kMaxHitKarts] = {}; // hit and still inside; not owned
    uint32_t hitKartCount = 0;

protected:
    void onLaunch() override;
    void onReset() override;

private:
    const SmokeScreenTuning& tuning() const;
    void forgetKart(const Kart& kart);
    void grow(float dt);
};

} // namespace game
