// The network game's message dispatcher, as the game messages need it: ids
// registered with a handler and its owner, messages written by their field tables and handed to
// the session's transport for every machine, one peer or each listed peer, and received bits
// read back and delivered. Without a transport (no session) nothing is sent. An id registered
// for local delivery is also applied at once offline and on the host, so every machine runs the
// same code for a decision the host makes. Update thread.
#pragma once
#include "base/core/QeErrno.h"
#include "gameplay/base/NetworkRole.h"

#include <cstdint>

namespace network {

struct NetGameMessage;
class NetworkSystemModule;

// What the session gives the dispatcher: a send of the written bits. peer -1: every machine.
class NetMessageTransport {
public:
    virtual ~NetMessageTransport() = default;
    virtual qevo::QEerrno sendBits(int32_t peer, const uint8_t* data, uint32_t bits) = 0;
};

typedef void (*NetMessageHandler)(void* owner, const NetGameMessage& message, int32_t fromPeer);

// Who a message goes to: mode 0 every machine, 1 each listed peer, 2 one peer.
struct NetMessageRecipients {
    static constexpr uint32_t kMaxPeers = 12;
    uint32_t mode = 0;
    uint32_t count = 0;
    int32_t peers[kMaxPeers] = {};
};

class NetMessageDispatcher {
public:
    static constexpr uint32_t kMaxIds = 128;
    static constexpr uint32_t kMaxBytes = 512;

    static constexpr int32_t kLocalPeer = -1; // the sender of a message applied at once

    // 22 for an id without a layout or a null handler, 17 when the id is taken.
    qevo::QEerrno registerMessage(uint32_t id, NetMessageHandler handler, void* owner, bool localDelivery = false);
    void unregisterMessage(uint32_t id);
    // Takes back every id registered for `owner`, and only those.
    void unregisterMessagesOf(const void* owner);
    bool isRegistered(uint32_t id) const { return id < kMaxIds && handlers[id].handler != nullptr; }

    void setTransport(NetMessageTransport* session) { transport = session; } // not owned
    NetMessageTransport* getTransport() const { return transport; }
    // A NetworkRole: the role source's answer when there is one (the owning network system, asked
    // at each send, so a host change is never missed), else the role set; offline until set.
    void setRoleSource(const NetworkSystemModule* module) { roleSource = module; }
    void setRole(int32_t machineRole) { role = machineRole; }
    int32_t getRole() const;

    // A local-delivery message is first applied here unless this machine is a client; then 0
    // without a transport (nothing sent); 22 for an unknown id; the writer's or transport's
    // error otherwise.
    qevo::QEerrno send(const NetMessageRecipients& to, const NetGameMessage& message);
    // Reads one message from received bits and hands it to its handler: 0, or the reader's
    // error (79 unknown id, 5 malformed), or 2 for an id nobody registered.
    qevo::QEerrno receive(const uint8_t* data, uint32_t bits, int32_t fromPeer);

private:
    struct Entry {
        NetMessageHandler handler;
        void* owner;
        bool localDelivery;
    };
    Entry handlers[kMaxIds] = {};
    NetMessageTransport* transport = nullptr;
    int32_t role = kNetworkRoleOffline;
    const NetworkSystemModule* roleSource = nullptr; // not owned
};

// A message group registers its ids all or none: after a refusal the further adds do nothing,
// and finish() takes back the ids this registrar had added (what the group held before stays).
class NetMessageRegistrar {
public:
    NetMessageRegistrar(NetMessageDispatcher& target, void* groupOwner) : dispatcher(target), owner(groupOwner) {}
    void add(uint32_t id, NetMessageHandler handler, bool localDelivery = false);
    // 0 when every add was taken, else the first refusal's error.
    qevo::QEerrno finish();

private:
    static constexpr uint32_t kWords = NetMessageDispatcher::kMaxIds / 32;
    NetMessageDispatcher& dispatcher;
    void* owner;
    qevo::QEerrno result = qevo::QE_OK;
    uint32_t added[kWords] = {}; // one bit per id registered here
};

// Sends through the network system's dispatcher; nothing (0) without a network system.
qevo::QEerrno sendNetworkGameMessage(const NetMessageRecipients& to, const NetGameMessage& message);

} // namespace network
