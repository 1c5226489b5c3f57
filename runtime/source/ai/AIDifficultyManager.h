// Difficulty scaling: at race start the computer drivers are shared out among the local players
// and each share gets abilities spread around its player's difficulty for the race mode (its
// drivers then focus that player); after the race each local player's result moves the player's
// difficulty record. The records live with the players. Update thread only.
#pragma once
#include <cstdint>

namespace game {

class AIDebugOptions;
class AIDifficultyValues;
class AIDriver;
class CareerProfileComponent;
struct PlayerDifficultyData;

// A player's career results: championships won, second and third, and those finished.
struct AICareerResults {
    uint32_t firsts = 0;
    uint32_t seconds = 0;
    uint32_t thirds = 0;
    uint32_t events = 0;
};

// A player slot as the difficulty scaling reads it.
struct AIDifficultyPlayer {
    int32_t kind = -1;                    // Player::Kind; -1 an empty slot
    PlayerDifficultyData* data = nullptr; // a local profile player's record
    int32_t position = 0;                 // finishing position, 0 first
    int32_t racePosition = 0;             // place in the running race, 0 first
    bool hasKart = false;
    float driverAbility = 0.0f;           // the slot's computer driver's
    uint32_t hits = 0;                    // weapon hits taken in the race
    bool hasSharedAbility = false;        // online: the player's replicated ability arrived
    int8_t sharedAbility = 0;
    AICareerResults career;
};

// The race as the difficulty scaling reads it.
struct AIDifficultyRace {
    int32_t raceMode = 0;
    uint32_t kartClass = 0;
    float trackDds = 0.0f;        // the AI spline data's "dds"
    bool powerupsOff = false;
    bool fixedDifficulty = false; // every driver at 100, no assessment
    bool career = false;          // the current game mode is "career"
    bool online = false;          // a network session runs
};

class AIDifficultyManager {
public:
    static constexpr uint32_t kSlots = 12;
    static constexpr uint32_t kMaxRestarts = 10;
    static constexpr uint32_t kMaxHits = 10;
    static constexpr float kFullAbility = 100.0f;
    static constexpr float kHistoryLimit = 15.0f;
    static constexpr float kModeLimit = 20.0f;
    static constexpr int32_t kNoMode = -1;

    // The difficulty mode of race mode `raceMode`; kNoMode for a Time Trial and unknown modes.
    static int32_t modeOf(int32_t raceMode);

    void setValues(const AIDifficultyValues* v) { values = v; }
    void setOptions(const AIDebugOptions* o) { options = o; }

    // Both abilities of every driver, and the focus players (see the file's note). `drivers`
    // holds kSlots entries, null where there is no driver.
    void allocateAbilities(const AIDifficultyRace& race, const AIDifficultyPlayer* players, AIDriver* const* drivers) const;
    // The results a career record holds: each championship by its best standing (1 to 3 a
    // podium), every championship with a standing finished; none without a record.
    static AICareerResults readCareerResults(const CareerProfileComponent* career);
    // The career bonus of a player of ability `ability`; 0 outside a career.
    float careerBonus(const AIDifficultyRace& race, const AICareerResults& career, float ability) const;
    // Each local profile player's ability for the race's difficulty mode written to its record as
    // the byte the other machines count, rounded and clamped to 0-127; nothing in a race without
    // a difficulty mode.
    static void shareAbilities(const AIDifficultyRace& race, const AIDifficultyPlayer* players);
    // Every local profile player's result moves its record, then the restart count clears;
    // nothing with the fixed-difficulty flag.
    void assessRace(const AIDifficultyRace& race, const AIDifficultyPlayer* players);
    // Player slot `player`'s record moved by finishing `position` (0 first) in difficulty mode
    // `mode` (0-7) after `hits` weapon hits; false without such a player.
    bool assessPlayer(const AIDifficultyRace& race, const AIDifficultyPlayer* players, uint32_t player, int32_t position,
                      uint32_t mode, uint32_t hits) const;
    // A local profile player's record: global := `global`, history 0, every mode := `mode`.
    static bool setPlayerAbility(AIDifficultyPlayer& player, float global, float mode);

    void onRestart() { restartCount = restartCount < kMaxRestarts ? restartCount + 1 : kMaxRestarts; }
    void onQuit() { restartCount = 0; }
    uint32_t getRestartCount() const { return restartCount; }

    bool displayDebug = false; // the difficulty table ("aiddsdebug")

    // One line of the difficulty table: its text and its height on the debug screen.
    struct DebugLine {
        static constexpr uint32_t kBytes = 96;
        char text[kBytes];
        float y;
    };
    static constexpr uint32_t kDebugHeaderLines = 4;
    static constexpr uint32_t kDebugLines = kDebugHeaderLines + kSlots;
    // The table's lines: the heading, then one line for each computer or local profile player
    // with a kart, placed by its race position; how many.
    uint32_t formatDebugTable(const AIDifficultyRace& race, const AIDifficultyPlayer* players,
                              DebugLine (&out)[kDebugLines]) const;
    // The table on the debug draw's screen layer, while displayDebug is on.
    void drawDebug(const AIDifficultyRace& race, const AIDifficultyPlayer* players) const;

private:
    float restartDivisor() const;

    const AIDifficultyValues* values = nullptr;
    const AIDebugOptions* options = nullptr;
    uint32_t restartCount = 0;
};

} // namespace game
