// A service's place on the tool link: the message types it accepts, an outgoing and an incoming
// queue, and the listen and ready handshakes. The link thread calls accepts and deliver; the
// owner sends and receives from its own threads. Payloads of incoming messages are unpacked with
// `allocator()`, which takes from the handler's pool.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/QeStopwatch.h"
#include "base/core/threads/QeCriticalSection.h"
#include "engine/systems/debug/dnet/DnetRecord.h"

struct ProtobufCAllocator;

namespace qevo {

class DnetCore;
class DnetQueue;
class QeIAllocPool;
class QeEvent;

// The optional handshake names of a handler; null for none.
struct DnetHandlerNames {
    const char* ready = nullptr;
    const char* readyRequest = nullptr;
    const char* readyReply = nullptr;
    const char* listenRequest = nullptr;
    const char* listenReply = nullptr;
};

class DnetMessageHandler {
public:
    // The two state notices every handler accepts besides its own maxTypes types.
    static constexpr uint32_t kNoticeTypes = 2;

    DnetMessageHandler(const char* name, QeIAllocPool* pool, uint32_t maxTypes, uint32_t outgoingBytes,
                       uint32_t incomingBytes, const DnetHandlerNames& names = DnetHandlerNames());
    virtual ~DnetMessageHandler();
    DnetMessageHandler(const DnetMessageHandler&) = delete;
    DnetMessageHandler& operator=(const DnetMessageHandler&) = delete;

    // 0 when a message waits (within `milliseconds`), 60 otherwise.
    QEerrno waitIncoming(uint32_t milliseconds);
    QEerrno pollIncoming();
    QeEvent& incomingEvent();

    // Queues a message for the tool. 84 at once, blocking or not, when the payload passes 16350
    // bytes (what a record holds after the longest header) or can never fit the queue; 84 when the queue is
    // full and `blocking` is false. Blocking sleeps until the link has drained room while a tool
    // is connected; it gives up with 84 when the tool is lost, the link stops or the handler is
    // not on one.
    QEerrno send(const DnetMessageTag& tag, const void* data, uint32_t length, bool blocking);
    // The oldest incoming message: 2 when none waits, 84 when `*length` (the capacity on entry) is
    // too small; the message stays queued.
    QEerrno receive(DnetMessageTag* tag, void* buffer, uint32_t* length);
    // Drops the oldest incoming message: 2 when none waits.
    QEerrno dropIncoming();
    DnetQueue* outgoingQueue() { return outgoing; }
    void clearIncoming();
    void clearQueues();

    // The link side: a record or notice that accepts() took. 84 when the incoming queue is full.
    virtual QEerrno deliver(const DnetMessageTag& tag, const uint8_t* data, uint32_t length);

    ProtobufCAllocator* allocator() { return protobufAllocator; }
    // 37 when the type is listed, 12 when the list is full.
    QEerrno addMessageType(const char* type);
    QEerrno removeMessageType(const char* type); // 2 when absent
    bool accepts(const DnetMessageTag& tag);
    // True while a tool listens, and during the first second after construction.
    bool isListened();
    int32_t getListenerCount() const { return listeners.load(); }
    // How long after construction isListened answers true without a listener (1 s).
    void setListenGrace(double seconds) { listenGraceSeconds = seconds; }
    // Sends Ready (READY or STOPPED) under `name` when a name is given.
    QEerrno sendReady(const char* name, bool ready, const char* correlation, bool blocking);
    const char* getName() const { return name; }

    // The link side: set while the handler is on a link.
    void setLink(DnetCore* core) { link.store(core); }

private:
    QEerrno deliverListen(const DnetMessageTag& tag, const uint8_t* data, uint32_t length);
    QEerrno replyFromLinkThread(const char* replyName, const DnetMessageTag& request, const void* data, uint32_t length);

    char name[kDnetNameBytes];
    QeIAllocPool* pool;
    ProtobufCAllocator* protobufAllocator; // from pool
    QeCriticalSection typeLock;
    DnetMessageTag* types; // from pool, maxTypes + 2
    uint32_t typeCount;
    uint32_t typeCapacity;
    DnetHandlerNames names;
    std::atomic<int32_t> listeners; // changed on the link thread, read by senders
    DnetQueue* outgoing; // from pool
    DnetQueue* incoming; // from pool
    QeStopwatch created;
    double listenGraceSeconds;
    std::atomic<DnetCore*> link;
};

} // namespace qevo
