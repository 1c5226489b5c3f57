// The object-spawn and pickup messages of the online game (category 8): the host's spawn of a
// pooled object (51, or 52 with a secondary model), a kart touching a pickup or a puddle starting
// for its owner (55) and a kart leaving one it took (56). Objects are named by their spawnable type
// and spawn sequence number, karts by index (0 to 11), never by address. The host spawns and
// decides; a client asks the host and takes decisions from the host only, and the host takes a
// kart's request only from the machine that drives that kart. Update thread.
#pragma once
#include "base/core/QeErrno.h"
#include "gameplay/pickups/ObjectSpawner.h"
#include "gameplay/race/RaceSystems.h"

#include <cstdint>

namespace game {
class KartModule;
class PickupComponentBase;
class SpawnerSystem;
class WetWeatherPuddleComponent;
} // namespace game

namespace network {

class NetMessageDispatcher;
struct NetGameMessage;
struct NetPickupKartCollisionMessage;
struct NetPickupKartLeftMessage;

// A received spawn or pickup message's fields are in range: a spawnable type below 23, a sequence
// number below 65535, a kart index below 12, a finite pose. Whether the object or kart exists is
// the handler's. Ids 53 and 54 are not this group's.
bool netPickupMessageValid(const NetGameMessage& message);
// Decodes one message of ids 51 to 56 from `bits` bits at `data` into `record` (at least the
// largest record, 8-aligned): netDecodeCheckedMessage's codes, 5 for a message that
// netPickupMessageValid refuses. The record and *outId change only on success.
qevo::QEerrno netDecodePickupMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                     uint32_t* outId);

class NetPickupMessages final : public game::PickupMessageSink, public game::SpawnMessageSink {
public:
    static constexpr uint32_t kFirstId = 51;
    static constexpr uint32_t kLastId = 56;

    NetPickupMessages() = default;
    ~NetPickupMessages() override;
    NetPickupMessages(const NetPickupMessages&) = delete;
    NetPickupMessages& operator=(const NetPickupMessages&) = delete;

    // Ids 51, 52, 55 and 56, none applied where sent from (senders act first themselves); the
    // first error, nothing left registered (17 when an id is taken).
    qevo::QEerrno registerMessages(NetMessageDispatcher& target);
    void unregisterMessages();
    void forgetDispatcher() { dispatcher = nullptr; }

    // SpawnMessageSink: the host's spawn to every machine (52 when a model word is set); nothing
    // elsewhere.
    void sendSpawn(uint32_t type, const float transform[16], uint32_t argument, uint32_t sequence,
                   uint32_t modelLow, uint32_t modelHigh) override;
    // SpawnMessageSink: the host's object reacting to a kart, to every machine (55); nothing
    // elsewhere, and nothing for a kart index of 12 or more.
    void sendKartReaction(uint32_t type, uint32_t sequence, uint32_t kartIndex) override;
    // PickupMessageSink: a client's request to the host, or the host's take to every machine.
    // A kart index of 12 or more is not sent (trace line).
    void sendPickupContact(uint32_t spawnType, uint32_t sequence, uint32_t kartIndex, bool request) override;
    // PickupMessageSink: sendKartLeft; false for a kart index of 12 or more (not sent).
    bool sendPickupKartLeft(uint32_t spawnType, uint32_t sequence, uint32_t kartIndex) override;
    // A kart left a pickup it took: a client asks the host, the host and an offline game release
    // it here at once (the host tells every machine).
    void sendKartLeft(uint32_t spawnType, uint32_t sequence, uint32_t kartIndex);

    // Handlers; `fromPeer` is NetMessageDispatcher::kLocalPeer for a message applied here. False
    // when refused (a trace line): a spawn anywhere but on a client from the host, a spawn type
    // without a spawner or a sequence number already out; a request from a peer that does not
    // drive the kart; a decision not from the host; an unknown object or kart. A puddle starts
    // for its owner by the host's word only, once.
    bool onSpawn(const NetGameMessage& message, int32_t fromPeer);
    bool onContact(const NetPickupKartCollisionMessage& message, int32_t fromPeer);
    bool onKartLeft(const NetPickupKartLeftMessage& message, int32_t fromPeer);

    // The pickup on the spawner's active object of this type and sequence; null when none.
    game::PickupComponentBase* findPickup(uint32_t spawnType, uint32_t sequence) const;
    // The puddle on the puddle spawner's active object of this sequence; null when none.
    game::WetWeatherPuddleComponent* findPuddle(uint32_t sequence) const;

    game::SpawnerSystem* spawners = nullptr; // not owned; may be null
    game::KartModule* karts = nullptr;       // not owned; may be null
    // Whether `peer` drives kart `kartIndex`, for the host's check of a request. Unset, the host
    // takes requests only for karts it does not drive itself.
    typedef bool (*PeerDrivesKart)(void* context, int32_t peer, uint32_t kartIndex);
    PeerDrivesKart peerDrivesKart = nullptr;
    void* peerContext = nullptr;
    // The role and host peer to use instead of the network system's (tests); -1: the system's.
    int32_t roleOverride = -1;
    int32_t hostOverride = -1;
    uint32_t sentCount = 0;    // messages this side sent
    uint32_t refusedCount = 0; // received messages refused

private:
    int32_t role() const;
    int32_t host() const;
    bool fromHost(int32_t fromPeer) const;
    bool acceptedRequest(int32_t fromPeer, uint32_t kartIndex) const;
    game::Kart* kartAt(uint32_t index) const;
    void send(NetGameMessage& header, bool toHost);
    bool refuse(const NetGameMessage& message, int32_t fromPeer, const char* why);
    bool startPuddle(const NetPickupKartCollisionMessage& message, int32_t fromPeer);

    NetMessageDispatcher* dispatcher = nullptr;
};

} // namespace network
