// The power-up rules' race flow: start power-ups and the clearing of held power-ups.
#include "gameplay/race/RaceSystems.h"

#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/race/RaceMessageNames.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartModule.h"

namespace game {

namespace {

// Play-modifier statistics that grant a power-up at the start, in the order they are tried.
struct StartPowerup {
    int statistic;
    uint32_t kind;
};
const StartPowerup s_startPowerups[] = {{17, kPowerupKers}, {18, kPowerupWetWeather}, {19, kPowerupBottleRocket}};

constexpr uint32_t kForceWithoutRoulette = 1;

} // namespace

RaceSystemPowerup::~RaceSystemPowerup()
{
    cancelSubscriptions();
}

KartModule* RaceSystemPowerup::getKartModule() const
{
    if (kartModule != nullptr || owner == nullptr)
        return kartModule;
    return owner->findSystem<KartModule>();
}

void RaceSystemPowerup::cancelSubscriptions()
{
    GameMessageBus* bus = GameMessageBus::get();
    for (MessageSubscription& subscription : subscriptions) {
        if (bus != nullptr && subscription.id != 0)
            bus->unsubscribe(subscription.id, &subscription);
        subscription.id = 0;
    }
}

void RaceSystemPowerup::activate()
{
    const char* const names[kSubscriptions] = {raceMessageNames[eRaceFlowStart], raceMessageNames[eRaceFlowRestart],
                                               raceMessageNames[eRaceFlowQuit], raceMessageNames[eRaceFlowFinished]};
    subscriptions[0].bind<RaceSystemPowerup, &RaceSystemPowerup::onRaceStart>(this);
    subscriptions[1].bind<RaceSystemPowerup, &RaceSystemPowerup::onRaceRestart>(this);
    subscriptions[2].bind<RaceSystemPowerup, &RaceSystemPowerup::onRaceFlow>(this);
    subscriptions[3].bind<RaceSystemPowerup, &RaceSystemPowerup::onRaceFlow>(this);
    if (GameMessageBus* bus = GameMessageBus::get())
        for (uint32_t i = 0; i < kSubscriptions; ++i)
            bus->subscribe(names[i], &subscriptions[i]);
}

void RaceSystemPowerup::deactivate()
{
    clearHeldItems();
    cancelSubscriptions();
}

void RaceSystemPowerup::clearHeldItems()
{
    KartModule* module = getKartModule();
    for (uint32_t i = 0; module != nullptr && i < KartModule::kMaxKarts; ++i) {
        Kart* kart = module->getKart(i);
        if (kart == nullptr)
            continue;
        if (kart->owner != nullptr)
            kart->owner->removeHeldItem(*kart);
        kart->powerupHolder.takeHeld();
    }
}

// A kart already holding a power-up refuses the next force, so only the first granted kind lands.
void RaceSystemPowerup::grantStartPowerups()
{
    KartModule* module = getKartModule();
    for (uint32_t i = 0; module != nullptr && i < KartModule::kMaxKarts; ++i) {
        Kart* kart = module->getKart(i);
        Player* player = kart != nullptr ? kart->getPlayer() : nullptr;
        if (player == nullptr || kart->owner == nullptr)
            continue;
        for (const StartPowerup& grant : s_startPowerups)
            if (player->getHandlingModifiers().getByteStat(grant.statistic) != 0)
                kart->owner->forcePowerupOfType(*kart, grant.kind, kForceWithoutRoulette);
    }
}

} // namespace game
