// The network game message dispatcher: message groups register a (category, id) with a factory
// and a handler; a message is written field by field into a bit stream behind its header
// (category in 4 bits, id in 6), and a received packet is read back the same way into a message
// taken from the dispatcher's pool. Offline and on the host a message of local delivery is
// applied at once through its handler, so every machine runs the same code for a decision.
// Update thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeBitStream;
class QeIAllocPool;
} // namespace qevo

namespace game {

// One message's fields; the group's class writes and reads them in their order.
class NetGameMessage {
public:
    virtual ~NetGameMessage();
    virtual bool write(qevo::QeBitStream& stream) const = 0;
    // False when a field is missing or outside its range.
    virtual bool read(qevo::QeBitStream& stream) = 0;
};

struct NetMessageType {
    uint32_t category; // 0-15
    uint32_t id;       // 0-63
    // Makes an empty message from `pool`; null when the pool is exhausted.
    NetGameMessage* (*create)(qevo::QeIAllocPool& pool);
    void (*destroy)(qevo::QeIAllocPool& pool, NetGameMessage* message);
    // Applies a message; `sender` is the peer's slot (kLocalSender for one applied at once).
    void (*handler)(void* context, const NetGameMessage& message, uint32_t sender);
    void* context;
    bool localDelivery; // applied at once offline and on the host
};

class NetMessageDispatcher {
public:
    static constexpr uint32_t kCategories = 16;
    static constexpr uint32_t kIds = 64;
    static constexpr uint32_t kMaxTypes = 128;
    static constexpr uint32_t kMaxMessageBytes = 256;
    static constexpr uint32_t kLocalSender = 0xffffffffu;
    enum Role : uint32_t { kHost = 0, kClient = 1, kOffline = 2 };

    // Hands encoded messages to the peers: `bits` of `data` (mode 0: to all).
    typedef void (*Transport)(void* user, const uint8_t* data, uint32_t bits, uint32_t mode);

    explicit NetMessageDispatcher(qevo::QeIAllocPool& pool); // offline, no types, no transport

    // 22 for a category or id out of range or a type without factory, destroyer or handler; 17
    // when the pair is taken; 28 when kMaxTypes are registered.
    qevo::QEerrno registerType(const NetMessageType& type);
    void unregisterType(uint32_t category, uint32_t id);
    bool isRegistered(uint32_t category, uint32_t id) const;

    void setRole(Role newRole) { role = newRole; }
    Role getRole() const { return role; }
    void setTransport(Transport function, void* user);

    // Encodes the message under its header; offline and on the host a local-delivery message is
    // applied at once, and online the bits go to the transport. 2 for an unregistered pair, 40
    // when the fields do not fit kMaxMessageBytes.
    qevo::QEerrno send(uint32_t category, uint32_t id, const NetGameMessage& message, uint32_t mode);
    // Writes header and fields into `stream` (attached by the caller); 2 unregistered, 40 full.
    qevo::QEerrno encode(uint32_t category, uint32_t id, const NetGameMessage& message, qevo::QeBitStream& stream) const;
    // A received packet of `bits` bits: the message is read, applied and given back to the pool.
    // 2 for an unregistered pair, 22 (traced) for a packet that is short, long or has a field out
    // of range, 12 when the pool is exhausted; nothing is applied on failure.
    qevo::QEerrno receive(const uint8_t* data, uint32_t bits, uint32_t sender);

private:
    const NetMessageType* find(uint32_t category, uint32_t id) const;

    qevo::QeIAllocPool& pool;
    NetMessageType types[kMaxTypes] = {}; // registered in order, swap-removed
    uint32_t typeCount = 0;
    Role role = kOffline;
    Transport transport = nullptr;
    void* transportUser = nullptr;
};

} // namespace game
