// The lobby session of an online game, as the game module uses it: whether this machine hosts,
// the synchronised session time and the transport pump. The online game's issue fills it in;
// until then no session exists.
#pragma once
#include "game_event_structure/ValueHandle.h"

#include <cstdint>

namespace network {

// One of the lobby's twelve player slots, as the game reads it.
struct LobbyPlayerSlot {
    static constexpr uint16_t kNoPlayer = 0xFFFF;
    bool bound = false;            // every value reference of the slot is bound
    game::ValueHandle name;        // the member's name; invalid while unset
    uint16_t playerId = kNoPlayer;
    uint64_t userId = 0;           // the member's online user id; 0 none
    uint8_t excluded = 0;          // the slot's byte flag
    uint8_t holdingPen = 0;        // two-state value: 0 unset, 1 false, 2 true
    bool hasFirstValue = false;
    int32_t firstValue = 0;        // the peer id the holding pen addresses

    bool isComplete() const { return bound && name.isValid() && playerId != kNoPlayer; }
    // False when the slot has no such value.
    bool getFlag(bool* out) const
    {
        if (holdingPen == 0)
            return false;
        *out = holdingPen == 2;
        return true;
    }
    bool getTeam(int32_t* out) const
    {
        if (!hasFirstValue)
            return false;
        *out = firstValue;
        return true;
    }
};

class LobbySession {
public:
    virtual ~LobbySession() = default;
    // True when this machine hosts the session or plays without a networked race.
    virtual bool isHost() const { return true; }
    // The host's peer id, which clients take the host's decisions from; -1 when unknown.
    virtual int32_t getHostPeer() const { return -1; }
    // The session's synchronised time, seconds.
    virtual float getSessionTime() const { return 0.0f; }
    // The connection object's state and the session's ready flag; a race does not start,
    // finish or quit while the state is 1 and the session is not ready.
    virtual int32_t getConnectionState() const { return 0; }
    virtual bool isReady() const { return true; }
    // Lets the session's transport process received and queued traffic; nothing without one.
    virtual void pumpTransport() {}
    // The machines in the session, this one included; 0 without a session.
    virtual uint32_t getMemberCount() const { return 0; }
    // Leaves the session (the player quit the race).
    virtual void leave() {}
    // True once the session is being left: its countdowns no longer show.
    virtual bool isLeaving() const { return false; }
    // The lobby's player slot 0-11; null when the session has no slot list or none there.
    virtual const LobbyPlayerSlot* getSlot(uint32_t) const { return nullptr; }
};

} // namespace network
