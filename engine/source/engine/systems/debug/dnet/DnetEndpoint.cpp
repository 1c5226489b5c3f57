// Tool-link endpoint: registration and the hand-over of messages and replies.
#include "engine/systems/debug/dnet/DnetEndpoint.h"

#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetRecord.h"

#include "dnet_general.pb-c.h"

#include <cstdio>
#include <cstring>

namespace qevo {

// Turns a tool's packed stream request into an address and port, and passes messages between one
// endpoint and the link. An endpoint must be opened before use: until then deliver(), write() and
// completeRequest() answer QE_ENOTCONN. After that, deliver() filters by message type and calls
// the handler on the caller's thread, while the two sending methods forward to DnetCore::send()
// under the endpoint's name.
QEerrno dnetReadStreamRequest(ProtobufCAllocator* allocator, const uint8_t* payload, uint32_t length,
                              bool allowRemote, uint32_t* address, uint16_t* port)
{
    Qevo__Proto__General__StreamConnectRequest* request =
        qevo__proto__general__stream_connect_request__unpack(allocator, length, payload);
    if (request == nullptr)
        return qeSetErrno(QE_EIO);
    QEerrno result = QE_OK;
    if (request->ip.len != 4) {
        result = QE_EMSGSIZE;
    } else {
        // The first byte is the highest: 127, 0, 0, 1 gives 0x7F000001. Both outputs are written
        // before the address check, so they are meaningful only when the result is QE_OK.
        const uint8_t* ip = request->ip.data;
        *address = uint32_t(ip[0]) << 24 | uint32_t(ip[1]) << 16 | uint32_t(ip[2]) << 8 | ip[3];
        *port = uint16_t(request->port);
        if (!qeIsLoopbackAddress(*address) && !allowRemote)
            result = QE_EACCES; // the tool may not point the game at another machine
    }
    // Reached on refusal as well, so the unpacked request goes back to the allocator it came from.
    qevo__proto__general__stream_connect_request__free_unpacked(request, allocator);
    return result != QE_OK ? qeSetErrno(result) : QE_OK;
}

DnetEndpoint::DnetEndpoint(const char* text, QeIAllocPool* owner, uint32_t channels)
    : pool(owner), channelCount(channels)
{
    snprintf(name, sizeof(name), "%s", text != nullptr ? text : "");
}

QEerrno DnetEndpoint::open(DnetCore* newLink, const char* type)
{
    if (newLink == nullptr || type == nullptr)
        return qeSetErrno(QE_EINVAL);
    // The first link and type stay for the endpoint's lifetime, as nothing here resets them.
    if (link != nullptr)
        return qeSetErrno(QE_EALREADY);
    link = newLink;
    messageType = type;
    return QE_OK;
}

QEerrno DnetEndpoint::deliver(const DnetMessage& message)
{
    if (link == nullptr)
        return qeSetErrno(QE_ENOTCONN);
    if (message.type == nullptr || strcmp(message.type, messageType) != 0)
        return qeSetErrno(QE_EINVAL);
    if (handler.callback == nullptr)
        return QE_OK;
    return handler.callback(handler.object, message);
}

QEerrno DnetEndpoint::write(const void* data, uint32_t size)
{
    if (link == nullptr)
        return qeSetErrno(QE_ENOTCONN);
    return link->send(name, DnetCore::SEND_BYTES, data, size);
}

QEerrno DnetEndpoint::completeRequest(const uint32_t request[2])
{
    if (link == nullptr)
        return qeSetErrno(QE_ENOTCONN);
    return link->send(name, DnetCore::SEND_COMPLETION, request, 2 * sizeof(uint32_t));
}

} // namespace qevo
