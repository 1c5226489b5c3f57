// The hat messages of the online game: a kart taking a hat (8, 58), a hat leaving its kart (8,
// 59, value 0), a hat thrown off towards a landing spot (8, 60) and the end of a hat's time on
// the ground (8, 61). A client asks the host; the host applies a request at once and shares its
// decision, which a client takes only from the host. Hats are named by their network id and karts
// by index (0 to 11, 12 none), never by address. Update thread.
#pragma once
#include "base/core/QeErrno.h"
#include "gameplay/race/RaceSystems.h"

#include <cstdint>

namespace network {

class NetMessageDispatcher;
struct NetGameMessage;
struct NetHatKartCollisionMessage;
struct NetHatEventMessage;
struct NetHatDropMessage;
struct NetHatRespawnMessage;

// A received hat message's fields are in range: kart indexes at most 12 (the attacker of a
// throw-off too), a finite landing spot and rotation. Whether the hat exists is the handler's.
bool netHatMessageValid(const NetGameMessage& message);
// Decodes one hat message (ids 58 to 61) from `bits` bits at `data` into `record` (at least the
// largest hat record, 8-aligned): netDecodeCheckedMessage's codes, 5 for a message that
// netHatMessageValid refuses. The record and *outId change only on success.
qevo::QEerrno netDecodeHatMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                  uint32_t* outId);

class NetHatMessages final : public game::HatEventSink {
public:
    // Ids 58 to 61; the first error (17 when an id is taken).
    qevo::QEerrno registerMessages(NetMessageDispatcher& dispatcher);
    void unregisterMessages(NetMessageDispatcher& dispatcher);

    // What the pickup system asks: a client sends it to the host, the host to every machine.
    void sendHatTake(uint32_t objectId, uint32_t kartIndex) override;
    void sendHatThrowOff(uint32_t objectId, uint32_t kartIndex, uint32_t attackerIndex,
                         const qevo::QeMatrix4& target) override;
    void sendHatEvent(uint32_t objectId, uint32_t kartIndex, uint8_t value) override;
    void sendHatRespawn(uint32_t objectId) override;

    // Handlers; `fromPeer` is NetMessageDispatcher::kLocalPeer for a message applied here. A
    // message naming no hat of the race, or no kart where one is needed, is refused (false).
    bool onTake(const NetHatKartCollisionMessage& message, int32_t fromPeer);
    bool onEvent(const NetHatEventMessage& message, int32_t fromPeer);
    bool onThrowOff(const NetHatDropMessage& message, int32_t fromPeer);
    bool onRespawn(const NetHatRespawnMessage& message, int32_t fromPeer);

    game::RaceSystemPickup* pickups = nullptr; // not owned; may be null
    // The role and host to use instead of the network system's (tests); -1: the system's.
    int32_t roleOverride = -1;
    int32_t hostOverride = -1;
    // Every message this side sent, for tests and the debug display.
    uint32_t sentCount = 0;

private:
    int32_t role() const;
    int32_t host() const;
    bool accepted(int32_t fromPeer) const;
    void send(NetGameMessage& header, bool toHost);
    game::Kart* kartAt(uint32_t index) const;
};

} // namespace network
