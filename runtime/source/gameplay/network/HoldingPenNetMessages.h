// The holding pen's messages (category 16): the host's race state for one waiting peer (101) and
// a race event for every waiting peer, without a name (102) or with the corner's name (103). A
// waiting machine's handlers store what arrives in its event log and race state. Update thread.
#pragma once
#include "base/core/QeErrno.h"
#include "osd/holding_pen/HoldingPenRecords.h"

#include <cstdint>

namespace game {
class HoldingPenEventLog;
class HoldingPenRaceState;
} // namespace game

namespace network {

class LobbySession;
class NetMessageDispatcher;
struct NetGameMessage;
struct NetHoldingPenEvent;
struct NetHoldingPenRaceStateMessage;
struct NetMessageRecipients;

// A received holding-pen message's fields are in range and its name terminated.
bool holdingPenMessageValid(const NetGameMessage& message);
// Decodes one message of ids 101 to 103: netDecodeCheckedMessage's codes, 5 for a message that
// holdingPenMessageValid refuses. The record and *outId change only on success.
qevo::QEerrno netDecodeHoldingPenMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                         uint32_t* outId);

// The peer ids of the session's waiting slots (complete, not excluded, holding-pen flag set, with
// a peer id), each once, in slot order; 0 without a session or slot list.
uint32_t holdingPenWaitingPeers(const LobbySession* session, int32_t out[12]);

// Between the game's records and the wire's.
void holdingPenToWire(const game::HoldingPenEvent& event, NetHoldingPenEvent* out);
game::HoldingPenEvent holdingPenFromWire(const NetHoldingPenEvent& wire);
void holdingPenToWire(const game::HoldingPenRaceRecord& record, NetHoldingPenRaceStateMessage* out);
game::HoldingPenRaceRecord holdingPenFromWire(const NetHoldingPenRaceStateMessage& wire);

class HoldingPenNetMessages {
public:
    static constexpr uint32_t kCategory = 16;

    HoldingPenNetMessages() = default;
    ~HoldingPenNetMessages();
    HoldingPenNetMessages(const HoldingPenNetMessages&) = delete;
    HoldingPenNetMessages& operator=(const HoldingPenNetMessages&) = delete;

    // Ids 101 to 103; the first error, nothing left registered (17 when an id is taken).
    qevo::QEerrno registerMessages(NetMessageDispatcher& target);
    void unregisterMessages();
    NetMessageDispatcher* getDispatcher() const { return dispatcher; }
    void forgetDispatcher() { dispatcher = nullptr; }

    // The event to each listed peer: 103 with its name when it has one, else 102. Sent through
    // the registered dispatcher, else the network system's; 0 and nothing sent without either.
    qevo::QEerrno sendEvent(const game::HoldingPenEvent& event, const int32_t* peers, uint32_t count);
    qevo::QEerrno sendRaceState(int32_t peer, const game::HoldingPenRaceRecord& record);

    // Handlers: a race state replaces the local one; an event is stored with the local clock as
    // its arrival time. Nothing without the object it goes to.
    void onRaceState(const NetHoldingPenRaceStateMessage& message);
    void onEvent(const NetHoldingPenEvent& event, const char* name);

    game::HoldingPenEventLog* eventLog = nullptr;   // not owned
    game::HoldingPenRaceState* raceState = nullptr; // not owned
    uint32_t sentCount = 0;

private:
    qevo::QEerrno send(const NetMessageRecipients& to, const NetGameMessage& message);
    NetMessageDispatcher* dispatcher = nullptr;
};

} // namespace network
