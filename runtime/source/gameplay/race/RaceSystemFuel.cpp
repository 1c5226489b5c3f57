// The Refuel rules.
#include "gameplay/race/RaceSystems.h"

#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/GameModule.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/race/RaceMessageNames.h"
#include "kart/component/Kart.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"

namespace game {

// Switches the karts' fuel tanks on for as long as the Refuel mode is active and passes kart
// damage on to the tank. Activation subscribes to four race-flow messages and the damage message,
// has the spawner system make the fuel pickups and turns on the tanks and the fuel effects;
// deactivation undoes these steps. The kart, effect and spawner systems are looked up when needed
// and may be absent, in which case their share of the work is skipped.
const qevo::QeObjectTypeInfo RaceSystemFuel::typeInfo("RaceSystemFuel", "RaceSystemFuel", &RaceGameSubsystem::typeInfo);
const GameSubsystemPools RaceSystemFuel::pools = {nullptr, 0};

const qevo::QeObjectTypeInfo* RaceSystemFuel::getType() const
{
    return &typeInfo;
}

// The karts and the other systems may be gone by now: only the subscriptions are cancelled.
RaceSystemFuel::~RaceSystemFuel()
{
    cancelSubscriptions();
}

void RaceSystemFuel::cancelSubscriptions()
{
    GameMessageBus* bus = GameMessageBus::get();
    for (MessageSubscription& subscription : subscriptions) {
        // An id of 0 marks a slot that isn't subscribed, so a second call finds nothing to cancel;
        // a deactivation followed by the destructor relies on this.
        if (bus != nullptr && subscription.id != 0)
            bus->unsubscribe(subscription.id, &subscription);
        subscription.id = 0;
    }
}

template <class T>
static T* findOwnedSystem(const GameSubsystem& system)
{
    return system.owner != nullptr ? system.owner->findSystem<T>() : nullptr;
}

KartModule* RaceSystemFuel::getKartModule() const
{
    // A pointer set on this object wins over the owner's system. With neither the result is null,
    // which the callers test.
    return kartModule != nullptr ? kartModule : findOwnedSystem<KartModule>(*this);
}

RaceSystemVFXSpawner* RaceSystemFuel::getEffects() const
{
    return effects != nullptr ? effects : findOwnedSystem<RaceSystemVFXSpawner>(*this);
}

SpawnerSystem* RaceSystemFuel::getObjectSpawner() const
{
    return objects != nullptr ? objects : findOwnedSystem<SpawnerSystem>(*this);
}

Kart* RaceSystemFuel::kartAt(uint32_t kartIndex) const
{
    KartModule* module = getKartModule();
    return module != nullptr ? module->getKart(kartIndex) : nullptr;
}

void RaceSystemFuel::activate()
{
    const char* const names[kSubscriptions] = {raceMessageNames[eRaceFlowStart], raceMessageNames[eRaceFlowRestart],
                                               raceMessageNames[eRaceFlowFinished], raceMessageNames[eRaceFlowQuit],
                                               "KARTDAMAGED"};
    GameMessageBus* bus = GameMessageBus::get();
    for (uint32_t i = 0; i < kSubscriptions; ++i) {
        MessageSubscription& subscription = subscriptions[i];
        // Names and slots run in parallel: the first four share onRaceFlow and the last goes to
        // onKartDamaged. With five slots, i = 3 still binds the flow handler and i = 4 the damage
        // handler.
        if (i + 1 < kSubscriptions)
            subscription.bind<RaceSystemFuel, &RaceSystemFuel::onRaceFlow>(this);
        else
            subscription.bind<RaceSystemFuel, &RaceSystemFuel::onKartDamaged>(this);
        if (bus != nullptr)
            bus->subscribe(names[i], &subscription);
    }
    if (SpawnerSystem* spawner = getObjectSpawner()) {
        spawner->createAt(SpawnerSystem::kSlotRefuel, SpawnerSystem::kObjectFuelPickup, SpawnerSystem::kObjectsPerSlot);
        // The pool the track's fuel spawners draw from: one pickup a spawner of a row, more as needed.
        createdPickupSpawner =
            spawner->createObjectSpawner(kSpawnFuelPickup, kFuelPickupObjects, 1) == qevo::QE_OK;
    }
    enableTanks(true);
    if (RaceSystemVFXSpawner* spawner = getEffects())
        spawner->setFuelEffectGroups(true);
}

void RaceSystemFuel::deactivate()
{
    if (RaceSystemVFXSpawner* spawner = getEffects())
        spawner->setFuelEffectGroups(false);
    cancelSubscriptions();
    if (SpawnerSystem* spawner = getObjectSpawner()) {
        spawner->destroyAt(SpawnerSystem::kSlotRefuel);
        // Destroys the pickup spawner only if activate managed to create it.
        if (createdPickupSpawner)
            spawner->destroyObjectSpawner(kSpawnFuelPickup);
    }
    createdPickupSpawner = false;
    enableTanks(false);
}

void RaceSystemFuel::enableTanks(bool on)
{
    // kNoKart serves as the end of the index range; an index without a kart gives null and is
    // skipped.
    for (uint32_t i = 0; i < KartModule::kNoKart; ++i)
        if (Kart* kart = kartAt(i))
            kart->fuelTank.enabled = on ? 1 : 0;
}

void RaceSystemFuel::refuelKart(Kart* kart, float amount)
{
    if (kart != nullptr)
        kart->fuelTank.refuel(amount);
}

void RaceSystemFuel::onKartDamaged(const GameMessageHeader* record)
{
    const KartMessage* message = messageAs<KartMessage>(record);
    // Damage reported while the mode is inactive leaves the tank alone.
    if (active == 0 || message == nullptr)
        return;
    Kart* kart = message->kart;
    if (kart != nullptr)
        kart->fuelTank.dropOnDamage();
}

} // namespace game
