// The catch-the-trophy messages of the online game: the host's trophy state (5, 42), re-arming a
// trophy (5, 43) and the touch request (5, 45), whose decision the host makes and shares. The
// trophies and karts are reached through a small world interface, so the messages do not depend
// on the spawner or the kart module. A client takes the host's messages only from the host.
// Update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {
class RaceFlowSystem;
class RaceSystemCatchTheTrophy;
class RaceSystemVFXSpawner;
struct TrophyKartFacts;
struct TrophyState;
} // namespace game

namespace network {

class NetMessageDispatcher;
struct NetGameMessage;
struct NetTrophyStateMessage;
struct NetTrophyRearmMessage;
struct NetTrophyTouchRequestMessage;

// A received trophy record is sound: a state with at most 12 per-player values and a finite,
// non-negative time stamp; a trophy id below 65,535 (the spawners' serials); a dropping kart 0 to
// 11 or 12 for none; a touching kart 0 to 11; trophies dropped by a kart 0 to 11, named by an
// attacker 0 to 11 or 12 for none, at most 64 trophies. Any other id is refused. Whether a trophy
// id names a trophy is the handler's check.
bool netTrophyMessageValid(const NetGameMessage& message);
// Decodes one of ids 42 to 46 as netDecodeCheckedMessage does, with netTrophyMessageValid's checks.
qevo::QEerrno netDecodeTrophyMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                     uint32_t* outId);

class NetTrophyWorld {
public:
    virtual ~NetTrophyWorld() = default;
    // The trophy (spawner kind 10) of the id; null when none.
    virtual game::TrophyState* findTrophy(uint32_t objectId) = 0;
    // The facts of kart `kartIndex` (0 to 11); false when there is no such kart.
    virtual bool getKartFacts(uint32_t kartIndex, game::TrophyKartFacts* out) = 0;
    // The catch-the-trophy system's own check of a touch.
    virtual bool systemCheck() const = 0;
    // The kart starts its handling of the collected trophy.
    virtual void startPickup(uint32_t kartIndex, game::TrophyState& trophy) = 0;
    virtual bool positionedSound() const { return false; }
};

class NetTrophyMessages {
public:
    // Ids 42, 43 and 45; the first error (17 when an id is taken).
    qevo::QEerrno registerMessages(NetMessageDispatcher& dispatcher);
    // Its own ids.
    void unregisterMessages(NetMessageDispatcher& dispatcher);

    // Kart `kartIndex` (12 without a kart) touches trophy `objectId`: a client asks the host,
    // the host or an offline game decides at once.
    void sendTouchRequest(uint32_t kartIndex, uint32_t objectId);

    // Handlers; `fromPeer` is NetMessageDispatcher::kLocalPeer for a message applied here.
    void onTrophyState(const NetTrophyStateMessage& message, int32_t fromPeer);
    void onRearm(const NetTrophyRearmMessage& message, int32_t fromPeer);
    void onTouchRequest(const NetTrophyTouchRequestMessage& message, int32_t fromPeer);

    // Links; any may be null. Not owned.
    game::RaceFlowSystem* flow = nullptr;
    game::RaceSystemCatchTheTrophy* trophies = nullptr;
    game::RaceSystemVFXSpawner* effects = nullptr;
    NetTrophyWorld* world = nullptr;

private:
    bool fromHostOrLocal(int32_t fromPeer) const;
};

} // namespace network
