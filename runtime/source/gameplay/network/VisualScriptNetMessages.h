// The visual-scripting messages of the online game (category 13): a kart claimed by a
// synchronised event node (92), a shortcut gate's state (93: opened for a kart, or closed), a
// multi-animation request (94: the animation set an object plays from a race time on) and a
// synchronised event node fired (95). The host decides: it sends to every machine, and a client
// applies what the host sent and nothing else; the one message a client sends is its claim of a
// kart it drives (92, to the host). Objects are named by their 128-bit world-object id, karts by
// index (0 to 11), nodes by their network id. Update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeGameComponentHierarchy;
}

namespace game {
class Kart;
class KartModule;
class MultiAnimRequestQueue;
} // namespace game

namespace network {

class NetMessageDispatcher;
struct NetGameMessage;
struct NetGateStateMessage;
struct NetKartClaimMessage;
struct NetMultiAnimRequestMessage;
struct NetNodeFiredMessage;

// Where messages 92 and 95 find their node (the visual scripting system).
class VisualScriptNodeSync {
public:
    virtual ~VisualScriptNodeSync() = default;
    virtual void fireSyncedNode(uint32_t networkId) = 0;
    virtual void claimSyncedKart(uint32_t networkId, uint32_t kart) = 0;
};

// A received message's fields are in range: a claim's kart index below 12; a gate's kart index
// below 12 when taken and 12 when not; an animation request's set 0 to 4 and its due time finite
// and within a day; a fired node's id below 0xFFFF.
bool netVisualScriptMessageValid(const NetGameMessage& message);
// Decodes message 92 to 95 from `bits` bits at `data` into `record` (at least the larger record,
// 8-aligned): netDecodeCheckedMessage's codes, 5 for a message netVisualScriptMessageValid
// refuses. The record and *outId change only on success.
qevo::QEerrno netDecodeVisualScriptMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                           uint32_t* outId);

class VisualScriptNetMessages {
public:
    static constexpr uint32_t kNoKart = 12;
    static constexpr uint32_t kFirstId = 92;
    static constexpr uint32_t kLastId = 95;
    static constexpr uint8_t kClaimNoKart = 255; // a claim message's kart before it is set
    // Animation requests a machine holds at once, and how far ahead of the race time one may be
    // due (s): a flood of requests cannot spend the pool.
    static constexpr uint32_t kMaxPendingRequests = 64;
    static constexpr float kRequestHorizon = 10.0f;

    VisualScriptNetMessages() = default;
    ~VisualScriptNetMessages();
    VisualScriptNetMessages(const VisualScriptNetMessages&) = delete;
    VisualScriptNetMessages& operator=(const VisualScriptNetMessages&) = delete;

    // Ids 92, 93 and 95 (both also applied where they are sent from) and 94; the first error,
    // nothing left registered (17 when an id is taken).
    qevo::QEerrno registerMessages(NetMessageDispatcher& target);
    // Ids 95, 94, 93, 92; nothing when not registered.
    void unregisterMessages();
    NetMessageDispatcher* getDispatcher() const { return dispatcher; }
    void forgetDispatcher() { dispatcher = nullptr; }

    // A gate opened for kart `kartIndex` (taken) or closed (kNoKart): nothing on a client; else
    // sent to every machine and applied here through the handler (at once without a dispatcher).
    void sendGateState(const uint8_t objectId[16], bool taken, uint32_t kartIndex);
    // The host's animation request, to every other machine.
    void sendMultiAnimRequest(const uint8_t objectId[16], uint32_t animationSet, float due);
    // A synchronised node fired: nothing on a client; else to every machine and fired here
    // through the handler (at once without a dispatcher).
    void sendNodeFired(uint32_t networkId);
    // A kart claimed for node `networkId`: a client asks the host; the host tells every machine.
    void sendKartClaim(uint32_t networkId, uint32_t kart);

    // Handlers; `fromPeer` is NetMessageDispatcher::kLocalPeer for a message applied here. False
    // when refused: from anyone but this machine or, on a client, the host; an unknown object or
    // kart.
    bool onGateState(const NetGateStateMessage& message, int32_t fromPeer);
    bool onMultiAnimRequest(const NetMultiAnimRequestMessage& message, int32_t fromPeer);
    bool onNodeFired(const NetNodeFiredMessage& message, int32_t fromPeer);
    // The host takes a client's claim only of a kart that client drives.
    bool onKartClaim(const NetKartClaimMessage& message, int32_t fromPeer);

    // What the handlers reach; each has a test override.
    int32_t role() const;
    int32_t host() const;
    qevo::QeGameComponentHierarchy* findObject(const uint8_t objectId[16]) const;
    game::Kart* findKart(uint32_t index) const;
    typedef qevo::QeGameComponentHierarchy* (*ObjectLookup)(void* context, const uint8_t id[16]);
    ObjectLookup objectLookup = nullptr;
    void* lookupContext = nullptr;
    game::KartModule* kartsOverride = nullptr;
    game::MultiAnimRequestQueue* requests = nullptr; // where received requests wait; not owned
    VisualScriptNodeSync* nodes = nullptr;           // where 92 and 95 go; not owned
    // The machine that drives kart `kart` (-1 this one, -2 none): the race view's; tests' override.
    typedef int32_t (*KartPeerLookup)(void* context, uint32_t kart);
    KartPeerLookup kartPeer = nullptr;
    void* kartPeerContext = nullptr;
    int32_t roleOverride = -1;
    int32_t hostOverride = -1;
    uint32_t sentCount = 0;
    uint32_t refusedCount = 0;

private:
    bool acceptedFrom(int32_t fromPeer) const;

    NetMessageDispatcher* dispatcher = nullptr;
};

// The 16 bytes of an id as the two 64-bit halves messages carry, and back.
void netSplitObjectId(const uint8_t id[16], uint64_t* low, uint64_t* high);
void netJoinObjectId(uint64_t low, uint64_t high, uint8_t id[16]);

} // namespace network
