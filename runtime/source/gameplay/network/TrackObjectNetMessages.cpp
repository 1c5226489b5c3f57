// Mover orders and mover collisions between the machines of a session.
#include "gameplay/network/TrackObjectNetMessages.h"

#include "base/core/QeTrace.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/trackside/MoverBaseClass.h"
#include "gameplay/trackside/TracksideSystems.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"

#include <cmath>

namespace network {

namespace {

constexpr uint32_t kKartCount = 12;
constexpr float kLongestRaceTime = 86400.0f; // s; a time beyond a day is no race's
constexpr uint16_t kOrderSendOption = 1;

// Both ends are allowed: 0 and 86400 pass, -0.5 and 86401 do not, nor does a NaN or an infinity.
bool validTime(float t)
{
    return std::isfinite(t) && t >= 0.0f && t <= kLongestRaceTime;
}

// The field check runs first and short-circuits, so onOrder never gets a time out of range from
// here. A message failing that check is traced but not added to refusedCount, which onOrder keeps.
void handleOrder(void* owner, const NetGameMessage& message, int32_t fromPeer)
{
    TrackObjectNetMessages* self = static_cast<TrackObjectNetMessages*>(owner);
    if (!netTrackObjectMessageValid(message) || !self->onOrder(message, fromPeer))
        qevo::qeTrace("mover message %u from peer %d not applied\n", unsigned(message.id), int(fromPeer));
}

// The cast waits for the check because that also confirms the id, and with it the record's type.
// Unlike an order, a collision that onCollision turns down leaves no trace line here.
void handleCollision(void* owner, const NetGameMessage& message, int32_t fromPeer)
{
    TrackObjectNetMessages* self = static_cast<TrackObjectNetMessages*>(owner);
    if (!netTrackObjectMessageValid(message))
        qevo::qeTrace("mover collision from peer %d refused\n", int(fromPeer));
    else
        self->onCollision(reinterpret_cast<const NetMoverCollisionMessage&>(message), fromPeer);
}

} // namespace

// The id decides which record type the message is read as, so the caller must pass a record whose
// storage matches its id. Ids outside the six listed are refused without reading further fields.
bool netTrackObjectMessageValid(const NetGameMessage& message)
{
    switch (message.id) {
    case uint32_t(TrackObjectMessage::MoverEnable):
    case uint32_t(TrackObjectMessage::MoverContinue):
        return validTime(reinterpret_cast<const NetMoverTimeMessage&>(message).raceTime);
    case uint32_t(TrackObjectMessage::MoverDisable):
    case uint32_t(TrackObjectMessage::MoverStop):
    case uint32_t(TrackObjectMessage::MoverPause):
        return true;
    case uint32_t(TrackObjectMessage::MoverCollision):
        return reinterpret_cast<const NetMoverCollisionMessage&>(message).kartIndex < kKartCount;
    default:
        return false;
    }
}

qevo::QEerrno netDecodeTrackObjectMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                          uint32_t* outId)
{
    return netDecodeCheckedMessage(data, bits, TrackObjectNetMessages::kFirstId, TrackObjectNetMessages::kLastId,
                                   &netTrackObjectMessageValid, record, recordSize, outId);
}

TrackObjectNetMessages::~TrackObjectNetMessages()
{
    unregisterMessages();
}

qevo::QEerrno TrackObjectNetMessages::registerMessages(NetMessageDispatcher& target)
{
    // Registering again first drops the earlier registration, so this object is never registered
    // with two dispatchers and the destructor has just one to undo.
    unregisterMessages();
    NetMessageRegistrar group(target, this);
    // The loop stops short of kLastId, covering the orders 75 to 79; the collision, 80, is added
    // on its own with a different handler and without the flag.
    for (uint32_t id = kFirstId; id < kLastId; ++id)
        group.add(id, &handleOrder, true);
    // The host re-sends a collision it accepted; that must not reach its own handler again.
    group.add(kLastId, &handleCollision);
    // The dispatcher is remembered only on success. After an error it stays null, so a later
    // unregister does nothing and sends go nowhere.
    const qevo::QEerrno err = group.finish();
    if (err == qevo::QE_OK)
        dispatcher = &target;
    return err;
}

void TrackObjectNetMessages::unregisterMessages()
{
    // Also the case after forgetDispatcher, where the old dispatcher must not be touched.
    if (dispatcher == nullptr)
        return;
    dispatcher->unregisterMessagesOf(this);
    dispatcher = nullptr;
}

// The mover system's role wins over the dispatcher's when both are there; with neither, the game
// counts as offline, so orders and collisions are decided here.
int32_t TrackObjectNetMessages::role() const
{
    if (movers != nullptr)
        return movers->getNetworkRole();
    return dispatcher != nullptr ? dispatcher->getRole() : kNetworkRoleOffline;
}

int32_t TrackObjectNetMessages::host() const
{
    return hostOverride >= 0 ? hostOverride : netSessionHostPeer();
}

// Orders come from this machine's own send, or on a client from the host.
bool TrackObjectNetMessages::acceptedOrder(int32_t fromPeer) const
{
    if (fromPeer == NetMessageDispatcher::kLocalPeer)
        return true;
    return role() == kNetworkRoleClient && fromPeer == host();
}

// The rule depends on the role: a client believes the host alone, an offline machine takes nothing
// from a peer, and the host asks whether the sender may speak for that kart.
bool TrackObjectNetMessages::acceptedCollision(int32_t fromPeer, uint32_t kartIndex) const
{
    if (fromPeer == NetMessageDispatcher::kLocalPeer)
        return true;
    const int32_t r = role();
    if (r == kNetworkRoleClient)
        return fromPeer == host();
    if (r != kNetworkRoleHost)
        return false;
    if (peerDrivesKart != nullptr)
        return peerDrivesKart(peerContext, fromPeer, kartIndex);
    // Without the callback the sender's identity is not compared with the kart's driver. If the
    // host drives kart 3 itself, a peer's message naming kart 3 is refused, while one naming a
    // kart it does not drive locally passes. A missing kart is refused too.
    game::KartModule* karts = movers != nullptr ? movers->getKartModule() : nullptr;
    const game::Kart* kart = karts != nullptr ? karts->getKart(kartIndex) : nullptr;
    return kart != nullptr && !kart->locallyDriven;
}

void TrackObjectNetMessages::send(NetGameMessage& header, bool toHost)
{
    // Counts the attempt, even when there is no dispatcher to pass the message to.
    ++sentCount;
    NetMessageRecipients to;
    // Left at its defaults for a message to everyone; a request to the host narrows it to that
    // single peer.
    if (toHost) {
        to.mode = 2;
        to.count = 1;
        to.peers[0] = host();
    }
    if (dispatcher != nullptr)
        dispatcher->send(to, header);
}

void TrackObjectNetMessages::sendOrder(uint32_t id, uint32_t moverHash, float raceTime)
{
    // The upper bound is exclusive, so a collision id cannot be sent as an order. This check also
    // comes before the layout lookup, whose result is used without a null test.
    if (id < kFirstId || id >= kLastId || role() == kNetworkRoleClient)
        return;
    // One buffer serves both order records, aligned so that it can be viewed as either; the layout
    // chosen by id decides which one is set up in it.
    alignas(8) uint8_t record[sizeof(NetMoverTimeMessage)];
    const NetMessageLayout* layout = netMessageLayout(id);
    netInitMessage(record, *layout);
    NetGameMessage& header = *reinterpret_cast<NetGameMessage*>(record);
    header.sendOption = kOrderSendOption;
    // Enable and continue are the two orders that carry a time; for the other three raceTime is
    // ignored.
    if (id == uint32_t(TrackObjectMessage::MoverEnable) || id == uint32_t(TrackObjectMessage::MoverContinue)) {
        NetMoverTimeMessage& m = reinterpret_cast<NetMoverTimeMessage&>(header);
        m.moverHash = moverHash;
        m.raceTime = raceTime;
    } else {
        reinterpret_cast<NetMoverOrderMessage&>(header).moverHash = moverHash;
    }
    if (dispatcher != nullptr)
        send(header, false); // the dispatcher applies it here first
    else
        onOrder(header, NetMessageDispatcher::kLocalPeer);
}

void TrackObjectNetMessages::sendCollision(uint32_t moverHash, const game::Kart& kart)
{
    game::KartModule* karts = movers != nullptr ? movers->getKartModule() : nullptr;
    NetMoverCollisionMessage m;
    netInitMessage(&m, *netMessageLayout(uint32_t(TrackObjectMessage::MoverCollision)));
    m.moverHash = moverHash;
    // A missing kart module gives 12, one past the last valid index, so the test below handles it
    // like a kart that is not in the list.
    m.kartIndex = karts != nullptr ? karts->indexOfKart(&kart) : kKartCount;
    if (m.kartIndex >= kKartCount)
        return; // a kart outside the race's list cannot be named to the others
    // A client does not touch its own mover here. It sends the request and applies the collision
    // when the host's shared decision comes back through handleCollision. The host and an offline
    // game decide at once, as a local message.
    if (role() == kNetworkRoleClient)
        send(m.header, true);
    else
        onCollision(m, NetMessageDispatcher::kLocalPeer);
}

bool TrackObjectNetMessages::onOrder(const NetGameMessage& message, int32_t fromPeer)
{
    game::MoverBaseClass* mover = nullptr;
    // An id outside 75 to 79 leaves the mover null and is refused below, before the switch. The
    // hash is read through the plain order record even for the timed orders, so both records must
    // keep it in the same place.
    if (movers != nullptr && message.id >= kFirstId && message.id < kLastId)
        mover = movers->findMoverByNameHash(reinterpret_cast<const NetMoverOrderMessage&>(message).moverHash);
    if (!acceptedOrder(fromPeer) || mover == nullptr) {
        ++refusedCount;
        return false;
    }
    switch (message.id) {
    case uint32_t(TrackObjectMessage::MoverEnable):
        mover->enableAt(reinterpret_cast<const NetMoverTimeMessage&>(message).raceTime);
        break;
    case uint32_t(TrackObjectMessage::MoverDisable):
        mover->disable();
        break;
    case uint32_t(TrackObjectMessage::MoverStop):
        mover->stop();
        break;
    case uint32_t(TrackObjectMessage::MoverPause):
        mover->pause();
        break;
    // Only continue can get here, since the range test above let through 75 to 79 and the other
    // four have their own cases.
    default:
        mover->continueAt(reinterpret_cast<const NetMoverTimeMessage&>(message).raceTime);
        break;
    }
    return true;
}

// Runs on each side: on the host for its own and its clients' collisions, on a client for what the
// host shares. The index is tested again because sendCollision calls this directly, without the
// handler's check.
bool TrackObjectNetMessages::onCollision(const NetMoverCollisionMessage& message, int32_t fromPeer)
{
    game::KartModule* karts = movers != nullptr ? movers->getKartModule() : nullptr;
    game::Kart* kart = karts != nullptr && message.kartIndex < kKartCount ? karts->getKart(message.kartIndex) : nullptr;
    game::MoverBaseClass* mover = movers != nullptr ? movers->findMoverByNameHash(message.moverHash) : nullptr;
    if (kart == nullptr || mover == nullptr || !acceptedCollision(fromPeer, message.kartIndex)) {
        ++refusedCount;
        return false;
    }
    // The mover has the last word. A collision it ignores returns false without counting as
    // refused, and the host does not share it.
    if (!mover->onKartCollision(*kart))
        return false;
    // Sharing comes after the mover took the collision, so clients hear of accepted ones only. A
    // client stops here, which keeps a shared collision from being sent round again.
    if (role() == kNetworkRoleHost) {
        // The received message is const and its header needs another send option, so a copy is
        // sent.
        NetMoverCollisionMessage shared = message;
        shared.header.sendOption = 0;
        send(shared.header, false);
    }
    return true;
}

} // namespace network
