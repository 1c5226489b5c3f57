// Live-edit server of the properties module: a development tool reads and writes run-time
// properties by dotted name over the tool link, on the handler "LiveEditMsgs". Each request is
// answered once, in arrival order, from the thread that updates the properties module; the
// handler's queues are the only contact with the link thread. Without a link the manager keeps its
// buffers but takes no messages. Every operation takes the manager lock.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"
#include "engine/systems/debug/QeLinkRequestServer.h"

#include <cstdint>

namespace qevo {

class DnetCore;
class DnetMessageHandler;
class QeIAllocPool;
class QePropertyRegistry;
struct DnetMessageTag;

struct QeLiveEditSettings {
    uint32_t maxMsgTypes = 8;           // "LiveEdit.maxMsgTypes"
    uint32_t sendBufferSize = 0x40000;  // "LiveEdit.sendBufferSize"
    uint32_t recvBufferSize = 0x20000;  // "LiveEdit.recvBufferSize"
};

class QeLiveEditManager {
public:
    // Receive, send and value buffers: one request, one packed reply, the values of one reply.
    static constexpr uint32_t kBufferBytes = 4096;

    QeLiveEditManager() = default;
    ~QeLiveEditManager();
    QeLiveEditManager(const QeLiveEditManager&) = delete;
    QeLiveEditManager& operator=(const QeLiveEditManager&) = delete;

    // Takes the three buffers from `pool`; with a link its handler goes on it. 37 when already
    // initialised, 22 without a registry, 12 when a buffer or the handler cannot be had (nothing
    // is kept then).
    QEerrno initialise(QeIAllocPool* pool, QePropertyRegistry* registry, DnetCore* link,
                       const QeLiveEditSettings& settings);
    // The tool link comes up after the modules are initialised: the handler moves from the old
    // link (if any) to the new one; null takes it away. Before initialise the link waits for it.
    // 12 when the handler cannot be made.
    QEerrno setLink(DnetCore* newLink);
    DnetCore* getLink() const { return registry != nullptr ? server.getLink() : waitingLink; }
    // Once a frame, before the property block's commit: notices the tool come and go (the update
    // that first sees it connected only logs "Client connected") and answers waiting requests.
    void update();
    QEerrno shutdown();
    // Answers one request of at most kBufferBytes bytes as the poll does: "q.edit.changed" or
    // "q.edit.get" (anything else is ignored). 14 without a handler, 84 above the size.
    QEerrno answerRequest(const DnetMessageTag& tag, const uint8_t* payload, uint32_t length);

    bool isInitialised() const { return registry != nullptr; }
    bool isConnected() const { return server.isConnected(); }
    const QeLiveEditSettings& getSettings() const { return settings; }
    uint32_t getUpdateCount() const { return updateCount; }
    DnetMessageHandler* getHandler() const { return server.getHandler(); }

private:
    QEerrno attachHandler(DnetCore* newLink);
    static void answerPolled(void* manager, const DnetMessageTag& tag, const uint8_t* payload, uint32_t length);
    void applyChange(const uint8_t* payload, uint32_t length, const DnetMessageTag& request);
    void readProperties(const uint8_t* payload, uint32_t length, const DnetMessageTag& request);
    void sendReply(const char* type, const DnetMessageTag& request, uint32_t length);
    void releaseBuffers();

    QeIAllocPool* pool = nullptr;
    QePropertyRegistry* registry = nullptr;
    DnetCore* waitingLink = nullptr; // given before initialise
    uint8_t* receiveBuffer = nullptr; // from pool, kBufferBytes
    uint8_t* sendBuffer = nullptr;    // from pool, kBufferBytes
    uint8_t* valueBuffer = nullptr;   // from pool, kBufferBytes
    DnetMessageHandler* handler() const { return server.getHandler(); }

    QeLinkRequestServer server;
    QeLiveEditSettings settings;
    uint32_t updateCount = 0;
    QeCriticalSection lock;
};

} // namespace qevo
