// The damage rules' track objects of the pickup side: a pit lane, switched on while the damage
// rules run and stepped with them, and the repair power-up object. Their repair behaviour is the
// power-up subsystem's; here they hold what the damage rules switch and count. Update thread only.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"
#include "gameplay/pickups/ObjectSpawner.h"
#include "kart/component/ParticleEffectTable.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
class QeModelComponent;
class QeTriggerComponent;
} // namespace qevo

namespace game {

class Kart;
class KartModule;
class RaceSystemDamage;

class PitLaneComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PitLaneComponent", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Finds its object's trigger, whose volume the lane watches; a lane without one sends nobody
    // to the pits.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override;
    // Joins the damage rules' list of pit lanes and tints the marker part of its model; a model
    // without the part (or no model) only skips the tint. onDeactivate leaves the list.
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override;

    void setEnabled(bool on) { enabled = on ? 1 : 0; }
    bool isEnabled() const { return enabled != 0; }
    // One frame of the lane: counts the time it has been on.
    void update(float dt);
    // The karts the lane sends to the pits this frame: inside its volume, driven here, damaged,
    // with no repair running and not teleporting. At most `max` written to `out`; how many.
    uint32_t checkKarts(const KartModule& karts, Kart** out, uint32_t max) const;
    // The karts of `karts` inside the lane's volume (its trigger's occupants).
    virtual uint32_t collectKartsInside(const KartModule& karts, Kart** out, uint32_t max) const;
    // The tint of the marker part: "m_effectColour" (1, 0.5, 0.5, 1), "m_effectAmountGate"
    // (1, 1, 1, 1).
    void tintMarker(qevo::QeModelComponent& model);

    static constexpr const char* kMarkerPart = "pickup_pitmarker";
    RaceSystemDamage* system = nullptr; // the owner; not owned
    qevo::QeTriggerComponent* trigger = nullptr; // the object's; found at initialise
    int32_t markerPart = -1; // the model's marker part; -1 when it has none
    uint8_t enabled = 0;
    float enabledTime = 0.0f; // s on since it was last switched on
};

// Repair values ("powerups.repair.*"): the three phase lengths and the top-speed factor.
struct RepairTuning {
    float spawnTime = 0.0f;     // s of phase 0
    float activeTime = 0.0f;    // s of phase 1; the damage is mended at its end
    float killTime = 0.0f;      // s of phase 2
    float speedModifier = 1.0f; // top-speed factor while repairing
};
void loadRepairTuning(RepairTuning* tuning);

// A repair: a spawned object that follows a kart through three timed phases, shielding it from
// hits and slowing it, and mends its damage at the end of the second. A phase of no length is
// over at once, so a repair always ends and gives the kart back its can-be-hit flag. Its object
// stands at its kart's transform every frame and goes back to its pool when the repair ends or
// is replaced. Its factory records no owner.
class RepairPowerupComponent : public qevo::QeGameComponent, public ISpawnable {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RepairPowerup", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // The object's spawnable component, which moves the object and hands it back to its pool,
    // and the pit-crew effect object (kPitCrewEffect, not started); onDeactivate removes it.
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override;

    static constexpr const char* kPitCrewEffect = "D_Car_Pit_02";

    enum State : uint32_t { kSpawning = 0, kRepairing = 1, kFadingOut = 2, kIdle = 3 };
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override; // ISpawnable

    bool hasSpawnableObject() const override { return true; }
    void onSpawn() override;
    // Ended or parked early, in phase 0 or 1: the kart gets back the flags the repair took.
    void onPark() override { onFinish(); }
    void onFinish() override;
    void update(float dt) override;

    void setKart(Kart* target) { kart = target; }
    // The kart can no longer be hit, and this repair is its current one.
    void start();
    void reset();
    // Ends the repair now (the kart gets its flags back when it had not been mended yet) and
    // finishes its spawned object, which its spawner parks at its next update.
    void finishObject();

    RaceSystemDamage* system = nullptr; // none: the factory records no owner
    SpawnableObjectComponent* spawnable = nullptr; // its object's, while active; not owned
    RepairTuning tuning;
    Kart* kart = nullptr;
    float timer = 0.0f;
    float phaseLength = 0.0f;
    uint32_t state = kIdle;
    uint8_t effectOn = 0;   // the pit-crew effect runs
    // Where the effect object comes from: the game's kart services' spawner when none is set.
    ParticleEffectSpawner* effectSpawner = nullptr;
    ParticleEffectObject effect;
    uint8_t finished = 0;   // the repair has ended and finished its object

private:
    void enterPhase(uint32_t next, float length);
    void followAndSlowKart();
    ParticleEffectSpawner* findEffectSpawner() const;
    void spawnEffect();
    void despawnEffect();
    // Shows the effect at the kart, or hides it.
    void switchEffect(bool on);
};

// The pit lane's repair of `kart` with `repair` (a spawned repair object; null: none could be
// spawned): "PICKUP" for the kart, any running repair finished first, the new one started, and
// the kart jammed until a restart clears it (a respawn leaves it jammed).
void startPitRepair(Kart& kart, RepairPowerupComponent* repair);

// A repair object from `spawners`' repair spawner (slot 17) at `kart`'s transform, not yet bound
// to the kart; null without that spawner or when it gives no object with a repair.
RepairPowerupComponent* spawnRepairAt(SpawnerSystem* spawners, const Kart& kart);

// Links the "RepairPowerup" (no owner) and "PitLaneComponent" (owned by `system`) factories into
// `list` over `pool`, in that order; the first error.
qevo::QEerrno registerRepairObjectFactories(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                            RaceSystemDamage* system);

} // namespace game
