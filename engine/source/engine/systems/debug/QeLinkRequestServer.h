// What every request server on the tool link shares: its message handler on the link, the
// client's coming and going, and the poll that hands each waiting request to its server. The
// owner's lock covers every call.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class DnetCore;
class DnetMessageHandler;
class QeIAllocPool;
struct DnetMessageTag;

struct QeLinkHandlerDesc {
    const char* name;
    uint32_t maxMsgTypes;
    uint32_t sendBufferSize;
    uint32_t recvBufferSize;
};

class QeLinkRequestServer {
public:
    typedef void (*Answer)(void* server, const DnetMessageTag& tag, const uint8_t* payload, uint32_t length);

    QeLinkRequestServer() = default;
    ~QeLinkRequestServer() { detach(); }
    QeLinkRequestServer(const QeLinkRequestServer&) = delete;
    QeLinkRequestServer& operator=(const QeLinkRequestServer&) = delete;

    // Puts a new handler from `pool` on `link` (nothing without a link); its owner adds the
    // request types. 12 when the handler cannot be had or the link refuses it (nothing is kept).
    QEerrno attach(QeIAllocPool* pool, DnetCore* link, const QeLinkHandlerDesc& desc);
    // Takes the handler off its link and frees it.
    void detach();
    // Once a frame: traces "Client connected" and "Client disconnected" on `channel` as the tool
    // comes and goes; from the update after it came, hands each waiting request (read into the
    // `capacity` bytes of `buffer`) to `answer`. A longer request is dropped with a trace line.
    void update(const char* channel, uint8_t* buffer, uint32_t capacity, Answer answer, void* server);

    DnetCore* getLink() const { return link; }
    DnetMessageHandler* getHandler() const { return handler; }
    bool isConnected() const { return connected; }

private:
    void pollRequests(const char* channel, uint8_t* buffer, uint32_t capacity, Answer answer, void* server);

    QeIAllocPool* pool = nullptr;
    DnetCore* link = nullptr;
    DnetMessageHandler* handler = nullptr; // from pool; on `link` while both exist
    bool connected = false;
};

} // namespace qevo
