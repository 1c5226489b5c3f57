// The kart message group of the online game (category 3): a kart's progress (16), the host's
// position list (17), opponent lapped (18) and overtake (19). The host and an offline game apply
// what they send at once through the same handlers (local delivery); a received message is
// checked first and dropped when a kart index is above 12, a float is not finite or the list
// does not hold exactly 12 entries. Update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {
class KartModule;
struct KartProgressReport;
} // namespace game

namespace network {

class NetMessageDispatcher;
struct NetGameMessage;

// True for a message of ids 16-19 whose fields pass the checks above.
bool kartNetMessageValid(const NetGameMessage& message);
// Reads one kart message from received bits into `record` (kNetMaxRecord bytes): 0, the
// reader's error, 79 for an id outside 16-19, or 5 for a message the checks refuse. The record
// changes only on success.
qevo::QEerrno kartDecodeNetMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                   uint32_t* outId);

class KartNetMessages {
public:
    // The group does not unregister when it dies: the dispatcher may be gone first. Its owner
    // calls unregisterMessages while the dispatcher lives.
    // Ids 16 to 19 with local delivery; the first error (17 when an id is taken).
    qevo::QEerrno registerMessages(NetMessageDispatcher& dispatcher);
    void unregisterMessages();
    bool isRegistered() const { return dispatcher != nullptr; }

    // Through the dispatcher when registered; otherwise applied here at once.
    void sendProgress(const game::KartProgressReport& report);
    void sendPair(uint32_t id, uint32_t kartA, uint32_t kartB);

    // The handler of every id; refused messages are dropped with a trace line.
    void onMessage(const NetGameMessage& message, int32_t fromPeer);

    game::KartModule* karts = nullptr; // not owned; null drops everything

private:
    NetMessageDispatcher* dispatcher = nullptr; // registered with; not owned
};

} // namespace network
