// The race coordinator's kart messages of category 2: a kart's damage state (11: kart player
// index, state 0-2), the boost report (12: kart player index, boost code) and the kart action
// (13: kart player index, start-line outcome 0-2). A machine applies its own karts' damage,
// boosts and actions itself and sends them to the others, so no id is applied again where it was
// sent. A received message is checked first and dropped when the index is above 11, the state or
// the action above 2; a damage state or boost report naming a kart driven here is refused, since
// only the machine that drives a kart decides them. Update thread.
#pragma once
#include "base/core/QeErrno.h"
#include "gameplay/network/NetGameMessages.h"

#include <cstdint>

namespace game {
class Kart;
class KartModule;
} // namespace game

namespace network {

class NetMessageDispatcher;

constexpr uint32_t kNetKartDamageState = uint32_t(KartMessage::DamageState);
constexpr uint32_t kNetBoostReport = uint32_t(KartMessage::Boost);
constexpr uint32_t kNetKartAction = uint32_t(KartMessage::Action);

// True for a message of id 11, 12 or 13 whose fields pass the checks above.
bool raceKartMessageValid(const NetGameMessage& message);
// Reads one message from received bits into `record` (kNetMaxRecord bytes): 0, the reader's
// error, 79 for an id outside 11 to 13, or 5 for a message the checks refuse. The record
// changes only on success.
qevo::QEerrno raceKartDecodeNetMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                       uint32_t* outId);

class NetRaceKartMessages {
public:
    // Like the kart group, it leaves unregistering to its owner while the dispatcher lives.
    // Ids 11, 12 and 13; the first error (17 when an id is taken).
    qevo::QEerrno registerMessages(NetMessageDispatcher& dispatcher);
    void unregisterMessages();
    bool isRegistered() const { return dispatcher != nullptr; }

    // To every other machine; nothing without a dispatcher or for a slot from 12 on.
    void sendBoostReport(uint32_t playerSlot, uint32_t code);
    void sendKartAction(uint32_t playerSlot, uint32_t action);
    void sendDamageState(uint32_t playerSlot, uint32_t state);

    // The handler of the three ids; refused messages are dropped with a trace line.
    void onMessage(const NetGameMessage& message, int32_t fromPeer);

    game::KartModule* karts = nullptr; // not owned; null drops everything

private:
    game::Kart* findKart(uint32_t playerSlot) const; // null when no listed kart has the slot
    NetMessageDispatcher* dispatcher = nullptr;      // registered with; not owned
};

} // namespace network
