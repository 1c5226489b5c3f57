// The track-object messages of the online game (category 11): the host's orders to its movers
// (75 enable at a time, 76 disable, 77 stop, 78 pause, 79 continue at a time) and a kart hitting
// a mover (80). The host, or an offline game, sends an order to every machine and applies it in
// its own handler like everyone else; a client takes orders only from the host. A client tells
// the host of its kart's collision; the host decides and shares its decision, never handling it
// twice. Movers are named by the djb2 hash of their instance name, karts by index (0 to 11).
// Update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {
class Kart;
class MoverManagerSystem;
} // namespace game

namespace network {

class NetMessageDispatcher;
struct NetGameMessage;
struct NetMoverCollisionMessage;

// A received track-object message's fields are in range: a time finite and within a day of race
// time, a kart index below 12. Whether the mover or kart exists is the handler's.
bool netTrackObjectMessageValid(const NetGameMessage& message);
// Decodes one track-object message (ids 75 to 80) from `bits` bits at `data` into `record` (at
// least the largest record, 8-aligned): netDecodeCheckedMessage's codes, 5 for a message that
// netTrackObjectMessageValid refuses. The record and *outId change only on success.
qevo::QEerrno netDecodeTrackObjectMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                          uint32_t* outId);

class TrackObjectNetMessages {
public:
    static constexpr uint32_t kFirstId = 75;
    static constexpr uint32_t kLastId = 80;

    explicit TrackObjectNetMessages(game::MoverManagerSystem* movers = nullptr) : movers(movers) {}
    ~TrackObjectNetMessages();
    TrackObjectNetMessages(const TrackObjectNetMessages&) = delete;
    TrackObjectNetMessages& operator=(const TrackObjectNetMessages&) = delete;

    // Ids 75 to 80 (75-79 also applied where they are sent from, unless that is a client); the
    // first error, nothing left registered (17 when an id is taken).
    qevo::QEerrno registerMessages(NetMessageDispatcher& target);
    // Ids 75 to 80 in ascending order; nothing when not registered.
    void unregisterMessages();
    NetMessageDispatcher* getDispatcher() const { return dispatcher; }
    // The dispatcher went away with its network system: dropped without being touched.
    void forgetDispatcher() { dispatcher = nullptr; }
    void setMovers(game::MoverManagerSystem* owner) { movers = owner; }

    // A host-controlled mover's order (75-79; `raceTime` only for 75 and 79): nothing on a
    // client; else sent to every machine and applied here through the handler (at once without
    // a dispatcher).
    void sendOrder(uint32_t id, uint32_t moverHash, float raceTime);
    // A kart this machine simulates touched the mover: a client asks the host, others decide here.
    void sendCollision(uint32_t moverHash, const game::Kart& kart);

    // Handlers; `fromPeer` is NetMessageDispatcher::kLocalPeer for a message applied here. False
    // when refused: an order from anyone but the host on a client, an unknown mover or kart, a
    // collision the host refuses (from a peer that does not drive the kart) or the mover ignored.
    bool onOrder(const NetGameMessage& message, int32_t fromPeer);
    bool onCollision(const NetMoverCollisionMessage& message, int32_t fromPeer);

    // Whether `peer` drives kart `kartIndex`, for the host's check of a collision message. Unset,
    // the host takes collisions only for karts it does not simulate itself.
    typedef bool (*PeerDrivesKart)(void* context, int32_t peer, uint32_t kartIndex);
    PeerDrivesKart peerDrivesKart = nullptr;
    void* peerContext = nullptr;
    // The host's peer id to use instead of the session's (tests); -1: the session's.
    int32_t hostOverride = -1;
    uint32_t sentCount = 0;    // messages this side sent
    uint32_t refusedCount = 0; // received messages refused

private:
    int32_t role() const;
    int32_t host() const;
    bool acceptedOrder(int32_t fromPeer) const;
    bool acceptedCollision(int32_t fromPeer, uint32_t kartIndex) const;
    void send(NetGameMessage& header, bool toHost);

    game::MoverManagerSystem* movers; // not owned
    NetMessageDispatcher* dispatcher = nullptr;
};

} // namespace network
