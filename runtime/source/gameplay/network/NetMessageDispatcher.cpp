// Packets are untagged bit streams: the mode bit, the header, then the fields; a packet must end
// exactly where its last field does, so trailing bits are a malformed packet, not padding.
#include "gameplay/network/NetMessageDispatcher.h"

#include "base/core/QeTrace.h"
#include "base/core/streams/QeBitStream.h"

namespace game {

using namespace qevo;

NetGameMessage::~NetGameMessage() = default;

NetMessageDispatcher::NetMessageDispatcher(QeIAllocPool& messagePool) : pool(messagePool) {}

const NetMessageType* NetMessageDispatcher::find(uint32_t category, uint32_t id) const
{
    for (uint32_t i = 0; i < typeCount; ++i) {
        if (types[i].category == category && types[i].id == id)
            return &types[i];
    }
    return nullptr;
}

QEerrno NetMessageDispatcher::registerType(const NetMessageType& type)
{
    if (type.category >= kCategories || type.id >= kIds || type.create == nullptr || type.destroy == nullptr ||
        type.handler == nullptr)
        return QE_EINVAL;
    if (find(type.category, type.id) != nullptr)
        return QE_EEXIST;
    if (typeCount == kMaxTypes)
        return QE_ENOSPC;
    types[typeCount++] = type;
    return QE_OK;
}

void NetMessageDispatcher::unregisterType(uint32_t category, uint32_t id)
{
    const NetMessageType* found = find(category, id);
    if (found != nullptr)
        types[found - types] = types[--typeCount];
}

bool NetMessageDispatcher::isRegistered(uint32_t category, uint32_t id) const
{
    return find(category, id) != nullptr;
}

void NetMessageDispatcher::setTransport(Transport function, void* user)
{
    transport = function;
    transportUser = user;
}

QEerrno NetMessageDispatcher::encode(uint32_t category, uint32_t id, const NetGameMessage& message,
                                     QeBitStream& stream) const
{
    if (find(category, id) == nullptr)
        return QE_ENOENT;
    if (!stream.writeRanged(category, 0, kCategories - 1, false) || !stream.writeRanged(id, 0, kIds - 1, false) ||
        !message.write(stream))
        return QE_EMSGSIZE;
    return QE_OK;
}

QEerrno NetMessageDispatcher::send(uint32_t category, uint32_t id, const NetGameMessage& message, uint32_t mode)
{
    const NetMessageType* type = find(category, id);
    if (type == nullptr)
        return QE_ENOENT;
    uint8_t buffer[kMaxMessageBytes];
    QeBitStream stream;
    stream.attach(buffer, sizeof(buffer), false);
    const QEerrno err = encode(category, id, message, stream);
    if (err != QE_OK)
        return err;
    if (type->localDelivery && role != kClient)
        type->handler(type->context, message, kLocalSender);
    if (role != kOffline && transport != nullptr)
        transport(transportUser, buffer, stream.getWritePosition(), mode);
    return QE_OK;
}

QEerrno NetMessageDispatcher::receive(const uint8_t* data, uint32_t bits, uint32_t sender)
{
    if (data == nullptr || bits == 0 || bits > kMaxMessageBytes * 8) {
        qeTrace("net message: packet of %u bits refused\n", bits);
        return QE_EINVAL;
    }
    QeBitStream stream;
    stream.attachBits(data, bits);
    uint32_t category = 0, id = 0;
    if (stream.isTagged() || !stream.readRanged(&category, 0, kCategories - 1, false) ||
        !stream.readRanged(&id, 0, kIds - 1, false)) {
        qeTrace("net message: no header in %u bits\n", bits);
        return QE_EINVAL;
    }
    const NetMessageType* found = find(category, id);
    if (found == nullptr)
        return QE_ENOENT;
    // A copy: the handler may unregister its own type before the message goes back.
    const NetMessageType type = *found;
    NetGameMessage* message = type.create(pool);
    if (message == nullptr)
        return QE_ENOMEM;
    QEerrno err = QE_OK;
    if (!message->read(stream) || stream.hasError() || stream.getReadPosition() != bits) {
        qeTrace("net message %u/%u: malformed fields\n", category, id);
        err = QE_EINVAL;
    } else {
        type.handler(type.context, *message, sender);
    }
    type.destroy(pool, message);
    return err;
}

} // namespace game
