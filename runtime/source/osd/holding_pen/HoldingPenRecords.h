// The holding pen's records: an event as it travels to the waiting peers, the race state the
// host sends them, and what the holding pen reads of the game. Update thread only.
#pragma once
#include <cstdint>

namespace game {

class Kart;
class Player;

enum HoldingPenEventType : int32_t {
    kHoldingPenHitGlobal = 0,   // a safety car, wet weather or static was used
    kHoldingPenHitActive = 1,   // the actor hit another kart
    kHoldingPenDefend = 2,      // the actor defended an attack
    kHoldingPenPitStop = 3,
    kHoldingPenRacingLine = 4,  // a racing-line boost
    kHoldingPenReset = 5,
    kHoldingPenFinish = 6,
    kHoldingPenFinishAll = 7,
    kHoldingPenShortcut = 8,
    kHoldingPenVipUse = 9,      // a hat shortcut
    kHoldingPenVipGet = 10,
    kHoldingPenVipDrop = 11,
    kHoldingPenFuelEmpty = 12,
    kHoldingPenTrophyDrop = 13,
    kHoldingPenElimination = 14,
    kHoldingPenSectorGained = 15, // a corner changed hands; carries the corner's name
    kHoldingPenMultiplierLost = 16,
    kHoldingPenNemesisNew = 17,
    kHoldingPenNemesisRevenge = 18,
    kHoldingPenNoEvent = 19,
};

// The lobby's text key of an event type; null outside 0-18.
const char* holdingPenEventTextKey(int32_t type);

struct HoldingPenEvent {
    static constexpr uint32_t kNameBytes = 32;
    static constexpr uint16_t kNoPlayer = 0xFFFF;
    static constexpr uint32_t kNoSlot = 12;

    float time = 0.0f;         // the game clock where the event happened
    float receivedTime = 0.0f; // the waiting machine's clock when stored; never sent
    int32_t type = kHoldingPenNoEvent;
    uint16_t actorId = kNoPlayer;
    uint16_t otherId = kNoPlayer;
    uint32_t slot = kNoSlot; // the actor's place among the race's players
    int32_t kind = 0;        // power-up kind, count, multiplier or boost, by type
    int32_t characterFlag = 0;
    char name[kNameBytes] = {}; // the corner's name for type 15

    // Copies at most 31 characters and terminates.
    void setName(const char* text);
};

// The race as the waiting peers see it: five totals and one entry per kart index.
struct HoldingPenRaceEntry {
    uint16_t playerId = 0xFFFF; // no kart or no player
    int32_t lap = 0;
    float progress = 0.0f; // along the main spline, 0 to 1
    int32_t position = 0;
};

struct HoldingPenRaceRecord {
    static constexpr uint32_t kKarts = 12;
    int32_t maxLap = 0;
    int32_t raceLaps = 0;
    int32_t maxScore = 0;
    int32_t scoreLimit = 0;
    int32_t finishedCount = 0;
    HoldingPenRaceEntry entries[kKarts];

    void clear() { *this = HoldingPenRaceRecord(); }
};

// One kart as the gather reads it.
struct HoldingPenKartSummary {
    bool hasPlayer = false;
    uint16_t playerId = 0xFFFF;
    int32_t score = 0; // the player's race score
    bool hasProgress = false; // the kart has a race-progress record
    int32_t lap = 0;
    float distance = 0.0f; // m along the race
    int32_t position = 0;
    bool finished = false;
};

// What the holding pen reads of the game and how it reaches the waiting peers; the game module's systems in play, a
// scripted race in tests.
class HoldingPenGame {
public:
    virtual ~HoldingPenGame() = default;
    virtual float gameTime() const = 0;
    // True on the host of an online session.
    virtual bool isSessionHost() const = 0;
    // The kart's index in the race's kart list; 12 when it is not in the race.
    virtual uint32_t kartIndexOf(const Kart& kart) const = 0;
    // The actor's place among the race's entries, then among its second player list; 12 when in
    // neither.
    virtual uint32_t raceSlotOf(const Player& player) const = 0;
    // The player of the race manager's first entry; null when none.
    virtual const Player* firstEntryPlayer() const = 0;
    // The player in slot `index` (0-11) of the player system; null when none.
    virtual const Player* playerAt(int32_t index) const = 0;
    // The kart of kart index `index`; null when none.
    virtual const Kart* kartAt(uint32_t index) const = 0;
    // A corner of the race's corner list; copies its name (at most `bytes` - 1 characters).
    virtual bool cornerName(uint32_t corner, char* out, uint32_t bytes) const = 0;
    // Sends a built event to the waiting peers.
    virtual void sendEvent(const HoldingPenEvent& event) = 0;

    // --- The race state (host): false when the kart module, track space or race manager is
    // missing, and nothing is gathered.
    virtual bool canGatherRace() const = 0;
    virtual int32_t raceLaps() const = 0;
    virtual int32_t scoreLimit() const = 0;
    virtual float trackLength() const = 0; // the main spline's length, m
    // False when kart index `index` has no kart.
    virtual bool kartSummary(uint32_t index, HoldingPenKartSummary* out) const = 0;
    // The peer ids of the lobby's waiting slots (complete, not excluded, holding-pen flag set),
    // each once, in slot order; 0 without a session.
    virtual uint32_t waitingPeers(int32_t out[HoldingPenRaceRecord::kKarts]) const = 0;
    virtual void sendRaceState(int32_t peer, const HoldingPenRaceRecord& record) = 0;

    // --- The lobby's panel.
    virtual int32_t currentMode() const = 0; // the event structure's "currentMode"
    // The team (0-9) of a player in a team mode of the lobby; false otherwise.
    virtual bool teamOfPlayer(uint16_t playerId, int32_t* team) const = 0;
    // The text of the player's driver entry; false when it has none.
    virtual bool driverText(uint16_t playerId, char* out, uint32_t bytes) const = 0;
};


} // namespace game
