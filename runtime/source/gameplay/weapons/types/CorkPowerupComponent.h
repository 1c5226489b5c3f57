// The cork: a small ball of pool 8 that a bottle rocket carries on its tail, facing backwards.
// Released (state 1) it would glide over the ground on its own and hit the first kart it
// touches; nothing in the game releases it, so a cork stays on its rocket until the rocket
// ends and takes it down. Without a rocket it waits at the parking transform. Released, the
// owning machine sends its state and the others follow the newest one. It shows through a model
// object of its own ("Cork", from the user's model spawner at its first launch), which goes where
// the cork goes, waits parked with it and is despawned when the cork's object deactivates; the
// model is built in its rocket's space, so an attached cork's object takes the rocket's transform
// turned to face backwards. Update thread.
#pragma once
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "gameplay/weapons/projectiles/ProjectileNetState.h"

namespace qevo {
class QeWorldObjectRecord;
}

namespace game {

class BottleRocketPowerupComponent;
class KartModelSpawner;
class ProjectileWorld;

class CorkPowerupComponent : public WeaponPowerupComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "Cork", parent "WeaponPUComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    enum State : int32_t { kAttached = 0, kReleased = 1, kPooled = 2 };
    static constexpr float kSolidRadius = 0.4f;   // m
    static constexpr float kContactRadius = 0.45f; // m
    static constexpr float kLookAhead = 5.0f;     // m ahead the glide aims
    static constexpr float kProbeReach = 1.5f;    // of the hover height, under each glide probe
    static constexpr uint32_t kMaxOverlaps = 8;
    static constexpr const char* kModelTemplate = "Cork";
    static constexpr const char* kModel = "iaid://ixo_package/weapons/cork.model";

    CorkPowerupComponent();
    ~CorkPowerupComponent() override { releaseModel(); }
    CorkPowerupComponent(const CorkPowerupComponent&) = delete;
    CorkPowerupComponent& operator=(const CorkPowerupComponent&) = delete;

    // The model object goes back to its spawner with the cork's object.
    qevo::QEerrno onDeactivate() override;

    bool spawnNeedsNoTransform() const override { return false; }
    void update(float timeStep) override;
    void onCollisionKart(Kart& kart) override;
    void onHit(Kart& victim, PowerupUseRequest* request, const qevo::QeVector4& direction, uint32_t value) override;
    void applyNetState(const network::NetMotionState& state) override { netFollower.addState(state); }
    // The cork stays on its rocket while the rocket rides.
    bool mayBeEvicted() const override;

    // The rocket that carries the cork (null: none, the cork parks).
    void setRocket(BottleRocketPowerupComponent* carrier) { rocket = carrier; }
    BottleRocketPowerupComponent* getRocket() const { return rocket; }
    // One ground-gliding step: probes under a point ahead and behind, aims five units ahead one
    // hover height above the ground and moves there at the glide speed when both probes touch.
    void glide(float dt);
    // Any physics contact of a released cork on its owning machine ends it.
    void onPhysicsContact();
    // Puts the model object where the cork shows: on its rocket's current transform, turned
    // round, while attached; at its own transform otherwise. Its rocket calls it too, after
    // moving, so the cork never shows a frame behind the bottle.
    void placeModel();
    // A state from the owning machine is held to follow.
    bool hasNetState() const { return netFollower.hasState(); }
    // The spawned model object; null before the first launch or without a spawner.
    qevo::QeWorldObjectRecord* getModelObject() const { return modelObject; }

    int32_t state = kPooled;
    float hoverHeight = 0.0f;
    float glideSpeed = 0.0f; // "weapon.cork.glideSpeed", m/s
    qevo::QeVector4 velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    qevo::QeVector4 previousPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 side = {1.0f, 0.0f, 0.0f, 0.0f};
    qevo::QeVector4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    qevo::QeVector4 forward = {0.0f, 0.0f, 1.0f, 0.0f};
    qevo::QeVector4 groundNormal = {0.0f, 1.0f, 0.0f, 0.0f};
    qevo::QeVector4 groundPoint = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 heading = {0.0f, 0.0f, 1.0f, 0.0f};
    qevo::QeVector4 targetPoint = {0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t grounded = 0;
    uint8_t frontContact = 0;
    uint8_t rearContact = 0;

protected:
    void onLaunch() override;
    void onKill() override;
    void onReset() override;

private:
    const ProjectileWorld* world() const;
    void followRocket();
    void checkOverlaps();
    void park();
    void followNetworkState();
    void sendNetworkState(float dt);
    void spawnModel();
    void releaseModel();

    BottleRocketPowerupComponent* rocket = nullptr; // not owned
    KartModelSpawner* modelSpawner = nullptr;       // not owned; despawns what it spawned
    qevo::QeWorldObjectRecord* modelObject = nullptr; // spawned here, null: none
    ProjectileSendRate sendRate;
    ProjectileNetFollower netFollower;
};

} // namespace game
