// The results screen's rows and what drives it: race points counted into the championship
// totals at a rate after a delay, where "proceed" leads from each stage, and which team pills
// show, and the rows each stage builds from the race's result lists. A long frame moves at most
// the points still to count, so a total never overshoots.
#pragma once
#include <cstdint>

namespace game {

struct RaceResultEntry;
struct RaceResultLists;

// One row of "score_results".
struct ScoreResultRow {
    int32_t memberSlot = 0;
    int32_t playerId = 0;
    float value = 0.0f;
    float points = 0.0f;
    float champPoints = 0.0f;
    float champBase = 0.0f;
    uint8_t disqualified = 0;
    int32_t stage = 0;
};

// What decides a stage's rows: teams (a team mode other than 0), a championship of more than
// one event, and the race mode (3 and above score the race).
struct ResultsSetting {
    bool teams = false;
    bool championship = false;
    int32_t raceMode = 0;
    bool scoreMode() const { return raceMode >= 3; }
};

// A stage built into the caller's arrays: its rows and, for teams, the team ids in the order
// their rows were built.
struct ResultsStage {
    static constexpr uint32_t kMaxRows = 12;   // one per player
    static constexpr uint32_t kMaxTeams = 6;
    ScoreResultRow rows[kMaxRows];
    uint32_t rowCount = 0;
    int32_t rankings[kMaxTeams] = {};
    uint32_t rankingCount = 0;
    bool refreshTeams = false; // the stage emits "refresh_teams"
    bool startsDelay = false;  // the points count after the delay
};

// The time or score a row shows: race time (Race, Refuel), the elimination value (Elimination),
// else the score.
float resultsValueOf(const RaceResultEntry& entry, int32_t raceMode);

// Stage 0 (race results), 1 (standings or team results) or 2 (team standings) of `lists`. The
// rows are rebuilt; the rankings are rebuilt by every stage that shows teams and kept by the
// others.
void buildResultsStage(int32_t stage, const RaceResultLists& lists, const ResultsSetting& setting, ResultsStage& out);

// What a stage's count moves: race points into the championship points, the team's race
// points into its championship base, or nothing.
enum ResultsCount : uint32_t { kCountPointsIntoChampionship, kCountChampionshipIntoBase, kCountNothing };
ResultsCount resultsCountOf(int32_t stage, bool teams, bool scoreMode);

// Moves up to `step` of each row's remaining points by `how`; a row emptied takes its total's
// floor. True when any row moved.
bool countResultPoints(ScoreResultRow* rows, uint32_t count, float step, ResultsCount how);

// "to_next_screen", "setup_stage_2" or "setup_stage_3" for a host or a machine outside an online
// game; null for a client.
const char* resultsProceedSignal(int32_t stage, bool teams, bool championship, bool scoreMode, bool client);

// Whether the pill "pill_<place>" (1-based) shows a team: the rankings hold exactly the team
// count of the mode (1 to 4: 2, 3, 4, 6) and the place lies within it.
bool resultsPillShown(uint32_t teamMode, uint32_t rankingCount, uint32_t place);

// The count's timing: the delay, then counting until no row moves. On the championship's first
// event the end skips the standings stage that would follow.
class ResultsCounter {
public:
    float countRate = 7.0f;  // points per second
    float countDelay = 1.5f; // s

    void startDelay();
    void stop();
    // Emits nothing while waiting; "point_tick" while points move, "point_finish" once done.
    const char* update(float timeStep, ScoreResultRow* rows, uint32_t count, ResultsCount how, bool firstEvent);
    int32_t stage = 0;
    bool isCounting() const { return counting; }

private:
    float delay = 0.0f;
    bool delaying = false;
    bool counting = false;
};

} // namespace game
