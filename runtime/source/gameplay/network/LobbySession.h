// The lobby session of an online game, as the game module uses it: whether this machine hosts,
// the synchronised session time and the transport pump. The online game's issue fills it in;
// until then no session exists.
#pragma once
#include <cstdint>

namespace network {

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
};

} // namespace network
