// The statistics manager: the global table and, for each of the four local players, the six
// tables of its "Stats" profile part (race and career personal, tracks, teams, race and career
// power-ups). Systems record into the race tables while a player races; at the race's end the
// race's result figures are added and the race tables folded into the career tables, which the
// profile saves. Update thread only.
#pragma once
#include "game_event_structure/StatsTable.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/base/GameSubsystem.h"

namespace game {

class Player;

// What the race's end hands the gathering, read from the game (or given by tests and the bench).
struct StatsRaceFacts {
    static constexpr uint32_t kLocalPlayers = 4;
    bool haveEvent = false;     // a current championship with a current event
    int32_t raceMode = 0;       // 8 is the time trial
    uint32_t trackRow = 0;      // the event's track + 1 in the tracks table; 0 none
    uint32_t championshipId = 0;
    uint32_t eventIndex = 0;
    bool online = false;
    float raceClock = 0.0f;     // s
    struct Local {
        bool present = false;   // the local slot holds a player with race data
        int32_t finishingPosition = 0; // 0 the winner
        uint32_t kingOfScreenLevel = 0;
        uint32_t badgeUnlocks = 0; // badges logged for the player this race
        uint32_t avatarIndex = 0;
        float timeValue = -1.0f;   // the race data's time (fastest lap); negative unset
        uint32_t teamRow = 0;      // the kart's team in the teams table; 0 none
    } locals[kLocalPlayers];
};

class StatsManagerModule : public GameRenderSubsystem, private StatsCellHolder {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "StatsManager", parent GameRenderSubsystem
    static const GameSubsystemPools pools; // "STATS_MANAGER"
    static constexpr uint32_t kLocalPlayers = StatsRaceFacts::kLocalPlayers;
    static constexpr uint32_t kTimeTrialMode = 8;

    StatsManagerModule();
    ~StatsManagerModule() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    // The one instance; null before construction and after destruction.
    static StatsManagerModule* instance() { return current; }

    // Takes the pool, makes the global table and subscribes the seven messages.
    qevo::QEerrno initialise() override;
    qevo::QEerrno initialiseWithPool(qevo::QeIAllocPool& pool);
    // Records the distance and time of every recording local player's kart.
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override;

    // --- Tables. Kind 0 the global table, 1-6 the tables of local player 0-3; null otherwise.
    StatsTable* getTable(uint32_t kind, uint32_t player) const;
    float getCell(uint32_t kind, uint32_t row, uint32_t column, uint32_t player) const;
    // The writes change a cell only with `force` or while the player records.
    void setCell(uint32_t kind, uint32_t row, uint32_t column, float value, uint32_t player, bool force);
    void addToCell(uint32_t kind, uint32_t row, uint32_t column, float value, uint32_t player, bool force);
    void keepLargest(uint32_t kind, uint32_t row, uint32_t column, float value, uint32_t player, bool force);
    // A power-up of `powerupKind` (0-17) fired by, or hitting, local player `player`.
    void countPowerupFired(uint32_t player, uint32_t powerupKind, bool force);
    void incrementCounter(uint32_t player, uint32_t powerupKind, bool force);
    static uint32_t powerupRowOf(uint32_t powerupKind); // 0 outside 0-17
    static uint32_t teamRowOf(int32_t teamNumber);       // 0 outside 0-13

    bool isRecording(uint32_t player) const { return player < kLocalPlayers && recording[player] != 0; }
    bool isAdded(uint32_t player) const { return player < kLocalPlayers && added[player] != 0; }

    // --- Players: a local profile player's tables are followed while it is added.
    void onPlayerAdded(Player* player);
    void onPlayerRemoved(const Player* player);

    // --- The race.
    void onRaceStart();
    void onPlayerFinished(uint32_t slot);
    // The race end: the facts read from the game, then gatherRaceStatisticsFrom; once per race
    // (a race ended twice, by its flow and by its caller, is counted once).
    void gatherRaceStatistics(bool quit);
    void gatherRaceStatisticsFrom(const StatsRaceFacts& facts, bool quit);
    void onRaceRestart();
    void foldRaceIntoCareer();
    // Career row 13 of each added local player: its total badge count.
    void writeBadgeCounts();
    // The race's facts as the game holds them now.
    StatsRaceFacts readRaceFacts() const;

    // The tables the race's end works on (all but the global one), for the four local players
    // side by side: cell c of local player i's table at [c][i], so one four-lane step covers
    // every local player.
    static constexpr uint32_t kPowerupCells = 32; // 16 rows x 2 columns
    static constexpr uint32_t kTrackRows = 16, kTrackColumns = 2;
    static constexpr uint32_t kTeamRows = 15, kTeamColumns = 4;
    struct LocalLanes {
        float racePersonal[kStatsPersonalRows][kLocalPlayers];
        float careerPersonal[kStatsPersonalRows][kLocalPlayers];
        float racePowerups[kPowerupCells][kLocalPlayers];
        float careerPowerups[kPowerupCells][kLocalPlayers];
        float tracks[kTrackRows * kTrackColumns][kLocalPlayers];
        float teams[kTeamRows * kTeamColumns][kLocalPlayers];
    };

private:
    struct PlayerTables {
        StatsTable* kinds[kStatsKindCount] = {}; // 1-6; 0 unused
        Player* player = nullptr;                 // not owned
    };
    void takeLocalPlayers();
    // Local player i's tables leave the lanes (their values go back into the tables) and the
    // player is no longer followed; `gone` (a table destroyed or held elsewhere) is left alone.
    void releaseLocal(uint32_t i, const StatsTable* gone);
    void letGo(StatsTable& table) override;

    void changeCell(uint32_t kind, uint32_t row, uint32_t column, float value, uint32_t player, bool force,
                    StatsAccumulation how);
    void onMessage(const GameMessageHeader* record);
    void onPlayerAddedMessage(const GameMessageHeader* record);
    void onPlayerRemovedMessage(const GameMessageHeader* record);
    void onRaceStartMessage(const GameMessageHeader*) { onRaceStart(); }
    void onPlayerFinishedMessage(const GameMessageHeader* record);
    void onRaceFinishedMessage(const GameMessageHeader*) { gatherRaceStatistics(false); }
    void onRaceQuitMessage(const GameMessageHeader*) { gatherRaceStatistics(true); }
    void onRaceRestartMessage(const GameMessageHeader*) { onRaceRestart(); }

    static StatsManagerModule* current;
    qevo::QeIAllocPool* taken[1] = {};
    StatsTable* global = nullptr; // from the pool
    qevo::QeIAllocPool* pool = nullptr;
    PlayerTables locals[kLocalPlayers];
    LocalLanes lanes = {}; // a lane of no local player holds zeros
    uint8_t recording[kLocalPlayers] = {};
    uint8_t added[kLocalPlayers] = {};
    float lastDistance[kLocalPlayers] = {};
    static constexpr uint32_t kSubscriptions = 7;
    MessageSubscription subscriptions[kSubscriptions];
    bool subscribed = false;
    bool gathered = false; // this race's end was gathered
};

} // namespace game
