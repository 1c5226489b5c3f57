// A named endpoint on the tool link: receives the messages of one type that a connected tool
// sends, through one handler, and answers with bytes and request completions. The link has no
// protocol yet: the link side calls deliver, and what the endpoint sends goes to DnetCore::send.
// Messages arrive on the link's thread; the handler must lock what it shares.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

struct ProtobufCAllocator;

namespace qevo {

class DnetCore;

// Reads a stream request ("q.scr.st", "q.fle.stm": StreamConnectRequest) before any socket is
// made: 5 when it does not unpack, 40 for an ip of other than 4 bytes, 13 for an address outside
// 127.0.0.0/8 unless remote addresses are allowed. *address is in host byte order.
QEerrno dnetReadStreamRequest(ProtobufCAllocator* allocator, const uint8_t* payload, uint32_t length,
                              bool allowRemote, uint32_t* address, uint16_t* port);
class QeIAllocPool;

// A decoded message: its type name and its 32-bit values, both owned by the link for the call.
struct DnetMessage {
    const char* type;
    const uint32_t* values;
    uint32_t count;
};

struct DnetHandler {
    QEerrno (*callback)(void* object, const DnetMessage& message);
    void* object;
};

class DnetEndpoint {
public:
    static constexpr uint32_t kNameBytes = 32;

    // The name is copied (cut to 31 characters); `pool` and `channelCount` size the channels the
    // link protocol will give the endpoint.
    DnetEndpoint(const char* name, QeIAllocPool* pool, uint32_t channelCount);
    DnetEndpoint(const DnetEndpoint&) = delete;
    DnetEndpoint& operator=(const DnetEndpoint&) = delete;

    void setHandler(const DnetHandler& handler) { this->handler = handler; }
    // Registers the endpoint on the link for `messageType` (not copied; must outlive the
    // endpoint). 22 for a null link or type, 37 when already open.
    QEerrno open(DnetCore* link, const char* messageType);
    bool isRegistered() const { return link != nullptr; }
    const char* getName() const { return name; }
    const char* getMessageType() const { return messageType; }
    uint32_t getChannelCount() const { return channelCount; }

    // The link side: hands a message to the handler. 57 when not open, 22 for a message of
    // another type; else the handler's result (0 without a handler).
    QEerrno deliver(const DnetMessage& message);
    // 57 when not open; else the link's result.
    QEerrno write(const void* data, uint32_t size);
    QEerrno completeRequest(const uint32_t request[2]);

private:
    char name[kNameBytes];
    QeIAllocPool* pool;
    uint32_t channelCount;
    DnetHandler handler = {nullptr, nullptr};
    DnetCore* link = nullptr;
    const char* messageType = nullptr;
};

} // namespace qevo
