// A tool-link channel: a named receiver of streams a connected tool pushes for a subscribed
// message type. The link announces each new stream through the stream callback; the receiver
// then gives the stream a ring buffer as its destination, and the link writes the stream's bytes
// into it. Ring buffers are locked: the link's thread writes, the receiver's thread consumes.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"

#include <cstdint>

namespace qevo {

class DnetCore;
class QeIAllocPool;

class DnetRingBuffer {
public:
    DnetRingBuffer() = default;
    DnetRingBuffer(const DnetRingBuffer&) = delete;
    DnetRingBuffer& operator=(const DnetRingBuffer&) = delete;

    void setStorage(uint8_t* bytes, uint32_t size); // not owned; empties the buffer
    // Bytes readable without wrapping: min(filled, storage end - read position).
    uint32_t readableInOnePiece();
    // 34 when n exceeds the filled bytes; else the read position advances (wrapping).
    QEerrno consume(uint32_t n);
    // The link side: as many bytes as fit; *written says how many.
    QEerrno write(const void* data, uint32_t n, uint32_t* written);
    uint32_t filledBytes();
    uint32_t capacity() const { return size; }

private:
    QeCriticalSection lock;
    uint8_t* storage = nullptr;
    uint32_t size = 0;
    uint32_t filled = 0;
    uint32_t readPosition = 0;
};

class DnetChannel {
public:
    static constexpr uint32_t kMaxStreams = 8;
    // kind 0: a new stream `handle` arrived (word: the tool's word for it).
    typedef QEerrno (*StreamCallback)(void* context, uint32_t kind, uint32_t handle, uint32_t word);

    DnetChannel(const char* name, QeIAllocPool* pool, uint32_t slots);
    const char* getName() const { return name; }
    void setStreamCallback(StreamCallback callback, void* context);
    // Remembers the message type the channel receives; the link has no protocol yet. 22 for null.
    QEerrno subscribe(DnetCore* link, const char* messageType);
    const char* getSubscription() const { return subscription; }
    // 57 when the channel does not hold the stream.
    QEerrno setStreamDestination(uint32_t handle, DnetRingBuffer* destination);
    bool holdsStream(uint32_t handle) const;

    // The link side: a pushed stream opens (told to the callback), receives bytes, closes.
    // 12 when the channel holds kMaxStreams already; 57 for a handle it does not hold.
    QEerrno openStream(uint32_t handle, uint32_t word);
    QEerrno receive(uint32_t handle, const void* data, uint32_t n, uint32_t* written);
    QEerrno closeStream(uint32_t handle);

private:
    struct Stream {
        uint32_t handle;
        DnetRingBuffer* destination; // null until the receiver sets one
        bool open;
    };
    Stream* find(uint32_t handle);

    const char* name;
    QeIAllocPool* pool;
    uint32_t slots;
    StreamCallback callback = nullptr;
    void* callbackContext = nullptr;
    const char* subscription = nullptr;
    Stream streams[kMaxStreams] = {};
};

} // namespace qevo
