/*
 * Keeps one message handler on the tool link for an owner and turns the link's state and queue
 * into calls on that owner. A successful attach with a link leaves pool, handler and link all set,
 * and detach clears them together. In between, the owner's update follows the connection and,
 * while it lasts, drains the queue through the answer callback. Each request is read into the same
 * buffer, so the callback must be done with the payload when it returns.
 */
#include "engine/systems/debug/QeLinkRequestServer.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"

namespace qevo {

QEerrno QeLinkRequestServer::attach(QeIAllocPool* newPool, DnetCore* newLink, const QeLinkHandlerDesc& desc)
{
    // The old handler goes first, even if the new one then fails; attaching to a null link is
    // therefore the same as detaching.
    detach();
    if (newLink == nullptr)
        return QE_OK;
    pool = newPool;
    handler = qeNewFromPool<DnetMessageHandler>(pool, desc.name, pool, desc.maxMsgTypes, desc.sendBufferSize,
                                                desc.recvBufferSize);
    if (handler == nullptr || handler->outgoingQueue() == nullptr || newLink->addHandler(handler) != QE_OK) {
        qeDeleteFromPoolAndNull(pool, handler);
        pool = nullptr;
        return qeSetErrno(QE_ENOMEM);
    }
    link = newLink;
    return QE_OK;
}

void QeLinkRequestServer::detach()
{
    // The link must let go of the handler before its memory returns to the pool. The connected
    // flag is cleared below without a "Client disconnected" trace.
    if (handler != nullptr && link != nullptr)
        link->removeHandler(handler);
    if (handler != nullptr)
        qeDeleteFromPoolAndNull(pool, handler);
    pool = nullptr;
    link = nullptr;
    connected = false;
}

void QeLinkRequestServer::update(const char* channel, uint8_t* buffer, uint32_t capacity, Answer answer,
                                 void* server)
{
    if (link != nullptr && link->getState() == DNET_CONNECTED) {
        if (connected) {
            pollRequests(channel, buffer, capacity, answer, server);
        } else {
            connected = true;
            qeTraceChannel(channel, "Client connected\n");
        }
    } else if (connected) {
        qeTraceChannel(channel, "Client disconnected\n");
        connected = false;
    }
}

void QeLinkRequestServer::pollRequests(const char* channel, uint8_t* buffer, uint32_t capacity, Answer answer,
                                       void* server)
{
    if (handler == nullptr)
        return;
    while (handler->pollIncoming() == QE_OK) {
        DnetMessageTag tag = DnetMessageTag::receiveDefault();
        // Set anew for each message: it goes into receive as the room in the buffer and comes out
        // as the length passed to the callback.
        uint32_t length = capacity;
        const QEerrno received = handler->receive(&tag, buffer, &length);
        if (received == QE_EOVERFLOW) {
            // Left queued it would come back first in every poll and stop all requests after it.
            handler->dropIncoming();
            qeTraceChannel(channel, "A request longer than %u bytes dropped\n", capacity);
            continue;
        }
        // Any other failure ends this frame's poll, so a message that cannot be taken does not
        // keep the loop spinning.
        if (received != QE_OK)
            break;
        answer(server, tag, buffer, length);
    }
}

} // namespace qevo
