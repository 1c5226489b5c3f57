// The Time Trial rules: a Kers power-up at the start and at every new lap from lap 2 on, and the
// object spawner of the time-trial pickups.
#include "gameplay/race/RaceSystems.h"

#include "base/core/QeObjectTypeInfo.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/pickups/ObjectSpawner.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/race/RaceMessageNames.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"

namespace game {

namespace {

// Hands out Kers power-ups and owns the time-trial pickup spawner while the system is active.
// Activation binds and subscribes five messages and asks the spawner system for the spawner;
// deactivation undoes both. The race start goes over the whole kart module, whereas a lap message
// concerns the one kart it names, and both paths end in giveKers, which decides whether the kart
// gets anything.
constexpr uint32_t kForceWithoutRoulette = 1;
// Lap 1 is covered by the power-up of the race start, so the lap message adds one from lap 2.
constexpr uint32_t kFirstExtraLap = 2;

} // namespace

const qevo::QeObjectTypeInfo RaceSystemTimetrial::typeInfo("RaceSystemTimetrial", "RaceSystemTimetrial", &RaceGameSubsystem::typeInfo);
const GameSubsystemPools RaceSystemTimetrial::pools = {nullptr, 0};

const qevo::QeObjectTypeInfo* RaceSystemTimetrial::getType() const
{
    return &typeInfo;
}

RaceSystemTimetrial::~RaceSystemTimetrial()
{
    cancelSubscriptions();
}

KartModule* RaceSystemTimetrial::getKartModule() const
{
    // A module that was set wins over the owner's. Without either the result is null, which
    // onRaceStart allows for.
    if (kartModule != nullptr || owner == nullptr)
        return kartModule;
    return owner->findSystem<KartModule>();
}

void RaceSystemTimetrial::cancelSubscriptions()
{
    GameMessageBus* bus = GameMessageBus::get();
    for (MessageSubscription& subscription : subscriptions) {
        // An id of 0 stands for no subscription. Zeroing it afterwards makes a second call
        // harmless, as when the destructor follows deactivate.
        if (bus != nullptr && subscription.id != 0)
            bus->unsubscribe(subscription.id, &subscription);
        subscription.id = 0;
    }
}

void RaceSystemTimetrial::activate()
{
    const char* const names[kSubscriptions] = {raceMessageNames[eRaceFlowStart], raceMessageNames[eRaceFlowRestart],
                                               raceMessageNames[eRaceFlowFinished], raceMessageNames[eRaceFlowQuit],
                                               raceMessageNames[eRaceEventLapCountChanged]};
    GameMessageBus* bus = GameMessageBus::get();
    for (uint32_t i = 0; i < kSubscriptions; ++i) {
        MessageSubscription& subscription = subscriptions[i];
        // The handlers go by position in the name list: the first is the race start, the last the
        // lap count, and the three between them get the empty handler. A new name must keep those
        // two at the ends.
        if (i == 0)
            subscription.bind<RaceSystemTimetrial, &RaceSystemTimetrial::onStartMessage>(this);
        else if (i + 1 == kSubscriptions)
            subscription.bind<RaceSystemTimetrial, &RaceSystemTimetrial::onLapMessage>(this);
        else
            subscription.bind<RaceSystemTimetrial, &RaceSystemTimetrial::onRaceFlow>(this);
        if (bus != nullptr)
            bus->subscribe(names[i], &subscription);
    }
    SpawnerSystem* spawners = getSpawnerSystem();
    // Remembers whether this system's own request succeeded. If it was refused, deactivate must
    // leave the spawner of that type alone.
    createdSpawner = spawners != nullptr &&
                     spawners->createObjectSpawner(kSpawnTimeTrialPickup, kPickupObjects, kPickupObjects) == qevo::QE_OK;
}

void RaceSystemTimetrial::deactivate()
{
    cancelSubscriptions();
    SpawnerSystem* spawners = getSpawnerSystem();
    if (spawners != nullptr && createdSpawner)
        spawners->destroyObjectSpawner(kSpawnTimeTrialPickup);
    createdSpawner = false;
}

SpawnerSystem* RaceSystemTimetrial::getSpawnerSystem() const
{
    if (spawnerOverride != nullptr || owner == nullptr)
        return spawnerOverride;
    return owner->findSystem<SpawnerSystem>();
}

void RaceSystemTimetrial::giveKers(Kart& kart)
{
    const Player* player = kart.getPlayer();
    // A non-zero stat in the player's handling modifiers rules out the extra Kers, at the start as
    // well as on later laps. A kart without a player isn't held back by it.
    if (player != nullptr && player->getHandlingModifiers().getByteStat(kNoExtraKersStatistic) != 0)
        return;
    // A kart that holds a power-up keeps it: the power-up system refuses a full holder.
    if (kart.owner != nullptr)
        kart.owner->forcePowerupOfType(kart, kPowerupKers, kForceWithoutRoulette);
}

void RaceSystemTimetrial::onRaceStart()
{
    KartModule* module = getKartModule();
    // The module is tested in the loop condition, so a missing one ends the loop before the first
    // slot. Empty slots are skipped, and unlike the lap path this one doesn't ask who drives the
    // kart.
    for (uint32_t i = 0; module != nullptr && i < KartModule::kMaxKarts; ++i)
        if (Kart* kart = module->getKart(i))
            giveKers(*kart);
}

void RaceSystemTimetrial::onLapMessage(const GameMessageHeader* record)
{
    const KartValueMessage* message = messageAs<KartValueMessage>(record);
    // A record that doesn't convert to a kart value message is dropped.
    if (message != nullptr)
        onLapCountChanged(message->kart, message->value);
}

void RaceSystemTimetrial::onLapCountChanged(Kart* kart, uint32_t newLap)
{
    // A kart driven on another machine gets its Kers there.
    if (newLap < kFirstExtraLap || kart == nullptr || !kart->locallyDriven)
        return;
    giveKers(*kart);
}

} // namespace game
