// Live-edit server of the particle editor: the handler "PfxLiveEditMsgs" takes the ten "q.pfx.*"
// requests, unpacks each, has the particle system's player perform it and answers under the
// request's second name. The player sits above this layer, so the manager reaches it through
// QePfxLiveEditTarget, which the renderer's side implements. Every request taken is answered once,
// in arrival order; failures show only as reply statuses. Runs on the render task; the handler's
// queues are the only contact with the link thread. Every operation takes the manager lock.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"
#include "engine/systems/debug/QeLinkRequestServer.h"

#include <cstdint>

namespace qevo {

class DnetCore;
class DnetMessageHandler;
class QeIAllocPool;
struct DnetMessageTag;

// An edit's value as the request carried it: `length` bytes, not owned.
struct QePfxEditValue {
    int32_t type;
    const uint8_t* bytes;
    uint32_t length;
};

// What the manager needs of the player. Statuses: 0 done, 2 player not active, 3 no such effect,
// 4 no such emitter, 6 no such parameter, 7 wrong value type, 8 needs a rebuild.
class QePfxLiveEditTarget {
public:
    virtual ~QePfxLiveEditTarget();
    virtual bool isActive() = 0;
    virtual bool playPrototype(int32_t effectHash) = 0;
    virtual bool stopPrototype(bool kill) = 0;
    virtual bool createPrototype(int32_t effectHash) = 0; // replaces the current one
    virtual int32_t setPrototypeEffectParameter(int32_t effectHash, int32_t number, const QePfxEditValue& value) = 0;
    virtual int32_t setPrototypeEmitterParameter(int32_t effectHash, int32_t emitter, int32_t number,
                                                 const QePfxEditValue& value) = 0;
    virtual int32_t setPrototypeEmitterEnabled(int32_t effectHash, int32_t emitter, bool enabled) = 0;
    virtual int32_t createPrototypeEmitter(int32_t effectHash, int32_t emitter, uint32_t complexity) = 0;
    virtual int32_t removePrototypeEmitter(int32_t effectHash, int32_t emitter) = 0;
    virtual int32_t setEffectParameter(uint64_t packId, int32_t effectHash, int32_t number,
                                       const QePfxEditValue& value) = 0;
    virtual int32_t setEmitterParameter(uint64_t packId, int32_t effectHash, int32_t emitter, int32_t number,
                                        const QePfxEditValue& value) = 0;
    virtual int32_t createEmitter(uint64_t packId, int32_t effectHash, int32_t emitter, uint32_t complexity) = 0;
    virtual int32_t removeEmitter(uint64_t packId, int32_t effectHash, int32_t emitter) = 0;
    virtual bool isEffectAvailable(uint64_t packId, int32_t effectHash) = 0;
};

struct QePfxLiveEditLinkSettings {
    uint32_t messageBufferSize = 16384; // "Renderer.PFX.LiveEdit.messageBufferSize": receive and send buffers
    uint32_t maxMsgTypes = 16;          // "Renderer.PFX.LiveEdit.maxMsgTypes"
    uint32_t sendBufferSize = 262144;   // "Renderer.PFX.LiveEdit.sendBufferSize"
    uint32_t recvBufferSize = 131072;   // "Renderer.PFX.LiveEdit.recvBufferSize"
};

class QePfxLiveEditManager {
public:
    QePfxLiveEditManager() = default;
    ~QePfxLiveEditManager();
    QePfxLiveEditManager(const QePfxLiveEditManager&) = delete;
    QePfxLiveEditManager& operator=(const QePfxLiveEditManager&) = delete;

    // Takes both buffers from `pool`; with a link its handler goes on it. 37 when already
    // initialised, 22 without pool or player, 12 when a buffer or the handler cannot be had
    // (nothing is kept then).
    QEerrno initialise(QeIAllocPool* pool, DnetCore* link, QePfxLiveEditTarget* player,
                       const QePfxLiveEditLinkSettings& settings);
    // Once a frame: notices the tool come and go (the update that first sees it connected only
    // logs "Client connected") and answers waiting requests.
    void update();
    QEerrno shutdown();
    // Answers one request as the poll does (other types are ignored). 14 without a handler, 84
    // above the message buffer size.
    QEerrno answerRequest(const DnetMessageTag& tag, const uint8_t* payload, uint32_t length);

    bool isInitialised() const { return player != nullptr; }
    bool isConnected() const { return server.isConnected(); }
    DnetMessageHandler* getHandler() const { return server.getHandler(); }

private:
    static void answerPolled(void* manager, const DnetMessageTag& tag, const uint8_t* payload, uint32_t length);
    void play(const uint8_t* payload, uint32_t length, const DnetMessageTag& request);
    void stop(const uint8_t* payload, uint32_t length, const DnetMessageTag& request);
    void syncEffect(const uint8_t* payload, uint32_t length, const DnetMessageTag& request);
    void syncEmitter(const uint8_t* payload, uint32_t length, const DnetMessageTag& request);
    void syncPrototype(const uint8_t* payload, uint32_t length, const DnetMessageTag& request);
    void newEmitter(const uint8_t* payload, uint32_t length, const DnetMessageTag& request);
    void deleteEmitter(const uint8_t* payload, uint32_t length, const DnetMessageTag& request);
    void swapComplexity(const uint8_t* payload, uint32_t length, const DnetMessageTag& request);
    void enableEmitter(const uint8_t* payload, uint32_t length, const DnetMessageTag& request);
    void queryStatus(const uint8_t* payload, uint32_t length, const DnetMessageTag& request);
    void sendReply(const char* type, const DnetMessageTag& request, uint32_t length);
    void releaseBuffers();

    QeIAllocPool* pool = nullptr;
    QePfxLiveEditTarget* player = nullptr; // not owned
    uint8_t* receiveBuffer = nullptr;      // from pool, messageBufferSize
    uint8_t* sendBuffer = nullptr;         // from pool, messageBufferSize
    DnetMessageHandler* handler() const { return server.getHandler(); }

    QeLinkRequestServer server;
    QePfxLiveEditLinkSettings settings;
    QeCriticalSection lock;
};

} // namespace qevo
