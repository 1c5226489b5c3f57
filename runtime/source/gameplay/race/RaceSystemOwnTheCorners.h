// The Own The Corners rules: karts are timed from a corner's entry trigger to its exit trigger;
// the fastest time, with a handicap by race position added, owns the corner and scores a point
// (the previous owner may lose one). The corner pieces (triggers and flags) register with the
// system; on RACE_FLOW_BEGIN they are grouped by corner index into corner records. A claim is
// the host's decision (network message 47 from a client), and every machine applies the host's
// change of owner (message 48). Update thread only.
#pragma once
#include "gameplay/pickups/ObjectSpawner.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "gameplay/race/RaceModeSystem.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
}
namespace network {
struct NetGameMessage;
}

namespace game {

class CornerComponentBase;
class CornerFlag;
class CornerTrigger;
struct GameValue;
class SpawnerSystem;

class RaceSystemOwnTheCorners : public RaceModeSystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemOwnTh", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "MODE_SPECIFIC", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr uint32_t kMaxCorners = 32;
    static constexpr uint32_t kFlagsPerSide = 2;
    static constexpr float kUnowned = 1e38f;
    static constexpr float kExitDisplayTime = 4.0f; // s the exit time stays on screen
    static constexpr uint32_t kCueClaimFailed = 0x97FFBA67u;
    static constexpr uint32_t kCueCornerTaken = 0xB85D1F47u;
    static constexpr uint32_t kCueCornerLost = 0x23E220CDu;
    static constexpr uint32_t kMessageCornerEntered = 11;
    static constexpr uint32_t kMessageCornerTaken = 10;
    static constexpr uint32_t kMessageCornerLost = 13;
    static constexpr uint32_t kNameBytes = 33;

    struct Corner {
        uint32_t id;
        CornerTrigger* entryTrigger; // not owned; may be null
        CornerTrigger* exitTrigger;
        CornerFlag* flags[2 * kFlagsPerSide];
        float bestTime;  // the owning time; 0 after a timing reset
        uint8_t owned;
        uint32_t owner;  // player index; 12 none
        float ownedTime; // s since the owner took it
        char name[kNameBytes];
    };
    enum DisplayState : uint32_t { kDisplayTiming = 0, kDisplayExited = 1, kDisplayIdle = 2 };
    struct KartTiming {
        int32_t currentCorner; // -1 none
        int32_t lastCorner;
        uint8_t inCorner;
        float cornerTime;
        float positionBonus;
        uint32_t displayState;
        float displayTimer; // -1 off
    };

    RaceSystemOwnTheCorners();
    ~RaceSystemOwnTheCorners() override;
    // The pools (14, recorded, when one is missing) and the piece list; messages 47 and 48 with
    // the network system's dispatcher, when there is one.
    qevo::QEerrno initialise() override;
    // The four corner component factories, over "MODE_SPECIFIC"; nothing without a list.
    qevo::QEerrno registerComponentTypes() override;
    void setComponentFactories(qevo::QeComponentFactoryList* list) { componentFactories = list; } // not owned
    qevo::QEerrno shutdown() override;
    void onGameValuesChanged() override;
    qevo::QEerrno update(float dt) override;
    void activate() override;
    void deactivate() override;

    // The object spawners of the entry flags, the exit flags and the triggers (spawnable types
    // 20, 21, 19, in that order), made while the system is active for the track's corner spawners.
    static constexpr uint32_t kPieceTypes[3] = {kSpawnCornerFlag, kSpawnCornerFlagEnd, kSpawnCornerTrigger};
    void setSpawnerSystem(SpawnerSystem* spawners) { spawnerOverride = spawners; } // tests; not owned
    SpawnerSystem* getSpawnerSystem() const;

    // The corner pieces the corner spawner registered, over "MODE_SPECIFIC".
    RaceComponentList& getPieces() { return pieces; }
    qevo::QEerrno addPiece(void* piece) { return pieces.add(piece); }
    qevo::QEerrno removePiece(void* piece) { return pieces.remove(piece); }

    // Groups the pieces into corners (once per race: on RACE_FLOW_BEGIN, or at the first frame
    // with pieces when they are placed after it), then resets the timing.
    void buildCorners();
    void releaseCorners();
    void resetTiming();
    uint32_t getCornerCount() const { return cornerCount; }
    const Corner* findCorner(uint32_t id) const;
    const KartTiming* getTiming(uint32_t kartIndex) const { return kartIndex < kKarts ? &timing[kartIndex] : nullptr; }
    // The one player owning every corner; 12 when there is no corner or the owners differ.
    uint32_t getOwnerOfAllCorners() const;

    // A trigger reports a kart inside it.
    void onKartInTrigger(const CornerTrigger& trigger, Kart& kart);
    // Host or offline: `player` (index) finished corner `id` in `time` s.
    void claimCorner(uint32_t player, uint32_t id, float time);
    // Every machine: the corner's new owner.
    void updateCorner(uint32_t oldOwner, uint32_t newOwner, uint32_t id, float time);
    // Network handlers: a claim counts on the host (or here); a change of owner from elsewhere
    // only on a client and only from the host. A corner id naming no corner is refused.
    void onNetClaim(const network::NetGameMessage& message, int32_t fromPeer);
    void onNetOwnerChanged(const network::NetGameMessage& message, int32_t fromPeer);

private:
    static constexpr uint32_t kSubscriptions = 6;
    Corner* findCornerRecord(uint32_t id);
    bool buildCorner(const CornerComponentBase* const* group, uint32_t count, Corner* out);
    void sendClaim(uint32_t player, uint32_t id, float time);
    void sendOwnerChange(uint32_t oldOwner, uint32_t newOwner, uint32_t id, float time);
    Player* playerByIndex(uint32_t index) const;
    void setFlags(Corner& corner, uint32_t owner);
    void onBeginMessage(const GameMessageHeader*);
    void onRestartMessage(const GameMessageHeader*) { resetTiming(); }
    void onIgnoredMessage(const GameMessageHeader*) {}
    void onPreSpawnerUninitialise(const GameMessageHeader*) { releaseCorners(); }
    void cancelSubscriptions();
    void createPieceSpawners();
    void destroyPieceSpawners();

    qevo::QeIAllocPool* taken[2] = {};
    SpawnerSystem* spawnerOverride = nullptr;
    uint32_t createdSpawners = 0; // bit (type - 19) per object spawner made here
    qevo::QeComponentFactoryList* componentFactories = nullptr;
    RaceComponentList pieces;
    Corner corners[kMaxCorners] = {};
    uint32_t cornerCount = 0;
    uint8_t cornersBuilt = 0;
    uint8_t buildWhenPlaced = 0; // RACE_FLOW_BEGIN came before the pieces
    uint8_t netRegistered = 0;
    KartTiming timing[kKarts] = {};
    float clock = 0.0f;
    GameValue* positionTimeAddition = nullptr;
    GameValue* reducePointsOnLoss = nullptr;
    MessageSubscription subscriptions[kSubscriptions];
};

// "KARTENTERTIMEDSECTION": the kart index, the kart and its timing record.
struct KartEnterTimedSectionMessage {
    GameMessageHeader header;
    uint32_t kartIndex;
    Kart* kart;
    const RaceSystemOwnTheCorners::KartTiming* timing;
};

// "KARTEXITTIMEDSECTION": the kart index, its timing record, its race position and the kart.
struct KartExitTimedSectionMessage {
    GameMessageHeader header;
    uint32_t kartIndex;
    const RaceSystemOwnTheCorners::KartTiming* timing;
    int32_t racePosition;
    Kart* kart;
};

} // namespace game
