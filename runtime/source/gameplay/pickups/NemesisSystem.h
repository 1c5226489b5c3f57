// Between human players: who is whose nemesis. A player becomes your nemesis by hitting you with
// power-ups often enough, lapping you, or overtaking you close to the finish; hitting them back
// takes the mark away. Marks are decided where the kart concerned is driven and made the same on
// every machine by the pair message: a client asks the host, the host (and a machine offline)
// applies a mark at once and passes it on. Setting or clearing one sends "TRIGGERNEMESIS".
// Update thread.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/race/RaceGameSubsystem.h"

#include <cstdint>

namespace network {
struct NetGameMessage;
}

namespace game {

class Kart;
class Player;
class RaceManagerSystem;

// "TRIGGERNEMESIS": `player`'s nemesis is now `other` (set 1), or the mark was taken back
// (set 0; `seen` when the mark had been shown).
struct TriggerNemesisMessage {
    GameMessageHeader header;
    Player* player;
    Player* other;
    uint8_t seen;
    uint8_t set;
};

// "PLAYERADDED", "PLAYERREMOVED": the player.
struct NemesisPlayerMessage {
    GameMessageHeader header;
    Player* player;
};

class NemesisSystem : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "NemesisSystem", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr uint32_t kMaxRecords = 12;
    static constexpr uint32_t kMaxEntries = 12;
    enum Reason : uint32_t { kReasonHits = 0, kReasonRevenge = 1, kReasonLapped = 2, kReasonOvertaken = 3, kReasonMutualClear = 4 };

    struct Entry {
        uint8_t isNemesis;
        uint8_t seen;
        Player* other;
        uint32_t hits; // power-up hits taken from `other` since the last reset
    };
    struct Record {
        Player* player;
        Entry entries[kMaxEntries];
        uint32_t entryCount;
        uint32_t lastBalloon; // award time bits of the balloon use last counted
    };

    ~NemesisSystem() override;
    qevo::QEerrno initialise() override; // listens for players joining and leaving
    qevo::QEerrno shutdown() override;
    void activate() override;            // listens to the race
    void deactivate() override;
    void onGameValuesChanged() override;

    // A human player gets a record (12 when all are taken); others are not tracked.
    qevo::QEerrno addPlayer(Player& player);
    void removePlayer(Player& player);
    void onRaceStart(); // every hit count back to 0
    void onWeaponHit(uint32_t kind, Kart* attacker, Kart* victim, float awardTime);
    void onOpponentLapped(Kart& lapper, Kart& lapped);
    void onOvertake(Kart& overtaking, Kart& overtaken, float trackLength, uint32_t laps);

    bool setNemesis(Player& a, Player& b, uint32_t reason, bool flag);
    // Unless A and B share a team: the pair message for (A, B), to the host from a client,
    // applied here and sent to every machine elsewhere; applied here alone while no dispatcher
    // carries the message.
    void requestMark(Player& a, Player& b, uint32_t reason, bool flag);
    // A received pair message: applied when it comes from here or, on a client, from the host; a
    // client's request is judged and passed on by the host. A record naming a player with no
    // record here, or sent by any other machine, changes nothing.
    void onNetSetNemesis(const network::NetGameMessage& message, int32_t fromPeer);
    // The machine's network role; the race manager's unless set (tests). Not owned.
    void setNetworkRole(int32_t role) { roleOverride = role; }
    void setRaceManager(RaceManagerSystem* manager) { raceOverride = manager; }
    bool isNemesis(const Player& a, const Player& b) const;
    bool wasSeen(const Player& a, const Player& b) const;
    Entry* findEntry(const Player& a, Player& b, bool create);
    void clearAll();
    bool isEnabled() const { return enabled != 0; }

    uint32_t powerupLimit = 0;
    float finishLineDistance = 0.0f;
    uint32_t triggersSent = 0;
    uint32_t marksShown = 0;    // on-screen nemesis messages sent to a local view
    uint32_t marksSent = 0;     // pair messages handed to the dispatcher
    uint32_t marksRefused = 0;  // received pair messages that changed nothing

private:
    enum Subscription : uint32_t {
        kSubPlayerAdded, kSubPlayerRemoved, kSubStart, kSubRestart, kSubLapped, kSubWeaponHit, kSubOvertake, kSubCount
    };
    Record* findRecord(const Player& player);
    Player* playerBySlot(uint32_t slot) const;
    int32_t getNetworkRole() const;
    static void handleSetNemesis(void* self, const network::NetGameMessage& message, int32_t fromPeer);
    const Record* findRecord(const Player& player) const;
    void sendTrigger(Player& a, Player& b, bool seen, bool set);
    void showMark(const Player& a, const Player& nemesis);
    void onPlayerAddedMessage(const GameMessageHeader* record);
    void onPlayerRemovedMessage(const GameMessageHeader* record);
    void onStartMessage(const GameMessageHeader* record);
    void onLappedMessage(const GameMessageHeader* record);
    void onWeaponHitMessage(const GameMessageHeader* record);
    void onOvertakeMessage(const GameMessageHeader* record);

    Record records[kMaxRecords] = {};
    uint32_t recordCount = 0;
    uint8_t enabled = 0;
    uint8_t netRegistered = 0;
    int32_t roleOverride = -1;
    RaceManagerSystem* raceOverride = nullptr;
    MessageSubscription subscriptions[kSubCount];
};

} // namespace game
