// The tool link: one TCP connection from the game to a development tool on this machine, with its
// own thread "DnetCore". Services plug in as message handlers; the link thread sends their queued
// messages as wire records (DnetRecord.h), hands arriving records to the first handler that
// accepts them, and keeps the connection alive and re-established. Every connection must first
// prove the user's key (DnetAuth.h) unless authentication is turned off: until then no record
// reaches a handler, nothing of theirs is sent, and the state stays "waiting".
// Locks: the link lock (start, stop, list changes), then the handler lock (the list during a pass
// and notices); the link thread never takes the link lock.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/QeStopwatch.h"
#include "base/core/threads/QeCriticalSection.h"
#include "base/core/threads/QeEvent.h"
#include "engine/systems/debug/dnet/DnetAuth.h"
#include "engine/systems/debug/dnet/DnetRecord.h"

namespace qevo {

class DnetMessageHandler;
class QeIAllocPool;
class QeThread;

enum DnetLinkState : uint32_t {
    DNET_STOPPED = 0,
    DNET_STARTING = 1,
    DNET_WAITING = 2,   // connecting, or proving the key
    DNET_CONNECTED = 3, // a tool is connected and proved the key
    DNET_STOPPING = 4,  // draining after a stop request
};

struct DnetLinkOptions {
    bool authenticate = true; // "Dnet.auth"
    bool allowRemote = false; // "Dnet.allowRemote": addresses outside 127.0.0.0/8
    uint8_t key[kDnetKeyBytes] = {};
};

class DnetCore {
public:
    static constexpr uint32_t kKeepAliveSeconds = 2;
    static constexpr uint32_t kAuthTimeoutMs = 2000;
    static constexpr uint32_t kRetryMs = 1000;
    static constexpr uint32_t kConnectTimeoutMs = 1000;
    static constexpr uint32_t kReceiveWaitMs = 20;
    // While records went out within kBusyWindowMs, an idle pass waits only kBusyReceiveWaitMs
    // for the tool: the socket wait is blind to the queues, and a busy sender (the memory
    // tracker) would fill its queue and stall behind a link asleep for the whole wait.
    static constexpr uint32_t kBusyReceiveWaitMs = 1;
    static constexpr uint32_t kBusyWindowMs = 100;

    // Buffers and the handler list come from `pool` (at least 16384 bytes each way); a null pool
    // makes a link that cannot start (12).
    DnetCore(QeIAllocPool* pool, uint32_t maxHandlers, uint32_t maxEndpoints, uint32_t sendBufferSize,
             uint32_t receiveBufferSize);
    virtual ~DnetCore(); // stops the link
    DnetCore(const DnetCore&) = delete;
    DnetCore& operator=(const DnetCore&) = delete;

    // 37 when listed, 12 when the list is full (or was never made). The handler receives from now.
    virtual QEerrno addHandler(DnetMessageHandler* handler);
    virtual QEerrno removeHandler(DnetMessageHandler* handler); // 2 when absent

    // Before start: authentication, remote addresses and the key.
    void setOptions(const DnetLinkOptions& options);
    // Starts connecting to the tool at a dotted quad and port. 37 when running; 22 for an address
    // that is not a dotted quad of parts 0..255; 13 for an address outside 127.0.0.0/8 unless
    // remote addresses are allowed; 34 for a port above 65535; 12 without buffers; 50 when no
    // socket can be made; 5 when the thread cannot run.
    QEerrno start(const char* address, uint32_t port);
    // Ends the link: a connected tool gets a half-close and 20 ms to close its end.
    void stop();
    void closeSockets() { stop(); }
    DnetLinkState getState() const { return DnetLinkState(state.load()); }
    bool isStarted() const { return getState() != DNET_STOPPED; }
    // True while the link thread runs and may still drain queues.
    bool isRunning() const;
    // True on the thread of any running link: the one thread that drains the handlers' queues.
    static bool isLinkThread();
    uint32_t getMaxHandlers() const { return maxHandlers; }
    bool isLost() const { return lost.load(); }

    // Bytes of an endpoint's stream; the stream connections are not part of this link (57).
    enum SendKind : uint32_t { SEND_BYTES = 0, SEND_COMPLETION = 1 };
    virtual QEerrno send(const char* endpoint, uint32_t kind, const void* data, uint32_t size);

private:
    enum class Phase : uint32_t { Disconnected, Proving, Proved };

    static uint32_t threadMain(QeEvent* signal, void* data);
    void runLink();
    bool connectStep();
    bool proveStep();
    bool pumpConnected();
    bool drainStep();
    void becomeConnected();
    void sendHandlerMessages(bool* sentAny);
    bool flushBatch(uint32_t* fill); // false when the link dropped
    void sendKeepAlive();
    // 1 bytes arrived, 0 nothing, -1 the tool closed, -2 an error.
    int receiveIntoBuffer(uint32_t waitMs);
    void parseReceived();
    QEerrno offerRecord(const DnetMessageTag& tag, const uint8_t* payload, uint32_t length);
    static QEerrno recordSink(void* context, const DnetMessageTag& tag, const uint8_t* payload, uint32_t length);
    bool sendRecord(const DnetMessageTag& tag, const void* payload, uint32_t length);
    void setState(DnetLinkState next, bool notify);
    void flushHandlerQueues();
    void clearHandlerQueues(); // handlerLock held
    void dropConnection(bool markLost, bool notify);
    bool waitForStop(uint32_t milliseconds);

    QeIAllocPool* pool;
    uint32_t maxHandlers;
    QeCriticalSection handlerLock;
    DnetMessageHandler** handlers; // from pool, maxHandlers entries
    uint32_t handlerCount;
    std::atomic<bool> lost;
    QeThread* thread; // from pool
    QeCriticalSection linkLock;
    QeEvent stopEvent; // manual reset: set by stop
    std::atomic<uint32_t> state;
    int socket;
    uint8_t* sendBuffer;    // from pool
    uint8_t* receiveBuffer; // from pool
    uint32_t sendBufferSize;
    uint32_t receiveBufferSize;
    uint32_t receiveFill;
    uint32_t address; // host byte order
    uint16_t port;
    QeStopwatch keepAlive;
    QeStopwatch sinceSent; // since the last pass that sent records
    DnetLinkOptions options;
    Phase phase;
    uint8_t nonce[kDnetNonceBytes];
    QeStopwatch proofClock;
    bool proofAccepted; // set by the sink when the answer holds
    bool proofRejected;
};

} // namespace qevo
