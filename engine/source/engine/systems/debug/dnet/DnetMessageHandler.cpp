// Message handler of the tool link: accepted types, queues, and the listen and ready handshakes
// answered on the link thread.
#include "engine/systems/debug/dnet/DnetMessageHandler.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetQueue.h"

#include "dnet_general.pb-c.h"

#include <cstring>

namespace qevo {

// Connects one service to the tool link through two queues. The owner's send puts messages on the
// outgoing queue, which a connected link drains. On the link side, accepts decides whether a type
// is wanted, then deliver either answers a handshake itself or pushes the message on the incoming
// queue for receive. The type list is guarded by typeLock, while the listener count and the link
// pointer are atomics shared by the link thread and the senders.
static const uint32_t kRoomWaitMs = 20; // a blocking send looks at the link again this often

// The pool takes 32-bit sizes, so a larger request is refused before the cast: 0x100000001 would
// otherwise shrink to 1 byte. protobuf-c takes null as a failed allocation.
static void* allocateFromPool(void* data, size_t size)
{
    // protobuf-c lays out structs with pointers and 64-bit fields: 8-byte alignment.
    return size > 0xFFFFFFFFu ? nullptr : static_cast<QeIAllocPool*>(data)->allocate(uint32_t(size), 8);
}

static void freeToPool(void* data, void* pointer)
{
    if (pointer != nullptr)
        static_cast<QeIAllocPool*>(data)->deallocate(pointer);
}

// Without a pool the constructor stops early and leaves the queues and the type list null; send
// then answers 84 and receive 2. Otherwise the order matters: the type list must exist before the
// notices are added, and the outgoing queue before Ready is sent.
DnetMessageHandler::DnetMessageHandler(const char* handlerName, QeIAllocPool* owner, uint32_t maxTypes,
                                       uint32_t outgoingBytes, uint32_t incomingBytes,
                                       const DnetHandlerNames& handshakeNames)
    : pool(owner), protobufAllocator(nullptr), types(nullptr), typeCount(0), typeCapacity(0),
      names(handshakeNames), listeners(0), outgoing(nullptr), incoming(nullptr), listenGraceSeconds(1.0),
      link(nullptr)
{
    // strncpy writes no terminator when it cuts a name. Zeroing all 16 bytes and copying at most
    // 15 keeps the last one zero.
    memset(name, 0, sizeof(name));
    if (handlerName != nullptr)
        strncpy(name, handlerName, sizeof(name) - 1);
    if (pool == nullptr)
        return;
    protobufAllocator = qeNewFromPool<ProtobufCAllocator>(pool);
    if (protobufAllocator != nullptr) {
        protobufAllocator->alloc = allocateFromPool;
        protobufAllocator->free = freeToPool;
        protobufAllocator->allocator_data = pool;
    }
    // The notices take slots in the same list, so the two extra keep maxTypes free for the owner:
    // 8 requested types give 10 slots of 32 bytes, 320 bytes in all.
    typeCapacity = maxTypes + kNoticeTypes;
    types = static_cast<DnetMessageTag*>(pool->allocate(uint32_t(sizeof(DnetMessageTag)) * typeCapacity, 8));
    // With capacity 0 addMessageType answers 12 and typeCount stays 0, so no loop touches the null
    // list.
    if (types == nullptr)
        typeCapacity = 0;
    outgoing = qeNewFromPool<DnetQueue>(pool, pool, outgoingBytes);
    incoming = qeNewFromPool<DnetQueue>(pool, pool, incomingBytes);
    addMessageType("stat.connected");
    addMessageType("stat.waiting");
    // No link is set yet, so this only queues the message, without blocking; it waits there for a
    // link to drain it.
    if (names.ready != nullptr)
        sendReady(names.ready, true, "", false);
}

// Everything released here came from the pool, so the pool must outlive the handler.
DnetMessageHandler::~DnetMessageHandler()
{
    typeLock.lock();
    qeDeleteFromPool(pool, outgoing);
    qeDeleteFromPool(pool, incoming);
    qeDeleteFromPool(pool, protobufAllocator);
    if (types != nullptr)
        pool->deallocate(types);
    types = nullptr;
    typeCount = 0;
    typeLock.unlock();
}

// Without an incoming queue this reports a timeout at once, without sleeping.
QEerrno DnetMessageHandler::waitIncoming(uint32_t milliseconds)
{
    return incoming != nullptr ? incoming->wait(milliseconds) : QE_ETIMEDOUT;
}

QEerrno DnetMessageHandler::pollIncoming()
{
    return waitIncoming(0);
}

QeEvent& DnetMessageHandler::incomingEvent()
{
    return incoming->getEvent();
}

// The payload limit is tested first, so length + 64 cannot wrap. With a 1024-byte queue a payload
// of 960 bytes passes and one of 961 is refused, as 961 + 64 is 1025. The queue copies the
// payload, so the caller may reuse its buffer on return.
QEerrno DnetMessageHandler::send(const DnetMessageTag& tag, const void* data, uint32_t length, bool blocking)
{
    // A message that can never leave would hold up the queue, and a blocking send of it would
    // spin for ever: refuse it here.
    if (outgoing == nullptr || length > kDnetMaxPayloadBytes ||
        length + 64 > outgoing->getCapacity())
        return qeSetErrno(QE_EOVERFLOW);
    for (;;) {
        // Only a full queue is worth another try; success or a different error ends the loop.
        QEerrno pushed = outgoing->push(tag, data, length);
        if (pushed != QE_EOVERFLOW || !blocking)
            return pushed;
        // Only a connected link drains the queue: waiting on the link thread, or while no tool is
        // connected (a lost tool's queue waits for the next one), would not end.
        DnetCore* core = link.load();
        // The link is loaded afresh on each turn, so a sender whose tool is lost, or whose handler
        // leaves the link, gives up after about one 20 ms wait.
        if (core == nullptr || DnetCore::isLinkThread() || core->getState() != DNET_CONNECTED)
            return qeSetErrno(QE_EOVERFLOW);
        // Sleeps until the link has made room: spinning here took the core the link needs.
        outgoing->waitForRoom(length, kRoomWaitMs);
    }
}

// One variable serves both ways: its value is passed as the capacity before pop writes the
// message's length through the pointer. On 84 it keeps the capacity and does not tell the size
// needed.
QEerrno DnetMessageHandler::receive(DnetMessageTag* tag, void* buffer, uint32_t* length)
{
    if (incoming == nullptr)
        return QE_ENOENT;
    return incoming->pop(tag, buffer, *length, length);
}

// The way past a message too large for the owner's buffer, which receive would refuse again on
// every call.
QEerrno DnetMessageHandler::dropIncoming()
{
    return incoming != nullptr ? incoming->dropOldest() : QE_ENOENT;
}

void DnetMessageHandler::clearIncoming()
{
    if (incoming != nullptr)
        incoming->clear();
}

void DnetMessageHandler::clearQueues()
{
    clearIncoming();
    if (outgoing != nullptr)
        outgoing->clear();
}

// make cuts and zero-pads the name, so comparing all 16 bytes is enough. Names alike in their
// first 15 characters count as one type: after "exposure.changed", adding "exposure.changes"
// answers 37.
QEerrno DnetMessageHandler::addMessageType(const char* type)
{
    DnetMessageTag tag = DnetMessageTag::make(type, "");
    typeLock.lock();
    QEerrno result = QE_OK;
    for (uint32_t i = 0; i < typeCount && result == QE_OK; ++i)
        if (memcmp(types[i].typeName, tag.typeName, kDnetNameBytes) == 0)
            result = QE_EALREADY;
    // Tested after the search, so a type already listed answers 37 even when the list is full.
    if (result == QE_OK && typeCount >= typeCapacity)
        result = QE_ENOMEM;
    if (result == QE_OK)
        types[typeCount++] = tag;
    typeLock.unlock();
    return result != QE_OK ? qeSetErrno(result) : QE_OK;
}

QEerrno DnetMessageHandler::removeMessageType(const char* type)
{
    DnetMessageTag tag = DnetMessageTag::make(type, "");
    typeLock.lock();
    QEerrno result = QE_ENOENT;
    for (uint32_t i = 0; i < typeCount; ++i) {
        if (memcmp(types[i].typeName, tag.typeName, kDnetNameBytes) == 0) {
            // The last entry fills the gap, so the order changes: removing A from A, B, C leaves
            // C, B. Lookups scan the whole list and do not depend on order.
            types[i] = types[--typeCount];
            result = QE_OK;
            break;
        }
    }
    typeLock.unlock();
    return result != QE_OK ? qeSetErrno(result) : QE_OK;
}

bool DnetMessageHandler::accepts(const DnetMessageTag& tag)
{
    typeLock.lock();
    bool accepted = false;
    for (uint32_t i = 0; i < typeCount && !accepted; ++i)
        accepted = memcmp(types[i].typeName, tag.typeName, kDnetNameBytes) == 0;
    typeLock.unlock();
    // The handshake requests take no slot in the list. The names are set only in the constructor,
    // so they are read without the lock.
    if (!accepted && names.listenRequest != nullptr && tag.hasType(names.listenRequest))
        accepted = true;
    if (!accepted && names.readyRequest != nullptr && tag.hasType(names.readyRequest))
        accepted = true;
    return accepted;
}

bool DnetMessageHandler::isListened()
{
    return listeners > 0 || created.elapsedSeconds() < listenGraceSeconds;
}

QEerrno DnetMessageHandler::replyFromLinkThread(const char* replyName, const DnetMessageTag& request,
                                                const void* data, uint32_t length)
{
    // The link thread is the one that empties the outgoing queue: it must not wait for room.
    QEerrno sent = send(DnetMessageTag::make(replyName, request.correlationName), data, length, false);
    if (sent != QE_OK)
        qeTraceChannel("DNET", "%s: reply \"%s\" dropped, outgoing queue full\n", name, replyName);
    return sent;
}

QEerrno DnetMessageHandler::deliverListen(const DnetMessageTag& tag, const uint8_t* data, uint32_t length)
{
    // Unpacking yields null for malformed bytes. The same allocator must be given to free_unpacked
    // below.
    Qevo__Proto__General__Listen* listen = qevo__proto__general__listen__unpack(protobufAllocator, length, data);
    Qevo__Proto__General__ListenReply reply = QEVO__PROTO__GENERAL__LISTEN_REPLY__INIT;
    reply.status = QEVO__PROTO__GENERAL__LISTEN_REPLY__STATUS__OKAY;
    if (listen == nullptr) {
        // An unreadable request changes nothing; the tool is told.
        reply.status = QEVO__PROTO__GENERAL__LISTEN_REPLY__STATUS__ERROR;
    } else {
        // Copied out first, because the message is gone after the next line.
        Qevo__Proto__General__Listen__State state = listen->listenstatus;
        qevo__proto__general__listen__free_unpacked(listen, protobufAllocator);
        if (state == QEVO__PROTO__GENERAL__LISTEN__STATE__LISTENING)
            ++listeners;
        else if (state == QEVO__PROTO__GENERAL__LISTEN__STATE__IGNORING) {
            // The floor keeps a surplus Ignoring from cancelling a later Listening: Ignoring then
            // Listening gives 0, then 1, not -1, then 0.
            if (listeners > 0)
                --listeners;
        } else
            return qeSetErrno(QE_EPROTONOSUPPORT);
    }
    if (names.listenReply == nullptr)
        return QE_OK;
    // pack is not told the buffer's size, so this array must grow if the message does.
    uint8_t packed[16];
    uint32_t size = uint32_t(qevo__proto__general__listen_reply__pack(&reply, packed));
    return replyFromLinkThread(names.listenReply, tag, packed, size);
}

// Handshakes are tested first and never reach the incoming queue, so the owner does not see them
// in receive. An override that does not call this method has to answer them itself.
QEerrno DnetMessageHandler::deliver(const DnetMessageTag& tag, const uint8_t* data, uint32_t length)
{
    if (names.listenRequest != nullptr && tag.hasType(names.listenRequest))
        return deliverListen(tag, data, length);
    if (names.readyRequest != nullptr && tag.hasType(names.readyRequest)) {
        if (names.readyReply == nullptr)
            return QE_OK;
        Qevo__Proto__General__Ready ready = QEVO__PROTO__GENERAL__READY__INIT;
        ready.readystatus = QEVO__PROTO__GENERAL__READY__STATE__READY;
        uint8_t packed[16];
        uint32_t size = uint32_t(qevo__proto__general__ready__pack(&ready, packed));
        // The result is not passed on: the request counts as delivered even when its reply was
        // dropped.
        replyFromLinkThread(names.readyReply, tag, packed, size);
        return QE_OK;
    }
    if (incoming == nullptr)
        return qeSetErrno(QE_EOVERFLOW);
    return incoming->push(tag, data, length);
}

// A null name means the handler has no such handshake, which is success with nothing sent.
QEerrno DnetMessageHandler::sendReady(const char* readyName, bool ready, const char* correlation, bool blocking)
{
    if (readyName == nullptr)
        return QE_OK;
    Qevo__Proto__General__Ready message = QEVO__PROTO__GENERAL__READY__INIT;
    message.readystatus = ready ? QEVO__PROTO__GENERAL__READY__STATE__READY : QEVO__PROTO__GENERAL__READY__STATE__STOPPED;
    uint8_t packed[16];
    uint32_t size = uint32_t(qevo__proto__general__ready__pack(&message, packed));
    return send(DnetMessageTag::make(readyName, correlation), packed, size, blocking);
}

} // namespace qevo
