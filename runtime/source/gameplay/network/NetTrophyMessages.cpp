// Trophy state, re-arm and touch messages.
#include "gameplay/network/NetTrophyMessages.h"

#include "base/core/QeTrace.h"
#include "game_values/GameValue.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/race/RaceModeValues.h"
#include "gameplay/race/RaceSystemCatchTheTrophy.h"
#include "gameplay/race/RaceSystems.h"
#include "gameplay/race/CatchTheTrophyRules.h"
#include "gameplay/race/TrophyTouchRules.h"

#include <cmath>

namespace network {

namespace {

// Kart indices run 0 to 11 and 12 stands for no kart, so a field that must name a kart is checked
// against kLastKart and one that may name none against kNoKart.
constexpr uint32_t kLastKart = 11;
constexpr uint32_t kNoKart = 12;
constexpr uint32_t kMostPerPlayer = 12;
constexpr uint32_t kTrophyIds = 65535; // the object spawners' serials run 0 to 65534

} // namespace

// The id alone picks the record type for each cast, so the caller must pass storage that really
// holds the record of that id. The checks cover value ranges; whether the sender may send the
// message is judged later in the handlers.
bool netTrophyMessageValid(const NetGameMessage& message)
{
    switch (message.id) {
    case uint32_t(TrophyMessage::State): {
        const auto& state = reinterpret_cast<const NetTrophyStateMessage&>(message);
        // The finite test is needed beside the sign test because positive infinity would pass the
        // comparison with zero. A count of 12 passes and 13 refuses the whole record.
        return std::isfinite(state.timeStamp) && state.timeStamp >= 0.0f && state.perPlayerCount <= kMostPerPlayer;
    }
    case uint32_t(TrophyMessage::Rearm):
        return reinterpret_cast<const NetTrophyRearmMessage&>(message).objectId < kTrophyIds;
    case uint32_t(TrophyMessage::Drop): {
        const auto& drop = reinterpret_cast<const NetTrophyDropMessage&>(message);
        return drop.objectId < kTrophyIds && drop.kartIndex <= kNoKart;
    }
    case uint32_t(TrophyMessage::TouchRequest): {
        const auto& touch = reinterpret_cast<const NetTrophyTouchRequestMessage&>(message);
        return touch.objectId < kTrophyIds && touch.kartIndex <= kLastKart;
    }
    case uint32_t(TrophyMessage::TrophiesDropped): {
        const auto& dropped = reinterpret_cast<const NetTrophiesDroppedMessage&>(message);
        return dropped.kartIndex <= kLastKart && dropped.otherKartIndex <= kNoKart &&
               dropped.value <= game::TrophyDrop::kMostTrophies;
    }
    default:
        return false;
    }
}

qevo::QEerrno netDecodeTrophyMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize, uint32_t* outId)
{
    return netDecodeCheckedMessage(data, bits, uint32_t(TrophyMessage::State), uint32_t(TrophyMessage::TrophiesDropped),
                                   &netTrophyMessageValid, record, recordSize, outId);
}

// Asked afresh at each use, so a role that changes between two messages is seen at once. Without a
// network system the answer is offline, which makes sendTouchRequest decide the touch here.
static int32_t roleNow()
{
    const NetMessageDispatcher* dispatcher = NetworkSystemModule::instanceDispatcher();
    return dispatcher != nullptr ? dispatcher->getRole() : kNetworkRoleOffline;
}

// A tuning value that has no handle reads as 0 instead of being dereferenced.
static float valueOf(const game::GameValue* value)
{
    return value != nullptr ? value->asFloat() : 0.0f;
}

// The dispatcher calls plain functions, so this and the two handlers below turn the owner back
// into the object. The casts hold because registerMessages passes `this` as the owner and pairs
// each function with the id of its own record type.
static void handleTrophyState(void* owner, const NetGameMessage& message, int32_t fromPeer)
{
    static_cast<NetTrophyMessages*>(owner)->onTrophyState(reinterpret_cast<const NetTrophyStateMessage&>(message),
                                                          fromPeer);
}

static void handleRearm(void* owner, const NetGameMessage& message, int32_t fromPeer)
{
    static_cast<NetTrophyMessages*>(owner)->onRearm(reinterpret_cast<const NetTrophyRearmMessage&>(message), fromPeer);
}

static void handleTouch(void* owner, const NetGameMessage& message, int32_t fromPeer)
{
    static_cast<NetTrophyMessages*>(owner)->onTouchRequest(
        reinterpret_cast<const NetTrophyTouchRequestMessage&>(message), fromPeer);
}

// The object's address goes in as the owner and is also the key that unregisterMessages removes
// by, so the object must stay in place while registered. Drop and TrophiesDropped pass the decoder
// above but get no handler in this group.
qevo::QEerrno NetTrophyMessages::registerMessages(NetMessageDispatcher& dispatcher)
{
    NetMessageRegistrar group(dispatcher, this);
    group.add(uint32_t(TrophyMessage::State), &handleTrophyState);
    group.add(uint32_t(TrophyMessage::Rearm), &handleRearm);
    // Not delivered locally: the host's own broadcast of an accepted touch must not run again.
    group.add(uint32_t(TrophyMessage::TouchRequest), &handleTouch);
    return group.finish();
}

void NetTrophyMessages::unregisterMessages(NetMessageDispatcher& dispatcher)
{
    dispatcher.unregisterMessagesOf(this);
}

// The gate for messages that carry a decision. On a host or offline it passes local messages
// alone, so another machine cannot set the host's trophy state or re-arm its trophies.
bool NetTrophyMessages::fromHostOrLocal(int32_t fromPeer) const
{
    if (fromPeer == NetMessageDispatcher::kLocalPeer)
        return true;
    // Only a client takes decisions from another machine, and only the host's.
    return roleNow() == kNetworkRoleClient && fromPeer == NetworkSystemModule::instanceHostPeer();
}

// A client changes nothing on the trophy here; its take happens when the host's accepted touch
// comes back through onTouchRequest. A host or an offline game goes straight into that same
// handler, so both routes share one set of checks.
void NetTrophyMessages::sendTouchRequest(uint32_t kartIndex, uint32_t objectId)
{
    NetTrophyTouchRequestMessage message;
    netInitMessage(&message, *netMessageLayout(uint32_t(TrophyMessage::TouchRequest)));
    // Every index from 12 up becomes 12, for example 20 is sent as 12, and onTouchRequest looks up
    // no kart facts for it.
    message.kartIndex = kartIndex < 12 ? kartIndex : 12;
    message.objectId = objectId;
    if (roleNow() == kNetworkRoleClient) {
        NetMessageRecipients host;
        host.mode = 2;
        host.count = 1;
        host.peers[0] = NetworkSystemModule::instanceHostPeer();
        sendNetworkGameMessage(host, message.header);
        return;
    }
    onTouchRequest(message, NetMessageDispatcher::kLocalPeer);
}

void NetTrophyMessages::onTrophyState(const NetTrophyStateMessage& message, int32_t fromPeer)
{
    if (!fromHostOrLocal(fromPeer)) {
        qevo::qeTrace("trophy state from peer %d ignored\n", int(fromPeer));
        return;
    }
    if (trophies == nullptr)
        return;
    const float raceTime = flow != nullptr ? flow->getRaceTime() : 0.0f;
    // The stamp is a moment on the race clock and is turned into time left against this machine's
    // own clock. A stamp of 95.0 at race time 90.0 gives 5.0; at race time 97.0 it gives -2.0,
    // which is passed on as 0. Without a flow the race time counts as 0 and the whole stamp is the
    // time left.
    const float remaining = message.timeStamp - raceTime;
    uint32_t values[12];
    // The handler is public and can be called without the decoder's check, so the count is held to
    // the size of `values` again. Entries from `count` on stay unset, which is why the count
    // travels with the array.
    const uint32_t count = message.perPlayerCount < 12 ? message.perPlayerCount : 12;
    for (uint32_t i = 0; i < count; ++i)
        values[i] = message.perPlayer[i].value;
    trophies->receiveState(remaining > 0.0f ? remaining : 0.0f, values, count);
}

void NetTrophyMessages::onRearm(const NetTrophyRearmMessage& message, int32_t fromPeer)
{
    if (!fromHostOrLocal(fromPeer) || world == nullptr)
        return;
    if (game::TrophyState* trophy = world->findTrophy(message.objectId))
        game::trophyRearm(*trophy, world->positionedSound(), effects);
}

// One path serves the request on the host, the host's decision on a client and a local touch
// offline. The sender is checked first, then the trophy, then the touch rules; a failure at any of
// these steps returns before anything has changed.
void NetTrophyMessages::onTouchRequest(const NetTrophyTouchRequestMessage& message, int32_t fromPeer)
{
    const int32_t role = roleNow();
    // The host judges every machine's request; a client only applies the host's decision.
    if (role == kNetworkRoleClient && !fromHostOrLocal(fromPeer))
        return;
    // This leaves the offline case, where there is no session whose messages could be accepted.
    if (role != kNetworkRoleHost && role != kNetworkRoleClient && fromPeer != NetMessageDispatcher::kLocalPeer)
        return;
    if (world == nullptr)
        return;
    game::TrophyState* trophy = world->findTrophy(message.objectId);
    if (trophy == nullptr)
        return;
    game::TrophyKartFacts facts = {};
    // The range test comes first because getKartFacts takes indices 0 to 11. When there is no such
    // kart, the rules below receive null instead of the zeroed facts.
    const bool hasKart = message.kartIndex < 12 && world->getKartFacts(message.kartIndex, &facts);
    // The kart that carries or has just dropped the trophy is the one that holds it.
    facts.holdsTrophy = facts.holdsTrophy || trophy->holder == message.kartIndex;
    const game::CatchTheTrophyValueHandles& values = game::catchTheTrophyValues();
    if (!game::trophyTouchAllowed(hasKart ? &facts : nullptr, world->systemCheck(), *trophy,
                                  valueOf(values.twelfthPlaceScoringDistance)))
        return;
    // The touch is accepted from here on. The trophy is taken before the kart starts its pickup,
    // so startPickup sees it already taken.
    game::trophyTake(*trophy, message.kartIndex, valueOf(values.values[11]), effects);
    world->startPickup(message.kartIndex, *trophy);
    // The host passes the request on unchanged as its decision, and only after applying it, so a
    // refused touch produces no message. A client does not send it again.
    if (role == kNetworkRoleHost)
        sendNetworkGameMessage(NetMessageRecipients(), message.header);
}

} // namespace network
