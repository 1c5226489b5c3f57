// The damage rules: activation, the repair of every kart, the collision handler and the
// pit-warning triggers.
#include "gameplay/race/RaceSystems.h"

#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/pickups/RepairObjects.h"
#include "gameplay/race/RaceMessageNames.h"
#include "gameplay/trackside/DamagePitWarning.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"

#include <cstring>

namespace game {

namespace {

// "PIT_WARNING_TRIGGER": the local player who drove into a pit-warning trigger and where the
// warning point is.
struct PitWarningMessage {
    // The header has to stay the first member: the bus gets its address together with the size of
    // the whole record.
    GameMessageHeader header;
    // A player without a local index (a negative one) is sent as 0.
    uint32_t localPlayer;
    // Identity when no warning point matches the trigger's id.
    qevo::QeMatrix4 pointTransform;
};

// A system that has no owner yet finds nothing, so callers must handle null.
template <class T>
T* findOwnedSystem(const GameSubsystem& system)
{
    return system.owner != nullptr ? system.owner->findSystem<T>() : nullptr;
}

// A value that is missing or has no payload reads as 0, so callers need no null check of their
// own.
float readValue(const char* key)
{
    const GameValue* value = getGameValue(key);
    return value != nullptr && value->getPayload() != nullptr ? value->asFloat() : 0.0f;
}

// The context pointer is ignored because the rule it calls is static. It still matters for
// installing and removing, where the listener is named by function and context together.
void collisionListener(Kart& kart, void*, const KartContactInfo& contact)
{
    RaceSystemDamage::onKartCollision(kart, contact.impulse);
}

} // namespace

// A spawner set on this system wins over the one the owner holds. Null when there is neither,
// which activate() and deactivate() allow for.
SpawnerSystem* RaceSystemDamage::getObjectSpawner() const
{
    return objects != nullptr ? objects : findOwnedSystem<SpawnerSystem>(*this);
}

RaceSystemVFXSpawner* RaceSystemDamage::getEffects() const
{
    return effects != nullptr ? effects : findOwnedSystem<RaceSystemVFXSpawner>(*this);
}

// Copies the numbers once, unlike a rule that keeps the value pointers, so a changed value takes
// effect only after this runs again.
void RaceSystemDamage::onGameValuesChanged()
{
    repairVfxActiveTime = readValue("powerups.repair.vfx_active_time");
    repairSpeedModifier = readValue("powerups.repair.speed_modifier");
    repairSpawnTime = readValue("powerups.repair.spawn_time");
    repairKillTime = readValue("powerups.repair.kill_time");
}

// An id of 0 stands for "not subscribed". Each id is cleared even without a bus, so a second call,
// such as the destructor's after deactivate(), does nothing.
void RaceSystemDamage::cancelSubscriptions()
{
    GameMessageBus* bus = GameMessageBus::get();
    for (MessageSubscription& subscription : subscriptions) {
        if (bus != nullptr && subscription.id != 0)
            bus->unsubscribe(subscription.id, &subscription);
        subscription.id = 0;
    }
}

void RaceSystemDamage::activate()
{
    // The order matters: index 1 must stay the restart message, as the loop below gives that index
    // its own handler and the other three share onRaceFlow.
    const char* const names[kSubscriptions] = {raceMessageNames[eRaceFlowStart], raceMessageNames[eRaceFlowRestart],
                                               raceMessageNames[eRaceFlowFinished], raceMessageNames[eRaceFlowQuit]};
    GameMessageBus* bus = GameMessageBus::get();
    for (uint32_t i = 0; i < kSubscriptions; ++i) {
        MessageSubscription& subscription = subscriptions[i];
        if (i == 1)
            subscription.bind<RaceSystemDamage, &RaceSystemDamage::onRaceRestart>(this);
        else
            subscription.bind<RaceSystemDamage, &RaceSystemDamage::onRaceFlow>(this);
        if (bus != nullptr)
            bus->subscribe(names[i], &subscription);
    }
    // The two slots are created before the object spawners that use them; deactivate() undoes this
    // in the opposite order, object spawners apart. Without a spawner the rules still run and only
    // the repair objects are absent.
    if (SpawnerSystem* spawner = getObjectSpawner()) {
        spawner->createAt(kSlotRepairPickup, kSlotRepairPickup, kRepairPickupCount);
        spawner->createAt(kSlotRepairPowerup, kSlotRepairPowerup, kRepairPowerupCount);
        // The repair pickups the track's spawners place, and the repairs' objects, spawned one at
        // a time at the kart a pit lane or a pickup hands one to.
        createdRepairPickupSpawner =
            spawner->createObjectSpawner(kSlotRepairPickup, kRepairPickupCount, kRepairPickupCount) == qevo::QE_OK;
        // Both results are kept so that deactivate() destroys only the object spawners that this
        // call managed to create.
        createdRepairSpawner = spawner->createObjectSpawner(kSlotRepairPowerup, kRepairPowerupCount, 1) == qevo::QE_OK;
    }
    // The race manager marks the system active before this call; only then may karts take damage.
    if (active != 0)
        setAllKartsDamageEnabled(true);
    // Also restarts each lane's enabled time from 0.
    setPitLanesEnabled(true);
    registerPitMessage(true);
    // Must come before the rules run: update() then counts only hits above this baseline, and hits
    // from an earlier race would otherwise be counted in the first frame.
    takeDamageBaseline();
    rulesRunning = true;
    if (RaceSystemVFXSpawner* spawner = getEffects())
        spawner->setEffectEnabled(kModeEffectPitGateEnter, true);
}

// The race manager clears the active mark before this call, so the repair and the switch-off
// work on the karts directly: karts leave the rules whole and immune to damage.
void RaceSystemDamage::deactivate()
{
    if (RaceSystemVFXSpawner* spawner = getEffects())
        spawner->setEffectEnabled(kModeEffectPitGateEnter, false);
    // repairAll() can't be used here, as it returns at once when the system is not active.
    KartModule* module = getKartModule();
    for (uint32_t i = 0; module != nullptr && i < KartModule::kMaxKarts; ++i)
        if (Kart* kart = module->getKart(i))
            kart->damage.reset();
    setPitLanesEnabled(false);
    registerPitMessage(false);
    rulesRunning = false;
    cancelSubscriptions();
    if (SpawnerSystem* spawner = getObjectSpawner()) {
        spawner->destroyAt(kSlotRepairPickup);
        spawner->destroyAt(kSlotRepairPowerup);
        if (createdRepairSpawner)
            spawner->destroyObjectSpawner(kSlotRepairPowerup);
        if (createdRepairPickupSpawner)
            spawner->destroyObjectSpawner(kSlotRepairPickup);
    }
    // Cleared so that a second deactivation doesn't destroy spawners it no longer has.
    createdRepairSpawner = createdRepairPickupSpawner = false;
    setAllKartsDamageEnabled(false);
    active = 0;
}

// Does nothing while the system is inactive, which is why deactivate() has its own loop.
void RaceSystemDamage::repairAll()
{
    if (active == 0)
        return;
    KartModule* module = getKartModule();
    for (uint32_t i = 0; module != nullptr && i < KartModule::kMaxKarts; ++i)
        if (Kart* kart = module->getKart(i))
            kart->damage.reset();
}

// Doesn't look at the active mark, because deactivate() calls it after that mark has been cleared.
void RaceSystemDamage::setAllKartsDamageEnabled(bool on)
{
    KartModule* module = getKartModule();
    for (uint32_t i = 0; module != nullptr && i < KartModule::kMaxKarts; ++i)
        if (Kart* kart = module->getKart(i))
            kart->damage.enabled = on ? 1 : 0;
}

// Reaches the karts present at the time of the call. Listening alone causes no damage:
// onKartCollision() still asks for the collisionDamageOn switch. Callers check
// areCollisionHandlersInstalled() first so that a kart is not given the listener twice.
void RaceSystemDamage::enableCollisionDamage()
{
    KartModule* module = getKartModule();
    for (uint32_t i = 0; module != nullptr && i < KartModule::kMaxKarts; ++i)
        if (Kart* kart = module->getKart(i))
            kart->physics.addContactListener(&collisionListener, this);
    collisionHandlersInstalled = true;
}

// Passes the same function and context as enableCollisionDamage(), since the pair is what
// identifies the listener.
void RaceSystemDamage::disableCollisionDamage()
{
    KartModule* module = getKartModule();
    for (uint32_t i = 0; module != nullptr && i < KartModule::kMaxKarts; ++i)
        if (Kart* kart = module->getKart(i))
            kart->physics.removeContactListener(&collisionListener, this);
    collisionHandlersInstalled = false;
}

// The threshold itself counts as a hit. Strength above it makes no difference: any contact that
// passes is one full hit.
void RaceSystemDamage::onKartCollision(Kart& kart, float strength)
{
    if (collisionDamageOn && strength >= kCollisionDamageStrength)
        kart.damage.apply(true);
}

// The first point with the trigger's id wins. A point without a world object still counts as found
// and yields the no-position marker; only a missing point gives identity and false.
bool RaceSystemDamage::findWarningPoint(int32_t warningId, qevo::QeMatrix4* out) const
{
    for (uint32_t i = 0; i < points.size(); ++i) {
        const DamagePitWarningPoint* point = static_cast<const DamagePitWarningPoint*>(points.at(i));
        if (point->warningId != warningId)
            continue;
        const qevo::QeWorldObjectComponent* object = findComponentTransform(*point);
        // Copies a whole matrix from either source, so the marker must be as large as the matrix.
        memcpy(out, object != nullptr ? object->worldMatrix : kNoPositionMarker, sizeof(*out));
        return true;
    }
    qevo::qeMatrixIdentity(out);
    return false;
}

// Only local players are warned; the pit hint needs a point to send them to.
void RaceSystemDamage::warnKartsInTrigger(const DamagePitWarningTrigger& trigger)
{
    KartModule* module = getKartModule();
    if (module == nullptr)
        return;
    Kart* inside[KartModule::kMaxKarts];
    // The capacity equals the size of the array, so the trigger can't write past it.
    const uint32_t count = trigger.collectKartsInside(*module, inside, KartModule::kMaxKarts);
    for (uint32_t i = 0; i < count; ++i) {
        Kart& kart = *inside[i];
        const Player* player = kart.getPlayer();
        if (player == nullptr || player->getKind() != Player::eTypeProfile)
            continue;
        PitWarningMessage message{};
        const bool found = findWarningPoint(trigger.warningId, &message.pointTransform);
        message.localPlayer = player->getLocalIndex() >= 0 ? uint32_t(player->getLocalIndex()) : 0;
        // Sent on every update while the player is inside, and also when no point was found; the
        // hint below is the only part that depends on the point.
        if (GameMessageBus* bus = GameMessageBus::get())
            bus->send(&message.header, "PIT_WARNING_TRIGGER", sizeof message);
        if (found)
            kart.tutorialHints.notePitZone();
    }
}

// Triggers and lanes are updated even when the rules are off. Within the rules the order counts:
// hits are noted before a pit lane can start a repair, and mended karts are looked for last, so a
// repair noted this frame can be closed in the same frame if its kart is no longer damaged.
qevo::QEerrno RaceSystemDamage::update(float timeStep)
{
    for (uint32_t i = 0; i < triggers.size(); ++i)
        warnKartsInTrigger(*static_cast<const DamagePitWarningTrigger*>(triggers.at(i)));
    for (uint32_t i = 0; i < pitLanes.size(); ++i)
        static_cast<PitLaneComponent*>(pitLanes.at(i))->update(timeStep);
    if (rulesRunning) {
        rulesTime += timeStep;
        noteDamagedKarts();
        checkPitLanes();
        noteMendedKarts();
    }
    return qevo::QE_OK;
}

// A lane that is added during a race takes over the current state, so it needs no later
// activate(). If the list refuses the lane, its state is left alone.
qevo::QEerrno RaceSystemDamage::addPitLane(PitLaneComponent* lane)
{
    const qevo::QEerrno err = pitLanes.add(lane);
    if (err == qevo::QE_OK && lane != nullptr)
        lane->setEnabled(rulesRunning);
    return err;
}

void RaceSystemDamage::removePitLane(PitLaneComponent* lane)
{
    pitLanes.remove(lane);
}

// Switching off keeps the enabled time; switching on starts it again from 0, also for a lane that
// was already on.
void RaceSystemDamage::setPitLanesEnabled(bool on)
{
    for (uint32_t i = 0; i < pitLanes.size(); ++i) {
        PitLaneComponent* lane = static_cast<PitLaneComponent*>(pitLanes.at(i));
        lane->setEnabled(on);
        if (on)
            lane->enabledTime = 0.0f;
    }
}

} // namespace game
