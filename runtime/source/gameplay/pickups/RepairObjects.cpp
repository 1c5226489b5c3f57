// The pit lane and the repair power-up object.
#include "gameplay/pickups/RepairObjects.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/event_system/QeTriggerComponent.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "gameplay/GameModule.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "gameplay/race/RaceSystems.h"
#include "gameplay/trackside/DamagePitWarning.h"
#include "game_values/GameValue.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/players/StatsManagerModule.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValueDivide.h"
#include "kart/animation/KartAnimVocabulary.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/driving/KartModifiers.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartModule.h"
#include "renderer/scene/interfaces/QeRenderParticleEffect.h"

#include <cstring>

namespace game {

namespace {

// The "PICKUP" record as the pickup race system sends it.
struct PitPickupMessage {
    // The header must stay the first member: startPitRepair gives the bus the header's address
    // together with the size of the whole record.
    GameMessageHeader header;
    uint32_t kind;
    uint8_t flag;
    Kart* kart;
    uint32_t extra;
    void* pickup;
};
constexpr uint32_t kPitLanePickupKind = 3;

// A value that is not defined reads as 0, so a missing phase length gives a phase of no length
// instead of an error.
float readValue(const char* name)
{
    const GameValue* value = getGameValue(name);
    return value != nullptr ? value->asFloat() : 0.0f;
}

// A local player's pit stop, in its race statistics.
void countPitStop(const Kart& kart)
{
    const Player* player = kart.getPlayer();
    StatsManagerModule* stats = StatsManagerModule::instance();
    // Karts without a player and players with a negative local index are not counted. The test has
    // to come before the cast below, which would turn -1 into column 4294967295.
    if (stats == nullptr || player == nullptr || player->getLocalIndex() < 0)
        return;
    stats->addToCell(kStatsRacePersonal, kStatsRowPitStops, 0, 1.0f, uint32_t(player->getLocalIndex()), false);
}

} // namespace

const qevo::QeObjectTypeInfo PitLaneComponent::typeInfo("PitLaneComponent", "PitLaneComponent",
                                                        &QeGameComponent::typeInfo);

const qevo::QeObjectTypeInfo* PitLaneComponent::getTypeInfo() const
{
    return &typeInfo;
}

qevo::QEerrno PitLaneComponent::initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver)
{
    const qevo::QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != qevo::QE_OK)
        return err;
    qevo::QeGameComponent* found = parent != nullptr ? parent->findComponent(&qevo::QeTriggerComponent::typeInfo) : nullptr;
    trigger = static_cast<qevo::QeTriggerComponent*>(found);
    // A missing trigger is only traced and the object still builds. The pointer stays null and is
    // passed on as null by collectKartsInside.
    if (trigger == nullptr)
        qevo::qeTrace("PitLaneComponent: no trigger component\n");
    return qevo::QE_OK;
}

qevo::QEerrno PitLaneComponent::release(qevo::QeComponentFactoryList& factories)
{
    // The trigger belongs to the parent object, so the pointer is dropped here and not released.
    trigger = nullptr;
    return QeGameComponent::release(factories);
}

qevo::QEerrno PitLaneComponent::onActivate()
{
    // The result is kept until the end: a failed registration is still reported, but it does not
    // stop the marker from being tinted. A lane without a system activates with QE_OK and joins no
    // list.
    const qevo::QEerrno err = system != nullptr ? system->addPitLane(this) : qevo::QE_OK;
    qevo::QeGameComponent* model = parent != nullptr ? parent->findComponent(&qevo::QeModelComponent::typeInfo) : nullptr;
    if (model != nullptr)
        tintMarker(*static_cast<qevo::QeModelComponent*>(model));
    return err;
}

void PitLaneComponent::tintMarker(qevo::QeModelComponent& model)
{
    static const qevo::QeVector4 kColour = {1.0f, 0.5f, 0.5f, 1.0f};
    static const qevo::QeVector4 kGate = {1.0f, 1.0f, 1.0f, 1.0f};
    markerPart = model.findPart(kMarkerPart);
    if (markerPart < 0)
        return;
    model.setNodeValue(markerPart, "m_effectColour", kColour);
    model.setNodeValue(markerPart, "m_effectAmountGate", kGate);
}

// Virtual, so an override can supply another set of karts while checkKarts keeps applying the same
// conditions to it.
uint32_t PitLaneComponent::collectKartsInside(const KartModule& karts, Kart** out, uint32_t max) const
{
    return collectKartsInTrigger(trigger, karts, out, max);
}

uint32_t PitLaneComponent::checkKarts(const KartModule& karts, Kart** out, uint32_t max) const
{
    // Room for every kart, because `max` limits the karts that pass the test and not the ones
    // inside. With max 1 and three karts inside of which only the third is damaged, the third is
    // still found.
    Kart* inside[KartModule::kMaxKarts];
    const uint32_t count = collectKartsInside(karts, inside, KartModule::kMaxKarts);
    uint32_t sent = 0;
    for (uint32_t i = 0; i < count && sent < max; ++i) {
        Kart& kart = *inside[i];
        // start() sets currentRepair and it stays set until the fade-out ends, so a damaged kart
        // that waits in the lane is not sent again on each frame.
        if (kart.locallyDriven && kart.damage.isDamaged() && kart.currentRepair == nullptr && kart.teleporting == 0)
            out[sent++] = &kart;
    }
    return sent;
}

qevo::QEerrno PitLaneComponent::onDeactivate()
{
    if (system != nullptr)
        system->removePitLane(this);
    // onActivate does not set this flag itself, so a lane that is activated again counts no time
    // until it is switched on.
    enabled = 0;
    return qevo::QE_OK;
}

void PitLaneComponent::update(float dt)
{
    if (enabled != 0)
        enabledTime += dt;
}

// Runs at each onSpawn, so changed values apply from the next repair on and never alter the phases
// of one that is already running.
void loadRepairTuning(RepairTuning* t)
{
    t->spawnTime = readValue("powerups.repair.spawn_time");
    t->activeTime = readValue("powerups.repair.vfx_active_time");
    t->killTime = readValue("powerups.repair.kill_time");
    t->speedModifier = readValue("powerups.repair.speed_modifier");
}

const qevo::QeObjectTypeInfo RepairPowerupComponent::typeInfo("RepairPowerup", "RepairPowerupComponent",
                                                              &QeGameComponent::typeInfo);

const qevo::QeObjectTypeInfo* RepairPowerupComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* RepairPowerupComponent::queryInterface(const qevo::QeObjectTypeInfo* type)
{
    // The cast matters because the class has two bases: the ISpawnable part can lie at another
    // address than the component, and a plain `this` turned into void* would lose that offset.
    return type == &ISpawnable::typeInfo ? static_cast<ISpawnable*>(this) : nullptr;
}

qevo::QEerrno RepairPowerupComponent::onActivate()
{
    if (parent != nullptr)
        spawnable = static_cast<SpawnableObjectComponent*>(parent->findComponent(&SpawnableObjectComponent::typeInfo));
    spawnEffect();
    return qevo::QE_OK;
}

// Looks the spawner up on each call and caches nothing. Null when any link of the chain is
// missing; the repair then runs its phases without an effect.
ParticleEffectSpawner* RepairPowerupComponent::findEffectSpawner() const
{
    if (effectSpawner != nullptr)
        return effectSpawner;
    const GameModule* game = GameModule::getInstance();
    KartGameServices* services = game != nullptr ? game->getKartServices() : nullptr;
    return services != nullptr ? services->getParticleEffectSpawner() : nullptr;
}

void RepairPowerupComponent::spawnEffect()
{
    ParticleEffectSpawner* spawner = findEffectSpawner();
    // An effect that is already held is kept, so a second call does not create another one and
    // lose the first.
    if (effect.object != nullptr || spawner == nullptr)
        return;
    qevo::QeRnParticleEffectDesc desc = {};
    desc.packId = qevo::hashStringMd5(RaceSystemPickup::kPickupEffectPack);
    qevo::qeStringCopy(desc.effectName, kPitCrewEffect, sizeof(desc.effectName));
    if (spawner->spawnEffectObject(desc, &effect) != qevo::QE_OK) {
        // A failed spawn must leave an empty handle, since the other methods decide by its
        // pointers whether there is an effect to move, show or return.
        effect = ParticleEffectObject();
        return;
    }
    // The render side builds a new object's effect only when told.
    if (effect.effect != nullptr && effect.effect->isDirty())
        effect.effect->postClear3();
}

void RepairPowerupComponent::despawnEffect()
{
    ParticleEffectSpawner* spawner = findEffectSpawner();
    if (spawner != nullptr && effect.object != nullptr)
        spawner->despawnEffectObject(effect);
    // Cleared whether or not a spawner was found, so later calls do not reach the render effect
    // through an old pointer.
    effect = ParticleEffectObject();
}

void RepairPowerupComponent::switchEffect(bool on)
{
    // Records what was asked for even when there is no render effect, which is why
    // followAndSlowKart tests both this flag and the pointer.
    effectOn = on ? 1 : 0;
    qevo::QeRenderParticleEffect* render = effect.effect;
    if (render == nullptr)
        return;
    // Hidden first in both cases: an effect that is already visible is moved to the kart before it
    // shows again. Switching on without a kart leaves it hidden.
    render->hide();
    if (on && kart != nullptr) {
        render->setTransform(kart->kartTransform);
        render->show();
    }
}

qevo::QEerrno RepairPowerupComponent::onDeactivate()
{
    spawnable = nullptr;
    despawnEffect();
    return qevo::QE_OK;
}

// Forgets the kart without giving its flags back. Whoever calls this must have restored canBeHit,
// repairing and currentRepair before, as onFinish does.
void RepairPowerupComponent::reset()
{
    kart = nullptr;
    state = kIdle;
    timer = phaseLength = 0.0f;
    switchEffect(false);
}

// The first phase starts counting here, before a kart is bound; startPitRepair adds the kart
// afterwards through setKart and start. The tuning has to be loaded first because enterPhase takes
// its length from it.
void RepairPowerupComponent::onSpawn()
{
    loadRepairTuning(&tuning);
    finished = 0;
    enterPhase(kSpawning, tuning.spawnTime);
}

void RepairPowerupComponent::enterPhase(uint32_t next, float length)
{
    state = next;
    timer = 0.0f;
    phaseLength = length;
}

// Needs setKart first and does nothing without a kart. The phase and its timer are not touched, as
// onSpawn has already set them.
void RepairPowerupComponent::start()
{
    if (kart == nullptr)
        return;
    kart->canBeHit = 0;
    kart->currentRepair = this;
    kart->repairing = 1;
    // The pit crew's look comes with the pit crew's effect.
    if (effect.effect != nullptr && kart->skinComponent != nullptr)
        kart->skinComponent->sendRequest(eReqPitStop, true);
    switchEffect(true);
}

// Expects a kart; update checks for one before calling. The speed factor is applied again on each
// update through all three phases, fade-out included, and ends when the kart is let go.
void RepairPowerupComponent::followAndSlowKart()
{
    if (spawnable != nullptr)
        spawnable->setWorldMatrix(&kart->kartTransform.row[0].x);
    if (effectOn != 0 && effect.effect != nullptr)
        effect.effect->setTransform(kart->kartTransform);
    kartApplyMaxSpeed(kart->locomotion, tuning.speedModifier);
}

// Both branches end in onFinish and so in reset(). An object that is not in the spawned state has
// no finish to run, so onFinish is called directly.
void RepairPowerupComponent::finishObject()
{
    finished = 1;
    if (spawnable != nullptr && spawnable->state == SpawnableObjectComponent::kSpawned)
        spawnable->finish(); // calls onFinish
    else
        onFinish();
}

void RepairPowerupComponent::update(float dt)
{
    if (state == kIdle)
        return;
    if (kart != nullptr)
        followAndSlowKart();
    // Time beyond the end of a phase is dropped, not carried over. With a length of 0.5 and steps
    // of 0.2 the timer goes 0.2, 0.4, 0.5, and the next phase starts from 0.
    timer = qevo::qeMinFloat(timer + dt, phaseLength);
    const float progress = progressByTuning(timer, phaseLength);
    if (progress < 1.0f)
        return;
    // At most one phase ends per update, so even a repair whose three lengths are all 0 takes
    // three updates to finish.
    switch (state) {
    case kSpawning:
        enterPhase(kRepairing, tuning.activeTime);
        break;
    case kRepairing:
        enterPhase(kFadingOut, tuning.killTime);
        if (kart != nullptr) {
            // The damage is mended here, but canBeHit stays 0 until the fade-out is over, so the
            // kart is still protected while the effect is gone.
            kart->damage.reset();
            kart->repairing = 0;
        }
        switchEffect(false);
        break;
    case kFadingOut:
        if (kart != nullptr) {
            kart->canBeHit = 1;
            // Another repair may have taken over the kart meanwhile; its entry must not be cleared
            // by this one.
            if (kart->currentRepair == this)
                kart->currentRepair = nullptr;
        }
        // Kart and state are cleared before finishObject, because that call leads back into
        // onFinish, which would otherwise work on a kart that has already been released.
        kart = nullptr;
        state = kIdle;
        finishObject();
        break;
    default:
        break;
    }
}

void RepairPowerupComponent::onFinish()
{
    // Only a repair cut short in its first two phases has flags to return here. The damage is left
    // as it is, since mending happens only at the end of kRepairing.
    if ((state == kSpawning || state == kRepairing) && kart != nullptr) {
        kart->repairing = 0;
        kart->canBeHit = 1;
        if (kart->currentRepair == this)
            kart->currentRepair = nullptr;
    }
    // Must come last: reset() clears the kart pointer and the state that the test above depends
    // on.
    reset();
}

void startPitRepair(Kart& kart, RepairPowerupComponent* repair)
{
    PitPickupMessage message = {{0, 0}, kPitLanePickupKind, 1, &kart, 0, nullptr};
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->send(&message.header, "PICKUP", sizeof message);
    countPitStop(kart);
    // The running repair has to end before the new one starts. Its onFinish can set canBeHit to 1
    // and repairing to 0, which would undo what start() sets if the order were reversed.
    if (kart.currentRepair != nullptr && kart.currentRepair != repair) {
        auto* running = static_cast<RepairPowerupComponent*>(const_cast<void*>(kart.currentRepair));
        running->finishObject();
    }
    if (repair != nullptr) {
        repair->setKart(&kart);
        repair->start();
    }
    // Set even when no repair object could be spawned; the message and the pit stop count do not
    // depend on one either.
    kart.shielded = 1;
}

RepairPowerupComponent* spawnRepairAt(SpawnerSystem* spawners, const Kart& kart)
{
    ObjectSpawner* repairs = spawners != nullptr ? spawners->getObjectSpawner(kSpawnRepairPowerup) : nullptr;
    if (repairs == nullptr)
        return nullptr;
    float at[16];
    // Copies 16 floats, 64 bytes, so kartTransform must begin with its four rows laid out without
    // gaps.
    std::memcpy(at, &kart.kartTransform, sizeof(at));
    const SpawnableObjectComponent* object = repairs->spawnLocal(at);
    qevo::QeGameComponent* found =
        object != nullptr && object->parent != nullptr ? object->parent->findComponent(&RepairPowerupComponent::typeInfo) : nullptr;
    return static_cast<RepairPowerupComponent*>(found);
}

static RaceComponentFactory<RepairPowerupComponent, RaceSystemDamage> s_repairFactory("RepairPowerup");
static RaceComponentFactory<PitLaneComponent, RaceSystemDamage> s_pitLaneFactory("PitLaneComponent");

qevo::QEerrno registerRepairObjectFactories(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                            RaceSystemDamage* system)
{
    // The null owner leaves the repair's system pointer unset, while a pit lane needs `system` to
    // join the list in onActivate. An error here skips the second registration.
    qevo::QEerrno err = registerRaceComponent(list, pool, s_repairFactory, static_cast<RaceSystemDamage*>(nullptr));
    if (err == qevo::QE_OK)
        err = registerRaceComponent(list, pool, s_pitLaneFactory, system);
    return err;
}

} // namespace game
