// Object spawns and pickup contacts between the machines of a session.
#include "gameplay/network/NetPickupMessages.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/maths/QeTransform.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/pickups/PickupComponents.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/pickups/WetWeatherPuddleComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"

#include <cmath>
#include <cstring>

namespace network {

namespace {

// Carries object spawns and pickup contacts between the machines of a session. The host announces
// a spawn, and a client repeats it through its own spawner under the same type and sequence
// number, so later messages can name the object by that pair. Contacts and leavings travel to the
// host as requests or from it as decisions. The on-methods check the range, the sender and then
// that object and kart exist, and count what they refuse. Messages arrive only after
// registerMessages, whose dispatcher is also the one used for sending.
constexpr uint32_t kKartCount = 12;
constexpr uint32_t kSpawnGrouped = uint32_t(WorldObjectMessage::SpawnGrouped);
constexpr uint32_t kSpawnWithArgs = uint32_t(WorldObjectMessage::SpawnWithArgs);
constexpr uint32_t kContact = uint32_t(WorldObjectMessage::PickupKartCollision);
constexpr uint32_t kKartLeft = uint32_t(WorldObjectMessage::PickupKartLeft);
constexpr uint32_t kGroupedArgumentMax = 3; // the grouped spawn's argument field holds 0 to 3

// NaN and infinity are refused in all position and rotation values, since the pose becomes the
// transform given to the spawner.
bool finitePose(const NetPose& pose)
{
    for (float v : pose.position)
        if (!std::isfinite(v))
            return false;
    for (float v : pose.rotation)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Both values are used to look up a spawner and one of its objects, so each must lie below its
// count; the count itself is already out of range.
bool validObject(uint32_t kind, uint32_t sequence)
{
    return kind < game::kSpawnableTypeCount && sequence < game::ObjectSpawner::kSequenceCount;
}

void handleSpawn(void* owner, const NetGameMessage& message, int32_t fromPeer)
{
    NetPickupMessages* self = static_cast<NetPickupMessages*>(owner);
    if (!netPickupMessageValid(message)) {
        // Counted here because onSpawn is not reached; a message that passes is counted by
        // refuse() if it fails later, so no message counts twice.
        ++self->refusedCount;
        qevo::qeTrace("spawn message %u from peer %d out of range\n", unsigned(message.id), int(fromPeer));
        return;
    }
    self->onSpawn(message, fromPeer);
}

void handleContact(void* owner, const NetGameMessage& message, int32_t fromPeer)
{
    NetPickupMessages* self = static_cast<NetPickupMessages*>(owner);
    if (!netPickupMessageValid(message)) {
        ++self->refusedCount;
        qevo::qeTrace("pickup message %u from peer %d out of range\n", unsigned(message.id), int(fromPeer));
        return;
    }
    // One handler serves two ids. The range check lets other ids through as well, but
    // registerMessages ties this handler to kContact and kKartLeft only, so the else branch means
    // kKartLeft.
    if (message.id == kContact)
        self->onContact(reinterpret_cast<const NetPickupKartCollisionMessage&>(message), fromPeer);
    else
        self->onKartLeft(reinterpret_cast<const NetPickupKartLeftMessage&>(message), fromPeer);
}

// Reduces a row-major transform to a position and a unit quaternion. Row 3 is the translation and
// rows 0 to 2 are the axes; the pose has no place for a scale, so transformOf cannot restore one.
void poseOf(const float transform[16], NetPose* pose)
{
    qevo::QeMatrix4 m{};
    std::memcpy(&m, transform, sizeof(m));
    pose->position[0] = m.row[3].x;
    pose->position[1] = m.row[3].y;
    pose->position[2] = m.row[3].z;
    const qevo::QeQuaternion q = qevo::qeQuaternionFromAxes(m.row[0], m.row[1], m.row[2]);
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    const bool usable = std::isfinite(length) && length > 0.0f;
    // Length 2 gives 0.5, which brings the quaternion to unit length. For a zero length the factor
    // is 0 and w becomes 1, so the receiver gets the identity rotation and not a division by zero.
    const float inverse = usable ? 1.0f / length : 0.0f;
    pose->rotation[0] = q.x * inverse;
    pose->rotation[1] = q.y * inverse;
    pose->rotation[2] = q.z * inverse;
    pose->rotation[3] = usable ? q.w * inverse : 1.0f;
}

void transformOf(const NetPose& pose, float out[16])
{
    const qevo::QeQuaternion rotation{pose.rotation[0], pose.rotation[1], pose.rotation[2], pose.rotation[3]};
    const qevo::QeVector4 position{pose.position[0], pose.position[1], pose.position[2], 1.0f};
    qevo::QeMatrix4 m{};
    qevo::QeTransform::fromPositionRotation(position, rotation).toMatrix(&m);
    // The copy of sizeof(m) bytes needs QeMatrix4 to be exactly the 16 floats of the array, here
    // and in poseOf.
    std::memcpy(out, &m, sizeof(m));
}

} // namespace

bool netPickupMessageValid(const NetGameMessage& message)
{
    // The id is read first because it alone tells which struct the bytes hold; no field beyond the
    // header is read before its case is chosen.
    switch (message.id) {
    case kSpawnGrouped: {
        const NetObjectSpawnGroupedMessage& m = reinterpret_cast<const NetObjectSpawnGroupedMessage&>(message);
        return validObject(m.objectKind, m.objectId) && finitePose(m.pose);
    }
    case kSpawnWithArgs: {
        const NetObjectSpawnWithArgsMessage& m = reinterpret_cast<const NetObjectSpawnWithArgsMessage&>(message);
        return validObject(m.objectKind, m.objectId) && finitePose(m.pose);
    }
    case kContact: {
        const NetPickupKartCollisionMessage& m = reinterpret_cast<const NetPickupKartCollisionMessage&>(message);
        // Unlike the hat messages there is no "none" index: a contact needs a kart, so 11 is the
        // highest value accepted.
        return validObject(m.objectKind, m.objectId) && m.kartIndex < kKartCount;
    }
    case kKartLeft: {
        const NetPickupKartLeftMessage& m = reinterpret_cast<const NetPickupKartLeftMessage&>(message);
        return validObject(m.objectKind, m.objectId) && m.kartIndex < kKartCount;
    }
    default:
        return false;
    }
}

qevo::QEerrno netDecodePickupMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                     uint32_t* outId)
{
    return netDecodeCheckedMessage(data, bits, NetPickupMessages::kFirstId, NetPickupMessages::kLastId,
                                   &netPickupMessageValid, record, recordSize, outId);
}

NetPickupMessages::~NetPickupMessages()
{
    // The dispatcher holds this object as a raw owner pointer, so its entries must go before the
    // object does. The dispatcher in turn has to be alive still, or unregisterMessages must have
    // been called earlier.
    unregisterMessages();
}

qevo::QEerrno NetPickupMessages::registerMessages(NetMessageDispatcher& target)
{
    // Gives up the earlier registration first. Without this a second call on the same dispatcher
    // would find its own ids taken and fail with QE_EEXIST.
    unregisterMessages();
    NetMessageRegistrar group(target, this);
    group.add(kSpawnGrouped, &handleSpawn);
    group.add(kSpawnWithArgs, &handleSpawn);
    group.add(kContact, &handleContact);
    group.add(kKartLeft, &handleContact);
    const qevo::QEerrno err = group.finish();
    // Remembered only on success. After a failure dispatcher stays null, the former registration
    // is gone too, and send() falls back to the network system's dispatcher.
    if (err == qevo::QE_OK)
        dispatcher = &target;
    return err;
}

void NetPickupMessages::unregisterMessages()
{
    if (dispatcher == nullptr)
        return;
    dispatcher->unregisterMessagesOf(this);
    dispatcher = nullptr;
}

int32_t NetPickupMessages::role() const
{
    return roleOverride >= 0 ? roleOverride : netGroupRole(dispatcher);
}

int32_t NetPickupMessages::host() const
{
    return hostOverride >= 0 ? hostOverride : netSessionHostPeer();
}

bool NetPickupMessages::fromHost(int32_t fromPeer) const
{
    // True only on a client, for a message that came from the host's peer. The host itself gets
    // false here and has to pass acceptedRequest instead.
    return role() == kNetworkRoleClient && fromPeer != NetMessageDispatcher::kLocalPeer && fromPeer == host();
}

bool NetPickupMessages::acceptedRequest(int32_t fromPeer, uint32_t kartIndex) const
{
    // A local contact counts offline and on the host. A client may not decide for itself, so its
    // own local message is refused.
    if (fromPeer == NetMessageDispatcher::kLocalPeer)
        return role() != kNetworkRoleClient;
    if (role() != kNetworkRoleHost)
        return false;
    // The callback, when set, has the last word on whether the peer drives that kart. Without it
    // the kart must exist and must not be driven on this machine.
    if (peerDrivesKart != nullptr)
        return peerDrivesKart(peerContext, fromPeer, kartIndex);
    const game::Kart* kart = kartAt(kartIndex);
    return kart != nullptr && !kart->locallyDriven;
}

game::Kart* NetPickupMessages::kartAt(uint32_t index) const
{
    return karts != nullptr && index < kKartCount ? karts->getKart(index) : nullptr;
}

static qevo::QeGameComponent* findOnActiveObject(const game::SpawnerSystem* spawners, uint32_t spawnType,
                                                 uint32_t sequence, const qevo::QeObjectTypeInfo& type)
{
    // Walks from type to spawner, from number to active object and from there to its parent, whose
    // children include the component wanted. A null at any step ends in a null answer, so callers
    // need just one test.
    game::ObjectSpawner* spawner = spawners != nullptr ? spawners->getObjectSpawner(spawnType) : nullptr;
    game::SpawnableObjectComponent* object = spawner != nullptr ? spawner->findActive(sequence) : nullptr;
    const qevo::QeGameComponentHierarchy* parent = object != nullptr ? object->parent : nullptr;
    if (parent == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < parent->count; ++i) {
        qevo::QeGameComponent* sibling = parent->children[i];
        // isA matches the type itself and types derived from it, and the first match in child
        // order wins. This test is what makes the static_casts in findPickup and findPuddle valid.
        if (sibling != nullptr && sibling->getTypeInfo()->isA(&type))
            return sibling;
    }
    return nullptr;
}

game::PickupComponentBase* NetPickupMessages::findPickup(uint32_t spawnType, uint32_t sequence) const
{
    return static_cast<game::PickupComponentBase*>(
        findOnActiveObject(spawners, spawnType, sequence, game::PickupComponentBase::typeInfo));
}

game::WetWeatherPuddleComponent* NetPickupMessages::findPuddle(uint32_t sequence) const
{
    return static_cast<game::WetWeatherPuddleComponent*>(
        findOnActiveObject(spawners, game::kSpawnPuddle, sequence, game::WetWeatherPuddleComponent::typeInfo));
}

void NetPickupMessages::send(NetGameMessage& header, bool toHost)
{
    ++sentCount;
    NetMessageRecipients to;
    if (toHost) {
        to.mode = 2;
        to.count = 1;
        to.peers[0] = host();
    }
    // Prefers the dispatcher this group registered with, so requests and answers use the same one;
    // otherwise the network system's is used, which does nothing when there is no such system.
    if (dispatcher != nullptr)
        dispatcher->send(to, header);
    else
        sendNetworkGameMessage(to, header);
}

bool NetPickupMessages::refuse(const NetGameMessage& message, int32_t fromPeer, const char* why)
{
    ++refusedCount;
    qevo::qeTrace("message %u from peer %d refused: %s\n", unsigned(message.id), int(fromPeer), why);
    return false;
}

void NetPickupMessages::sendSpawn(uint32_t type, const float transform[16], uint32_t argument, uint32_t sequence,
                                  uint32_t modelLow, uint32_t modelHigh)
{
    if (role() != kNetworkRoleHost || !validObject(type, sequence))
        return;
    // Two zero model words select the grouped form, which carries the argument. With any other
    // value the words are sent instead and the argument is left out; the receiver then spawns with
    // argument 0.
    if (modelLow == 0 && modelHigh == 0) {
        NetObjectSpawnGroupedMessage m;
        netInitMessage(&m, *netMessageLayout(kSpawnGrouped));
        m.objectKind = type;
        poseOf(transform, &m.pose);
        if (argument > kGroupedArgumentMax)
            qevo::qeTrace("spawn argument %u of type %u sent as %u\n", unsigned(argument), unsigned(type),
                          unsigned(kGroupedArgumentMax));
        // The field holds two bits' worth of values, so an argument of 5 is sent as 3, and the
        // trace above records the change.
        m.group = argument > kGroupedArgumentMax ? kGroupedArgumentMax : argument;
        m.objectId = sequence;
        send(m.header, false);
        return;
    }
    NetObjectSpawnWithArgsMessage m;
    netInitMessage(&m, *netMessageLayout(kSpawnWithArgs));
    m.objectKind = type;
    poseOf(transform, &m.pose);
    m.objectId = sequence;
    m.spawnArgs[0] = modelLow;
    m.spawnArgs[1] = modelHigh;
    send(m.header, false);
}

void NetPickupMessages::sendPickupContact(uint32_t spawnType, uint32_t sequence, uint32_t kartIndex, bool request)
{
    // Checks the same limits as the receiver, so a contact that would be refused there is traced
    // here and never sent.
    if (kartIndex >= kKartCount || !validObject(spawnType, sequence)) {
        qevo::qeTrace("pickup contact of kart %u on type %u, number %u not sent\n", unsigned(kartIndex),
                      unsigned(spawnType), unsigned(sequence));
        return;
    }
    NetPickupKartCollisionMessage m;
    netInitMessage(&m, *netMessageLayout(kContact));
    m.kartIndex = kartIndex;
    m.objectKind = spawnType;
    m.objectId = sequence;
    // A request goes to the host alone; otherwise the contact goes to every machine.
    send(m.header, request);
}

void NetPickupMessages::sendKartReaction(uint32_t type, uint32_t sequence, uint32_t kartIndex)
{
    if (role() != kNetworkRoleHost)
        return;
    // Uses the contact message with request false, so a client handles the reaction in onContact
    // as a decision of the host.
    sendPickupContact(type, sequence, kartIndex, false);
}

void NetPickupMessages::sendKartLeft(uint32_t spawnType, uint32_t sequence, uint32_t kartIndex)
{
    if (kartIndex >= kKartCount || !validObject(spawnType, sequence)) {
        qevo::qeTrace("kart %u leaving type %u, number %u not sent\n", unsigned(kartIndex), unsigned(spawnType),
                      unsigned(sequence));
        return;
    }
    NetPickupKartLeftMessage m;
    netInitMessage(&m, *netMessageLayout(kKartLeft));
    m.kartIndex = kartIndex;
    m.objectKind = spawnType;
    m.objectId = sequence;
    // A client only asks and does not release the kart here; that happens when the host's message
    // comes back. Host and offline run onKartLeft at once, which also shares the release when this
    // machine is the host.
    if (role() == kNetworkRoleClient)
        send(m.header, true);
    else
        onKartLeft(m, NetMessageDispatcher::kLocalPeer);
}

bool NetPickupMessages::sendPickupKartLeft(uint32_t spawnType, uint32_t sequence, uint32_t kartIndex)
{
    // Tested here as well because sendKartLeft returns nothing. True means the leaving was passed
    // on, not that the pickup released the kart.
    if (kartIndex >= kKartCount || !validObject(spawnType, sequence))
        return false;
    sendKartLeft(spawnType, sequence, kartIndex);
    return true;
}

bool NetPickupMessages::onSpawn(const NetGameMessage& message, int32_t fromPeer)
{
    // The range check also passes contact messages, so the id is tested separately before the
    // bytes are read as a spawn.
    if (!netPickupMessageValid(message) || (message.id != kSpawnGrouped && message.id != kSpawnWithArgs))
        return refuse(message, fromPeer, "not a spawn");
    if (!fromHost(fromPeer))
        return refuse(message, fromPeer, "spawns come from the host only");
    const bool grouped = message.id == kSpawnGrouped;
    // Both references name the same bytes. Only the one that fits the id may be read, which is why
    // each field below is chosen through grouped.
    const NetObjectSpawnGroupedMessage& g = reinterpret_cast<const NetObjectSpawnGroupedMessage&>(message);
    const NetObjectSpawnWithArgsMessage& a = reinterpret_cast<const NetObjectSpawnWithArgsMessage&>(message);
    const uint32_t kind = grouped ? g.objectKind : a.objectKind;
    const uint32_t sequence = grouped ? g.objectId : a.objectId;
    game::ObjectSpawner* spawner = spawners != nullptr ? spawners->getObjectSpawner(kind) : nullptr;
    if (spawner == nullptr)
        return refuse(message, fromPeer, "no spawner of the type");
    // A number may be out only once per type, because findActive has to lead later contacts to one
    // object. A repeated spawn message is therefore refused and does not create a second object.
    if (spawner->findActive(sequence) != nullptr)
        return refuse(message, fromPeer, "the number is already out");
    float transform[16];
    transformOf(grouped ? g.pose : a.pose, transform);
    // The host's sequence is passed on, so the client's object answers to the same number. The
    // grouped form has no model words and passes zeros for them.
    const game::SpawnableObjectComponent* object =
        grouped ? spawner->spawn(transform, g.group, sequence, 0, 0)
                : spawner->spawn(transform, 0, sequence, a.spawnArgs[0], a.spawnArgs[1]);
    if (object == nullptr)
        return refuse(message, fromPeer, "the pool is empty");
    return true;
}

bool NetPickupMessages::onContact(const NetPickupKartCollisionMessage& message, int32_t fromPeer)
{
    if (!netPickupMessageValid(message.header))
        return refuse(message.header, fromPeer, "out of range");
    // Puddles branch off before the sender test, since they follow a stricter rule: a request is
    // not enough, and only the host can start one.
    if (message.objectKind == game::kSpawnPuddle)
        return startPuddle(message, fromPeer);
    const bool decision = fromHost(fromPeer);
    // Either the host has decided, or this machine may decide and the sender may speak for the
    // kart. Other combinations, such as one client writing to another, end here.
    if (!decision && !acceptedRequest(fromPeer, message.kartIndex))
        return refuse(message.header, fromPeer, "not the kart's machine or the host");
    game::PickupComponentBase* pickup = findPickup(message.objectKind, message.objectId);
    game::Kart* kart = kartAt(message.kartIndex);
    if (pickup == nullptr || kart == nullptr)
        return refuse(message.header, fromPeer, "no such pickup or kart");
    // The host's own checks decide a request, and a take shares itself with every machine.
    pickup->onKartContact(*kart);
    // onKartContact is not asked for a result; the answer is read from the pickup's state, so it
    // is true only if this very kart ends up as the collector.
    return pickup->state == game::PickupComponentBase::kStateCollected && pickup->collectingKart == kart;
}

// The host lays the puddles and starts them; the spawn reaches a client inactive and ownerless.
bool NetPickupMessages::startPuddle(const NetPickupKartCollisionMessage& message, int32_t fromPeer)
{
    if (!fromHost(fromPeer))
        return refuse(message.header, fromPeer, "puddles start by the host's word only");
    game::WetWeatherPuddleComponent* puddle = findPuddle(message.objectId);
    game::Kart* kart = kartAt(message.kartIndex);
    if (puddle == nullptr || kart == nullptr)
        return refuse(message.header, fromPeer, "no such puddle or kart");
    // Keeps a repeated message from activating the same puddle again, possibly for another kart.
    if (puddle->isActive())
        return refuse(message.header, fromPeer, "the puddle has started already");
    puddle->activate(kart);
    return true;
}

bool NetPickupMessages::onKartLeft(const NetPickupKartLeftMessage& message, int32_t fromPeer)
{
    if (!netPickupMessageValid(message.header))
        return refuse(message.header, fromPeer, "out of range");
    const bool decision = fromHost(fromPeer);
    if (!decision && !acceptedRequest(fromPeer, message.kartIndex))
        return refuse(message.header, fromPeer, "not the kart's machine or the host");
    game::PickupComponentBase* pickup = findPickup(message.objectKind, message.objectId);
    game::Kart* kart = kartAt(message.kartIndex);
    if (pickup == nullptr || kart == nullptr)
        return refuse(message.header, fromPeer, "no such pickup or kart");
    const bool released = pickup->releaseKart(*kart);
    // Only the host passes a release on, and only one that took place. If a client did so too,
    // each decision it received would set off another message.
    if (released && role() == kNetworkRoleHost) {
        // Copied because send() takes a header it may change, while the received message is const.
        NetPickupKartLeftMessage shared = message;
        send(shared.header, false);
    }
    return released;
}

} // namespace network
