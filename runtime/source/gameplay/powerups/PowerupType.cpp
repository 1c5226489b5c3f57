// The common use of every power-up kind and the kind-name table.
#include "gameplay/powerups/PowerupType.h"

#include "gameplay/powerups/PowerupSystem.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"

#include <cstring>
#include <new>

namespace game {

namespace {

// Carries one use of a held power-up from the trigger to the kind's own effect, and maps kinds to
// names and back. A use fills a request, may report it to the network, then enters runUse, which
// holds the request, announces the use, counts it down and calls onUse; a request built elsewhere
// joins at runUse. Race-flow messages reach the same object through four bound listeners that end
// in the virtual race handlers. This table is indexed by kind, so its order must match
// PowerupKind.
const char* const s_kindNames[kPowerupKindCount] = {
    "RicochetProjectile", "HomingProjectile", "EnergyProjectile", "SafetyCar", "BubbleTrap", "Kers",
    "WetWeather", "TripleRicochetProjectile", "TripleHomingProjectile", "TripleKers", "TripleBubbleTrap",
    "Balloon", "Bounce", "DRS", "Static", "Teleport", "RainCloud", "BottleRocket",
};

// The race-flow messages a lasting kind listens to, in the order of its listener records.
const char* const s_raceFlowNames[4] = {"RACE_FLOW_RESTART", "RACE_FLOW_QUIT", "RACE_FLOW_FINISHED",
                                        "RACE_FLOW_UNINITIALISE"};

} // namespace

const char* powerupTypeName(uint32_t kind)
{
    return kind < kPowerupKindCount ? s_kindNames[kind] : nullptr;
}

uint32_t powerupKindByName(const char* name)
{
    for (uint32_t kind = 0; name != nullptr && kind < kPowerupKindCount; ++kind)
        if (std::strcmp(s_kindNames[kind], name) == 0)
            return kind;
    return kPowerupNone;
}

void powerupSendUsed(Kart& kart, uint32_t kind)
{
    if (kart.owner == nullptr)
        return;
    PowerupUsedMessage m = {{0, 0}, kind, &kart};
    kart.owner->sendMessage(&m, "POWERUPUSED", sizeof(m));
}

PowerupType::~PowerupType()
{
    // The listeners are bound to this object, so they are cancelled before it goes.
    unsubscribeRaceFlow();
    if (currentRequest != nullptr)
        currentRequest->release();
    currentRequest = nullptr;
}

void PowerupType::subscribeRaceFlow()
{
    // Without a bus the flag stays 0, so a later call can still subscribe; once it is 1, further
    // calls add no second set of listeners.
    GameMessageBus* bus = GameMessageBus::get();
    if (subscribed != 0 || bus == nullptr)
        return;
    // Record i is subscribed under s_raceFlowNames[i], so the handlers must be bound in that
    // table's order.
    raceFlow[0].bind<PowerupType, &PowerupType::onRestartMessage>(this);
    raceFlow[1].bind<PowerupType, &PowerupType::onQuitMessage>(this);
    raceFlow[2].bind<PowerupType, &PowerupType::onFinishedMessage>(this);
    raceFlow[3].bind<PowerupType, &PowerupType::onUninitialiseMessage>(this);
    for (uint32_t i = 0; i < 4; ++i)
        bus->subscribe(s_raceFlowNames[i], &raceFlow[i]);
    subscribed = 1;
}

void PowerupType::unsubscribeRaceFlow()
{
    if (subscribed == 0)
        return;
    for (MessageSubscription& listener : raceFlow)
        listener.cancel();
    subscribed = 0;
}

void PowerupType::onRaceFlowMessage(uint32_t which)
{
    switch (which) {
    case 0:
        onRaceRestart();
        break;
    case 1:
        onRaceQuit();
        break;
    case 2:
        onRaceFinished();
        break;
    default:
        onRaceUninitialise();
        break;
    }
}

bool PowerupType::use(Kart& kart, uint32_t aimSelection)
{
    PowerupUseRequest local;
    PowerupUseRequest* request = &local;
    // The pooled request can outlive this call when onUse retains it. A full pool ends the use
    // before anything is sent or counted.
    if (system != nullptr) {
        request = system->getRequestPool().take();
        if (request == nullptr)
            return false;
    }
    request->setUserWithTargets(kart, aimSelection);
    request->kind = getKind();
    request->displayKind = getDisplayKind();
    request->awardTime = awardTime;
    if (system != nullptr && kart.locallyDriven && kart.owner != nullptr &&
        kart.owner->getNetworkRole() != PowerupSystem::kRoleOffline)
        system->sendPowerupUsed(*request);
    return runUse(kart, *request, false);
}

bool PowerupType::useWithRequest(PowerupUseRequest& request)
{
    if (request.user == nullptr)
        return false;
    return runUse(*request.user, request, true);
}

bool PowerupType::runUse(Kart& kart, PowerupUseRequest& request, bool fromElsewhere)
{
    if (currentRequest != nullptr)
        currentRequest->release();
    // The retain lifts a freshly taken request from 0 to 1, so the release after onUse returns it
    // to its pool unless the effect kept a reference of its own.
    currentRequest = &request;
    request.retain();
    if (usesLeft == 0)
        return true; // the request stays with the object until it goes
    // The message goes out before the count drops: with 3 uses left, usesLeft is still 3 during
    // the send and 2 inside onUse.
    powerupSendUsed(kart, fromElsewhere ? request.kind : getKind());
    --usesLeft;
    const bool result = onUse(request);
    if (effectHandled == 0 && kart.isLocalHuman() && kart.owner != nullptr)
        if (const char* effect = powerupTypeName(getDisplayKind()))
            kart.owner->setViewportEffect(*kart.getPlayer(), effect);
    currentRequest = nullptr;
    request.release();
    return result;
}

bool powerupKartsShareTeam(Kart& a, Kart& b)
{
    Player* pa = a.getPlayer();
    Player* pb = b.getPlayer();
    if (pa == nullptr || pb == nullptr || a.owner == nullptr)
        return false;
    // Two players who both have team 0 do not count as team-mates.
    const uint32_t team = a.owner->getPlayerTeam(*pa);
    return team != 0 && team == a.owner->getPlayerTeam(*pb);
}

PowerupType* powerupTypeOfKind(uint32_t kind)
{
    // One plain object a kind, of no factory: no system ever frees what the console hands out.
    struct Table {
        // Raw storage is needed because each object takes its own kind as a constructor argument.
        // Their destructors never run, so the pointers stay valid until the program ends.
        alignas(PowerupType) unsigned char storage[kPowerupKindCount][sizeof(PowerupType)];
        PowerupType* types[kPowerupKindCount];
        Table()
        {
            for (uint32_t i = 0; i < kPowerupKindCount; ++i)
                types[i] = new (storage[i]) PowerupType(i, 1);
        }
    };
    static Table table;
    return kind < kPowerupKindCount ? table.types[kind] : nullptr;
}

} // namespace game
