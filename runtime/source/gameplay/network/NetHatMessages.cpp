// Hat take, event, throw-off and respawn messages.
#include "gameplay/network/NetHatMessages.h"

#include "base/core/QeTrace.h"
#include "base/core/maths/QeTransform.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/race/HatComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"

#include <cmath>

namespace network {

namespace {

// Carries hat actions between machines. The send methods, called for the pickup system, fill one
// message and pass it to send(), which addresses the host or every machine. Received messages come
// back through the static handlers, which check the fields and call the matching on-method; that
// one checks the sender, looks up the hat through pickups and changes the race. kNoKart is both
// the number of karts and the index for "none", so a wire index may be 0 to 12.
constexpr uint32_t kNoKart = 12;
// The bounds for netDecodeHatMessage. A further hat message needs an id between them, a case in
// netHatMessageValid and a handler in registerMessages.
constexpr uint32_t kFirstHatId = uint32_t(WorldObjectMessage::HatKartCollision);
constexpr uint32_t kLastHatId = uint32_t(WorldObjectMessage::HatRespawn);

// One NaN or infinity refuses the whole array, so the handler never passes such values on to the
// matrix built in onThrowOff.
bool finite(const float* values, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// The cast to the concrete record only makes sense for the matching id, and registerMessages gives
// that by tying each handler to one id. A message out of range is dropped silently, and the answer
// of onTake is not passed on.
void handleTake(void* owner, const NetGameMessage& message, int32_t fromPeer)
{
    if (netHatMessageValid(message))
        static_cast<NetHatMessages*>(owner)->onTake(reinterpret_cast<const NetHatKartCollisionMessage&>(message), fromPeer);
}

void handleEvent(void* owner, const NetGameMessage& message, int32_t fromPeer)
{
    if (netHatMessageValid(message))
        static_cast<NetHatMessages*>(owner)->onEvent(reinterpret_cast<const NetHatEventMessage&>(message), fromPeer);
}

void handleThrowOff(void* owner, const NetGameMessage& message, int32_t fromPeer)
{
    if (netHatMessageValid(message))
        static_cast<NetHatMessages*>(owner)->onThrowOff(reinterpret_cast<const NetHatDropMessage&>(message), fromPeer);
}

void handleRespawn(void* owner, const NetGameMessage& message, int32_t fromPeer)
{
    if (netHatMessageValid(message))
        static_cast<NetHatMessages*>(owner)->onRespawn(reinterpret_cast<const NetHatRespawnMessage&>(message), fromPeer);
}

} // namespace

bool netHatMessageValid(const NetGameMessage& message)
{
    switch (message.id) {
    case uint32_t(WorldObjectMessage::HatKartCollision):
        // Index 12 passes here because it is a legal "none" on the wire; onTake refuses it later,
        // since kartAt(12) is null.
        return reinterpret_cast<const NetHatKartCollisionMessage&>(message).kartIndex <= kNoKart;
    case uint32_t(WorldObjectMessage::HatEvent):
        return reinterpret_cast<const NetHatEventMessage&>(message).kartIndex <= kNoKart;
    case uint32_t(WorldObjectMessage::HatDrop): {
        const NetHatDropMessage& drop = reinterpret_cast<const NetHatDropMessage&>(message);
        // position[3] is left unchecked because onThrowOff puts 1.0 there itself.
        return drop.kartIndex <= kNoKart && drop.attackerIndex <= kNoKart && finite(drop.position, 3) &&
               finite(drop.rotation, 4);
    }
    case uint32_t(WorldObjectMessage::HatRespawn):
        return true;
    default:
        return false;
    }
}

qevo::QEerrno netDecodeHatMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                  uint32_t* outId)
{
    return netDecodeCheckedMessage(data, bits, kFirstHatId, kLastHatId, &netHatMessageValid, record, recordSize,
                                   outId);
}

qevo::QEerrno NetHatMessages::registerMessages(NetMessageDispatcher& dispatcher)
{
    // No id asks for local delivery, so a host's own send does not run these handlers; what it
    // announces must be applied on the host by other means.
    NetMessageRegistrar group(dispatcher, this);
    group.add(uint32_t(WorldObjectMessage::HatKartCollision), &handleTake);
    group.add(uint32_t(WorldObjectMessage::HatEvent), &handleEvent);
    group.add(uint32_t(WorldObjectMessage::HatDrop), &handleThrowOff);
    group.add(uint32_t(WorldObjectMessage::HatRespawn), &handleRespawn);
    return group.finish();
}

void NetHatMessages::unregisterMessages(NetMessageDispatcher& dispatcher)
{
    dispatcher.unregisterMessagesOf(this);
}

int32_t NetHatMessages::role() const
{
    if (roleOverride >= 0)
        return roleOverride;
    NetworkSystemModule* module = NetworkSystemModule::getInstance();
    // Without a network system the machine counts as offline, and accepted() then lets only local
    // messages through.
    return module != nullptr ? module->getDispatcher().getRole() : kNetworkRoleOffline;
}

int32_t NetHatMessages::host() const
{
    return hostOverride >= 0 ? hostOverride : netSessionHostPeer();
}

// The host takes requests from any peer; a client only the host's decisions.
bool NetHatMessages::accepted(int32_t fromPeer) const
{
    if (fromPeer == NetMessageDispatcher::kLocalPeer)
        return true;
    const int32_t r = role();
    return r == kNetworkRoleHost || (r == kNetworkRoleClient && fromPeer == host());
}

void NetHatMessages::send(NetGameMessage& header, bool toHost)
{
    NetMessageRecipients to;
    if (toHost) {
        to.mode = 2;
        to.count = 1;
        to.peers[0] = host();
    }
    ++sentCount;
    sendNetworkGameMessage(to, header);
}

game::Kart* NetHatMessages::kartAt(uint32_t index) const
{
    game::KartModule* module = pickups != nullptr ? pickups->getKartModule() : nullptr;
    return module != nullptr && index < kNoKart ? module->getKart(index) : nullptr;
}

void NetHatMessages::sendHatTake(uint32_t objectId, uint32_t kartIndex)
{
    NetHatKartCollisionMessage message;
    netInitMessage(&message, *netMessageLayout(uint32_t(WorldObjectMessage::HatKartCollision)));
    // Larger indexes fold to 12, so 40 goes out as "none" and not as a value the receiver's range
    // check would refuse.
    message.kartIndex = kartIndex < kNoKart ? kartIndex : kNoKart;
    message.objectId = objectId;
    send(message.header, role() == kNetworkRoleClient);
}

void NetHatMessages::sendHatThrowOff(uint32_t objectId, uint32_t kartIndex, uint32_t attackerIndex,
                                     const qevo::QeMatrix4& target)
{
    NetHatDropMessage message;
    netInitMessage(&message, *netMessageLayout(uint32_t(WorldObjectMessage::HatDrop)));
    message.kartIndex = kartIndex < kNoKart ? kartIndex : kNoKart;
    message.attackerIndex = attackerIndex < kNoKart ? attackerIndex : kNoKart;
    message.objectId = objectId;
    message.position[0] = target.row[3].x;
    message.position[1] = target.row[3].y;
    message.position[2] = target.row[3].z;
    message.position[3] = 1.0f;
    const qevo::QeQuaternion q = qevo::qeQuaternionFromAxes(target.row[0], target.row[1], target.row[2]);
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Scales the quaternion to unit length: (0, 0, 0, 2) has length 2, inverse 0.5 and goes out as
    // (0, 0, 0, 1). A zero length would mean a division by zero, so inverse is 0 then and w is set
    // to 1 below, the identity rotation.
    const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
    message.rotation[0] = q.x * inverse;
    message.rotation[1] = q.y * inverse;
    message.rotation[2] = q.z * inverse;
    message.rotation[3] = length > 0.0f ? q.w * inverse : 1.0f;
    send(message.header, role() == kNetworkRoleClient);
}

void NetHatMessages::sendHatEvent(uint32_t objectId, uint32_t kartIndex, uint8_t value)
{
    NetHatEventMessage message;
    netInitMessage(&message, *netMessageLayout(uint32_t(WorldObjectMessage::HatEvent)));
    message.kartIndex = kartIndex < kNoKart ? kartIndex : kNoKart;
    message.objectId = objectId;
    message.value = value;
    send(message.header, role() == kNetworkRoleClient);
}

void NetHatMessages::sendHatRespawn(uint32_t objectId)
{
    NetHatRespawnMessage message;
    netInitMessage(&message, *netMessageLayout(uint32_t(WorldObjectMessage::HatRespawn)));
    message.objectId = objectId;
    // Goes to every machine whatever the role: a respawn is no request, and onRespawn acts on it
    // only on a client.
    send(message.header, false);
}

bool NetHatMessages::onTake(const NetHatKartCollisionMessage& message, int32_t fromPeer)
{
    game::HatComponent* hat = pickups != nullptr ? pickups->findHat(message.objectId) : nullptr;
    game::Kart* kart = kartAt(message.kartIndex);
    // After this test pickups is known to be non-null, since a null one leaves hat null; the calls
    // below rely on that.
    if (!accepted(fromPeer) || hat == nullptr || kart == nullptr)
        return false;
    // A client applies the host's decision straight to the hat. The host goes through the pickup
    // system's request instead, so its answer is read from the wearer afterwards.
    if (role() == kNetworkRoleClient)
        return hat->take(*kart, pickups->getHatAttachedTime());
    // The host decides, then tells every machine.
    pickups->requestHatTake(*hat, *kart);
    return hat->wearer == kart;
}

bool NetHatMessages::onEvent(const NetHatEventMessage& message, int32_t fromPeer)
{
    game::HatComponent* hat = pickups != nullptr ? pickups->findHat(message.objectId) : nullptr;
    // Value 0, the hat leaving its kart, is the one event handled. The kart index is not looked
    // up, so 12 is accepted here and simply passed on.
    if (!accepted(fromPeer) || hat == nullptr || message.value != 0)
        return false;
    const bool dropped = pickups->dropHat(hat);
    // Shares only a drop that happened and that a peer asked for. A client must not send here, as
    // its message would go back to the host as a new request.
    if (dropped && role() == kNetworkRoleHost && fromPeer != NetMessageDispatcher::kLocalPeer)
        sendHatEvent(message.objectId, message.kartIndex, 0);
    return dropped;
}

bool NetHatMessages::onThrowOff(const NetHatDropMessage& message, int32_t fromPeer)
{
    game::HatComponent* hat = pickups != nullptr ? pickups->findHat(message.objectId) : nullptr;
    // Only this kart is required. The attacker may be missing: index 12 gives a null pointer below
    // and the throw-off still goes ahead.
    game::Kart* kart = kartAt(message.kartIndex);
    if (!accepted(fromPeer) || hat == nullptr || kart == nullptr)
        return false;
    const qevo::QeQuaternion rotation{message.rotation[0], message.rotation[1], message.rotation[2], message.rotation[3]};
    const qevo::QeVector4 position{message.position[0], message.position[1], message.position[2], 1.0f};
    qevo::QeTransform parts = qevo::QeTransform::fromPositionRotation(position, rotation);
    qevo::QeMatrix4 target{};
    parts.toMatrix(&target);
    // On the host the system shares the decision itself.
    return pickups->onHatThrownOff(*kart, kartAt(message.attackerIndex), *hat, target) != 0;
}

bool NetHatMessages::onRespawn(const NetHatRespawnMessage& message, int32_t fromPeer)
{
    game::HatComponent* hat = pickups != nullptr ? pickups->findHat(message.objectId) : nullptr;
    // Only the host ends a hat's time on the ground.
    if (hat == nullptr || fromPeer == NetMessageDispatcher::kLocalPeer || role() != kNetworkRoleClient ||
        fromPeer != host())
        return false;
    hat->despawn();
    return true;
}

} // namespace network
