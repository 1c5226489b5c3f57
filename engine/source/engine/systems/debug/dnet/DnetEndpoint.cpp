// Tool-link endpoint: registration and the hand-over of messages and replies.
#include "engine/systems/debug/dnet/DnetEndpoint.h"

#include "engine/systems/debug/dnet/DnetCore.h"

#include <cstdio>
#include <cstring>

namespace qevo {

DnetEndpoint::DnetEndpoint(const char* text, QeIAllocPool* owner, uint32_t channels)
    : pool(owner), channelCount(channels)
{
    snprintf(name, sizeof(name), "%s", text != nullptr ? text : "");
}

QEerrno DnetEndpoint::open(DnetCore* newLink, const char* type)
{
    if (newLink == nullptr || type == nullptr)
        return qeSetErrno(QE_EINVAL);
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
