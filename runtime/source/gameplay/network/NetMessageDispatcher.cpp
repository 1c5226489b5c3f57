// Messages are written untagged; one fixed-size buffer per send.
#include "gameplay/network/NetMessageDispatcher.h"

#include "base/core/QeTrace.h"
#include "base/core/streams/QeBitStream.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetworkSystems.h"

namespace network {

// Routes game messages by id through one table of handlers. send() first runs a local-delivery
// handler here unless this machine is a client, then writes the message to bits for the transport;
// receive() does the reverse and calls the handler with the sender's peer. Groups fill the table
// through the registrar, which undoes its own ids if one is refused. Registering indexes the table
// right after the layout test, so layouts must exist only for ids below kMaxIds.
qevo::QEerrno NetMessageDispatcher::registerMessage(uint32_t id, NetMessageHandler handler, void* owner,
                                                    bool localDelivery)
{
    if (handler == nullptr || netMessageLayout(id) == nullptr)
        return qevo::QE_EINVAL;
    if (handlers[id].handler != nullptr)
        return qevo::QE_EEXIST;
    handlers[id] = {handler, owner, localDelivery};
    return qevo::QE_OK;
}

void NetMessageDispatcher::unregisterMessage(uint32_t id)
{
    if (id < kMaxIds)
        handlers[id] = {nullptr, nullptr, false};
}

void NetMessageDispatcher::unregisterMessagesOf(const void* owner)
{
    for (Entry& entry : handlers)
        if (entry.handler != nullptr && entry.owner == owner)
            entry = {nullptr, nullptr, false};
}

void NetMessageRegistrar::add(uint32_t id, NetMessageHandler handler, bool localDelivery)
{
    if (result != qevo::QE_OK)
        return;
    result = dispatcher.registerMessage(id, handler, owner, localDelivery);
    // Id 58 sets bit 26 of word 1. A refused id is not marked, so finish() does not take back
    // another owner's entry.
    if (result == qevo::QE_OK)
        added[id / 32] |= 1u << (id % 32); // a registered id is below kMaxIds
}

qevo::QEerrno NetMessageRegistrar::finish()
{
    if (result != qevo::QE_OK)
        for (uint32_t id = 0; id < NetMessageDispatcher::kMaxIds; ++id)
            if ((added[id / 32] >> (id % 32) & 1u) != 0)
                dispatcher.unregisterMessage(id);
    return result;
}

int32_t NetMessageDispatcher::getRole() const
{
    return roleSource != nullptr ? roleSource->getNetworkRole() : role;
}

qevo::QEerrno NetMessageDispatcher::send(const NetMessageRecipients& to, const NetGameMessage& message)
{
    // Comes before the transport test, so a decision is applied offline as well.
    if (message.id < kMaxIds && getRole() != kNetworkRoleClient) {
        // Copied first: a handler may unregister its own id.
        const Entry entry = handlers[message.id];
        if (entry.handler != nullptr && entry.localDelivery)
            entry.handler(entry.owner, message, kLocalPeer);
    }
    if (transport == nullptr)
        return qevo::QE_OK;
    uint8_t buffer[kMaxBytes];
    qevo::QeBitStream stream;
    stream.attach(buffer, sizeof(buffer), false);
    qevo::QEerrno err = netWriteMessage(stream, message);
    if (err != qevo::QE_OK)
        return err;
    const uint32_t bits = stream.getWritePosition();
    if (to.mode == 0)
        return transport->sendBits(-1, buffer, bits);
    // Mode 2 ignores count. Mode 1 is capped at 12 peers, and a count of 0 sends nothing and
    // returns QE_OK.
    const uint32_t count = to.mode == 2 ? 1 : (to.count < NetMessageRecipients::kMaxPeers ? to.count : NetMessageRecipients::kMaxPeers);
    // The first error ends the loop; peers before it have already been served.
    for (uint32_t i = 0; i < count && err == qevo::QE_OK; ++i)
        err = transport->sendBits(to.peers[i], buffer, bits);
    return err;
}

qevo::QEerrno NetMessageDispatcher::receive(const uint8_t* data, uint32_t bits, int32_t fromPeer)
{
    if (data == nullptr || bits > kMaxBytes * 8)
        return qevo::QE_EIO;
    qevo::QeBitStream stream;
    stream.attachBits(data, bits);
    // Aligned to 8 because these bytes are read below as a message struct.
    alignas(8) uint8_t record[kNetMaxRecord];
    uint32_t id = 0;
    const qevo::QEerrno err = netReadMessage(stream, record, sizeof(record), &id);
    if (err != qevo::QE_OK) {
        qevo::qeTrace("net message from peer %d refused (%d)\n", int(fromPeer), int(err));
        return err;
    }
    // A reference is enough: nothing reads the entry once the handler has started, even if that
    // handler unregisters its own id.
    const Entry& entry = handlers[id];
    if (entry.handler == nullptr)
        return qevo::QE_ENOENT;
    entry.handler(entry.owner, *reinterpret_cast<const NetGameMessage*>(record), fromPeer);
    return qevo::QE_OK;
}

qevo::QEerrno sendNetworkGameMessage(const NetMessageRecipients& to, const NetGameMessage& message)
{
    NetworkSystemModule* network = NetworkSystemModule::getInstance();
    return network != nullptr ? network->getDispatcher().send(to, message) : qevo::QE_OK;
}

} // namespace network
