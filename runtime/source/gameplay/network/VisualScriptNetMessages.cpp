// Shortcut-gate states and multi-animation requests between the machines of a session.
#include "gameplay/network/VisualScriptNetMessages.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/trackside/MultiAnimRequestQueue.h"
#include "gameplay/trackside/ShortcutGateComponent.h"
#include "kart/module/KartModule.h"

#include <cmath>
#include <cstring>

namespace network {

namespace {

// Carries four kinds of visual-scripting event between the machines of a session and applies them
// on arrival. Each send method fills a message, counts it and hands it to the dispatcher; without
// a dispatcher, gate states and fired nodes go straight to their own handler, so a game without a
// network takes the same path. A received message passes through one template that checks it
// before a member handler checks the sender and finds the object, kart or node. registerMessages
// ties the handlers to a dispatcher, and that tie must be undone while the object still exists.
constexpr uint32_t kKartClaim = uint32_t(VisualScriptMessage::KartClaim);
constexpr uint32_t kGateState = uint32_t(VisualScriptMessage::GateState);
constexpr uint32_t kMultiAnimRequest = uint32_t(VisualScriptMessage::MultiAnimRequest);
constexpr uint32_t kNodeFired = uint32_t(VisualScriptMessage::NodeFired);
// Sets are numbered from 0, so 4 is the last one accepted and 5 is refused.
constexpr uint32_t kAnimationSets = 5;
constexpr float kLongestRaceTime = 86400.0f; // s
constexpr uint16_t kDeliverHere = 1;

// These are named arrays because a string literal cannot be a template argument, and handle takes
// its trace name as one.
constexpr char kGateStateName[] = "gate state";
constexpr char kMultiAnimRequestName[] = "animation request";
constexpr char kKartClaimName[] = "kart claim";
constexpr char kNodeFiredName[] = "node fired";

// A received message of the group, checked, to its handler; a refusal is traced.
template <class Message, bool (VisualScriptNetMessages::*On)(const Message&, int32_t), const char* Name>
void handle(void* owner, const NetGameMessage& message, int32_t fromPeer)
{
    VisualScriptNetMessages* self = static_cast<VisualScriptNetMessages*>(owner);
    // The cast is right only because each handler is registered under the id of its own message
    // type; a handler added under another id would read the wrong layout. The check runs first, so
    // a message with a field out of range never reaches the handler.
    if (!netVisualScriptMessageValid(message) || !(self->*On)(reinterpret_cast<const Message&>(message), fromPeer))
        qevo::qeTrace("%s from peer %d not applied\n", Name, int(fromPeer));
}

} // namespace

void netSplitObjectId(const uint8_t id[16], uint64_t* low, uint64_t* high)
{
    uint64_t l = 0;
    uint64_t h = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        // Byte 0 becomes the lowest byte of the half, so the result does not depend on the
        // machine's byte order. An id that starts 0x34, 0x12 and is zero after that gives low =
        // 0x1234. The cast comes before the shift because a byte would otherwise be shifted as an
        // int, too narrow for shifts up to 56.
        l |= uint64_t(id[i]) << (8 * i);
        h |= uint64_t(id[8 + i]) << (8 * i);
    }
    *low = l;
    *high = h;
}

void netJoinObjectId(uint64_t low, uint64_t high, uint8_t id[16])
{
    for (uint32_t i = 0; i < 8; ++i) {
        // The cast keeps only the lowest byte after the shift: 0x1234 shifted by 8 gives 0x12 for
        // byte 1, the reverse of netSplitObjectId.
        id[i] = uint8_t(low >> (8 * i));
        id[8 + i] = uint8_t(high >> (8 * i));
    }
}

bool netVisualScriptMessageValid(const NetGameMessage& message)
{
    // The id decides which layout the message is read as, so it is compared before each cast.
    // Indices 0 to 11 pass; 12 and the 255 of a claim whose kart was not set are refused.
    if (message.id == kKartClaim)
        return reinterpret_cast<const NetKartClaimMessage&>(message).kartIndex < VisualScriptNetMessages::kNoKart;
    if (message.id == kNodeFired)
        return true;
    if (message.id == kGateState) {
        const NetGateStateMessage& m = reinterpret_cast<const NetGateStateMessage&>(message);
        // The two fields must agree: an opened gate names a kart from 0 to 11, a closed one
        // carries exactly 12. A closed gate with kart 3 is refused.
        return m.taken != 0 ? m.kartIndex < VisualScriptNetMessages::kNoKart
                            : m.kartIndex == VisualScriptNetMessages::kNoKart;
    }
    if (message.id == kMultiAnimRequest) {
        const NetMultiAnimRequestMessage& m = reinterpret_cast<const NetMultiAnimRequestMessage&>(message);
        // Both ends of the range pass, 0 and 86400 seconds; NaN and the infinities do not.
        return m.animationSet < kAnimationSets && std::isfinite(m.due) && m.due >= 0.0f && m.due <= kLongestRaceTime;
    }
    return false;
}

qevo::QEerrno netDecodeVisualScriptMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                           uint32_t* outId)
{
    // The ids from kKartClaim to kNodeFired must stay consecutive, since the group is given as a
    // first and a last id. The validator is the same one that handle runs on arrival.
    return netDecodeCheckedMessage(data, bits, kKartClaim, kNodeFired, &netVisualScriptMessageValid, record,
                                   recordSize, outId);
}

VisualScriptNetMessages::~VisualScriptNetMessages()
{
    // The dispatcher keeps this object's address as the owner of the handlers, so they must go
    // before the object does.
    unregisterMessages();
}

qevo::QEerrno VisualScriptNetMessages::registerMessages(NetMessageDispatcher& target)
{
    // Registering again, even with another dispatcher, first drops the earlier handlers, so one
    // object serves at most one dispatcher.
    unregisterMessages();
    NetMessageRegistrar group(target, this);
    group.add(kKartClaim, &handle<NetKartClaimMessage, &VisualScriptNetMessages::onKartClaim, kKartClaimName>);
    group.add(kGateState, &handle<NetGateStateMessage, &VisualScriptNetMessages::onGateState, kGateStateName>, true);
    group.add(kMultiAnimRequest,
              &handle<NetMultiAnimRequestMessage, &VisualScriptNetMessages::onMultiAnimRequest, kMultiAnimRequestName>);
    group.add(kNodeFired, &handle<NetNodeFiredMessage, &VisualScriptNetMessages::onNodeFired, kNodeFiredName>, true);
    const qevo::QEerrno err = group.finish();
    // The dispatcher is remembered only on success. After a failure the pointer stays null, and
    // gate states and fired nodes are applied directly instead of being sent.
    if (err == qevo::QE_OK)
        dispatcher = &target;
    return err;
}

void VisualScriptNetMessages::unregisterMessages()
{
    if (dispatcher == nullptr)
        return;
    dispatcher->unregisterMessagesOf(this);
    // Clearing the pointer makes a second call do nothing, which the destructor relies on after an
    // explicit call.
    dispatcher = nullptr;
}

int32_t VisualScriptNetMessages::role() const
{
    // An override of 0 or more wins; the default of -1 asks the session. host works the same way.
    return roleOverride >= 0 ? roleOverride : netGroupRole(dispatcher);
}

int32_t VisualScriptNetMessages::host() const
{
    return hostOverride >= 0 ? hostOverride : netSessionHostPeer();
}

qevo::QeGameComponentHierarchy* VisualScriptNetMessages::findObject(const uint8_t objectId[16]) const
{
    // When a lookup function is set, its answer is final, even a null one; the world's object list
    // is not searched after it.
    if (objectLookup != nullptr)
        return objectLookup(lookupContext, objectId);
    game::GameModule* game = game::GameModule::getInstance();
    qevo::QeModule* module = game != nullptr ? game->getWorldObjects() : nullptr;
    qevo::QeWorldObjectRecord* record =
        module != nullptr ? static_cast<qevo::QeWorldObjectModule*>(module)->findObjectById(objectId) : nullptr;
    return record != nullptr ? qevo::qeSafeCast<qevo::QeGameComponentHierarchy>(record->root) : nullptr;
}

game::Kart* VisualScriptNetMessages::findKart(uint32_t index) const
{
    game::KartModule* karts = kartsOverride;
    if (karts == nullptr) {
        game::GameModule* game = game::GameModule::getInstance();
        karts = game != nullptr ? game->findSystem<game::KartModule>() : nullptr;
    }
    // The marker 12 and anything above it give null here and are not passed to getKart.
    return karts != nullptr && index < kNoKart ? karts->getKart(index) : nullptr;
}

// This machine's own sends, and on a client the host's.
bool VisualScriptNetMessages::acceptedFrom(int32_t fromPeer) const
{
    if (fromPeer == NetMessageDispatcher::kLocalPeer)
        return true;
    // The role matters as much as the sender: a host refuses every other peer here, and so does an
    // offline game. onKartClaim makes its own exception for clients.
    return role() == kNetworkRoleClient && fromPeer == host();
}

void VisualScriptNetMessages::sendGateState(const uint8_t objectId[16], bool taken, uint32_t kartIndex)
{
    // Only the host or an offline game decides a gate; a client waits for the host's message.
    if (role() == kNetworkRoleClient)
        return;
    NetGateStateMessage m;
    netInitMessage(&m, *netMessageLayout(kGateState));
    m.header.sendOption = kDeliverHere;
    m.taken = taken ? 1 : 0;
    // Closing stores 12 whatever index the caller passed, which is the pairing the validator
    // demands. Opening for kart 3 stores 3; opening for 12 or more leaves just below, before
    // anything is counted or sent.
    m.kartIndex = uint8_t(taken && kartIndex < kNoKart ? kartIndex : kNoKart);
    if (taken && kartIndex >= kNoKart)
        return; // a kart outside the race's list cannot be named
    netSplitObjectId(objectId, &m.objectLow, &m.objectHigh);
    ++sentCount;
    if (dispatcher != nullptr)
        dispatcher->send(NetMessageRecipients(), m.header); // applied here first
    else
        onGateState(m, NetMessageDispatcher::kLocalPeer);
}

void VisualScriptNetMessages::sendMultiAnimRequest(const uint8_t objectId[16], uint32_t animationSet, float due)
{
    // Requests go from the host to other machines only, so an offline game or one without a
    // dispatcher has nobody to send to and counts nothing.
    if (role() != kNetworkRoleHost || dispatcher == nullptr)
        return;
    NetMultiAnimRequestMessage m;
    netInitMessage(&m, *netMessageLayout(kMultiAnimRequest));
    m.due = due;
    m.animationSet = animationSet;
    netSplitObjectId(objectId, &m.objectLow, &m.objectHigh);
    ++sentCount;
    dispatcher->send(NetMessageRecipients(), m.header);
}

void VisualScriptNetMessages::sendNodeFired(uint32_t networkId)
{
    if (role() == kNetworkRoleClient)
        return; // only the host's message fires a node
    NetNodeFiredMessage m;
    netInitMessage(&m, *netMessageLayout(kNodeFired));
    m.networkId = networkId;
    ++sentCount;
    if (dispatcher != nullptr)
        dispatcher->send(NetMessageRecipients(), m.header); // fired here first
    else
        onNodeFired(m, NetMessageDispatcher::kLocalPeer);
}

void VisualScriptNetMessages::sendKartClaim(uint32_t networkId, uint32_t kart)
{
    const int32_t machine = role();
    // Unlike gate states and fired nodes, a claim has no direct path to its handler: offline or
    // without a dispatcher it is dropped uncounted.
    if (dispatcher == nullptr || machine == kNetworkRoleOffline || kart >= kNoKart)
        return;
    NetKartClaimMessage m;
    netInitMessage(&m, *netMessageLayout(kKartClaim));
    m.kartIndex = uint8_t(kart);
    m.networkId = networkId;
    NetMessageRecipients to;
    // A client's claim is addressed to the host alone; a host keeps the default recipients, as the
    // other sends do.
    if (machine == kNetworkRoleClient) {
        to.mode = 2; // the host decides
        to.count = 1;
        to.peers[0] = host();
    }
    ++sentCount;
    dispatcher->send(to, m.header);
}

bool VisualScriptNetMessages::onNodeFired(const NetNodeFiredMessage& message, int32_t fromPeer)
{
    if (!acceptedFrom(fromPeer) || nodes == nullptr) {
        ++refusedCount;
        return false;
    }
    nodes->fireSyncedNode(message.networkId);
    return true;
}

bool VisualScriptNetMessages::onKartClaim(const NetKartClaimMessage& message, int32_t fromPeer)
{
    // A host hears a client's claim only of a kart the client drives; a client hears the host.
    bool accepted = acceptedFrom(fromPeer);
    // kartPeer answers with negative numbers for this machine and for no machine, so the sender
    // must be 0 or more before the two are compared. If kart 5 is driven by peer 2, a claim of it
    // from peer 3 is refused. Without a kartPeer lookup no client's claim is accepted.
    if (!accepted && role() == kNetworkRoleHost && fromPeer >= 0)
        accepted = kartPeer != nullptr && kartPeer(kartPeerContext, message.kartIndex) == fromPeer;
    if (!accepted || nodes == nullptr || message.kartIndex >= kNoKart) {
        ++refusedCount;
        return false;
    }
    nodes->claimSyncedKart(message.networkId, message.kartIndex);
    return true;
}

bool VisualScriptNetMessages::onGateState(const NetGateStateMessage& message, int32_t fromPeer)
{
    uint8_t id[16];
    netJoinObjectId(message.objectLow, message.objectHigh, id);
    // A refused sender leaves the object null, so no search is made and the gate stays null too;
    // all refusals then meet in the one test below.
    qevo::QeGameComponentHierarchy* object = acceptedFrom(fromPeer) ? findObject(id) : nullptr;
    game::ShortcutGateComponent* gate =
        object != nullptr
            ? static_cast<game::ShortcutGateComponent*>(object->findComponent(&game::ShortcutGateComponent::typeInfo))
            : nullptr;
    game::Kart* kart = message.taken != 0 ? findKart(message.kartIndex) : nullptr;
    // Closing needs no kart. Opening for a kart that cannot be found is refused, and the gate
    // stays as it was.
    if (gate == nullptr || (message.taken != 0 && kart == nullptr)) {
        ++refusedCount;
        return false;
    }
    if (kart != nullptr)
        gate->openForKart(*kart);
    else
        gate->close();
    return true;
}

bool VisualScriptNetMessages::onMultiAnimRequest(const NetMultiAnimRequestMessage& message, int32_t fromPeer)
{
    // Only a client takes requests, and only the host's.
    if (fromPeer == NetMessageDispatcher::kLocalPeer || !acceptedFrom(fromPeer) || requests == nullptr) {
        ++refusedCount;
        return false;
    }
    uint8_t id[16];
    netJoinObjectId(message.objectLow, message.objectHigh, id);
    // The queue has the last word. A request it turns down is traced by handle but not added to
    // refusedCount.
    return requests->receive(id, message.animationSet, message.due);
}

} // namespace network
