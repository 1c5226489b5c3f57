// The race's standings: a finish record per announced finisher (at most one per player slot),
// the finishers ordered by the comparators the race-mode set-up chose, the live order of the
// racing players rebuilt every frame, and the final order with team totals at the end. Records
// live in the block; the lists hold pointers into it. Update thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {

class Player;
class RaceEventPoints;
class RaceManagerSystem;
class RaceSystemTeam;

struct RaceFinishRecord {
    Player* player = nullptr; // not owned
    int32_t racePosition = 0;
    int32_t score = 0;
    float bestLapTime = 0.0f;
    float finishTime = 0.0f;   // s of race time
    float raceDistance = 0.0f; // m
    uint8_t reserved = 0;
    uint8_t didNotFinish = 0;  // an estimate given at the end of the race
    int32_t eventPoints = 0;
    int32_t eventTotal = 0;
    int32_t finishTimeValid = 0;
    int32_t raceDataCount = 0;
    float raceDataValue = 0.0f;
};

// 0: a goes before b; 1: after; 2: equal.
typedef int32_t (*RaceRecordCompare)(const RaceFinishRecord& a, const RaceFinishRecord& b);

// A bounded list of record pointers in sorted order.
struct RaceRecordList {
    static constexpr uint32_t kMax = 12;
    const RaceFinishRecord* items[kMax] = {};
    uint32_t count = 0;
    void clear() { count = 0; }
};

class RaceStandings {
public:
    static constexpr uint32_t kRecords = 12;
    static constexpr uint32_t kComparators = 8;
    static constexpr uint32_t kTeams = 6;
    static constexpr int32_t kNoOrder = -1;

    struct TeamRecord {
        int32_t team = -1;
        int32_t points = 0;       // summed event points
        int32_t eventTotal = 0;   // summed event totals
        int32_t bonus = 0;        // bonus points of its rank
        int32_t score = 0;        // the team's score after the bonus
        int32_t runningTotal = 0;
        const RaceFinishRecord* members[kRecords] = {};
        uint32_t memberCount = 0;
    };

    RaceStandings();
    void setOwner(RaceManagerSystem* manager) { owner = manager; }

    // Comparator indexes 0-7 (kNoOrder: none); a bad index is ignored.
    void setFirstOrder(int32_t index);
    void setSecondOrder(int32_t index);
    void setThirdOrder(int32_t index);
    void setResultsOrder(int32_t index); // the live order
    int32_t getFirstOrder() const { return primaryOrder; }
    int32_t getSecondOrder() const { return secondaryOrder; }
    int32_t getThirdOrder() const { return tertiaryOrder; }
    int32_t getResultsOrder() const { return liveOrder; }
    static RaceRecordCompare comparator(uint32_t index); // null beyond 7

    // Takes the next record from `filled` and sorts it into the final order; the stored record
    // (null and 12 when every record is taken, null and 17 when the player already has one).
    qevo::QEerrno addFinishRecord(const RaceFinishRecord& filled, const RaceFinishRecord** out);
    // Inserts `record` into `list` by up to three comparators (null: none); 12 when full.
    static qevo::QEerrno sortedInsert(RaceRecordList& list, const RaceFinishRecord* record, RaceRecordCompare first,
                                      RaceRecordCompare second, RaceRecordCompare third, bool finalList);

    // The live order of the players still racing; `teams` (may be null) for the live team order.
    void updateLiveOrder(RaceSystemTeam* teams);
    // The final order: Own The Corners rescores; the event's points and totals when `points` (may
    // be null) gives points; team totals with `bonusArrays` (four arrays of six bonus values for
    // the layouts 1-4, null where missing).
    void computeFinalOrder(int32_t mode, RaceSystemTeam* teams, const int32_t* const bonusArrays[4],
                           RaceEventPoints* points = nullptr);
    void reset();

    uint32_t getRecordCount() const { return recordCount; }
    const RaceFinishRecord& getRecord(uint32_t i) const { return records[i]; }
    const RaceRecordList& getFinalOrder() const { return finalOrder; }
    const RaceRecordList& getLiveOrder() const { return liveOrderList; }
    const RaceRecordList& getEventOrder() const { return eventOrder; } // by event total
    uint32_t getTeamOrderCount() const { return teamOrderCount; }
    const TeamRecord& getTeamOrder(uint32_t i) const { return *teamOrder[i]; }
    uint32_t getLiveTeamCount() const { return liveTeamCount; }
    int32_t getLiveTeam(uint32_t i) const { return liveTeamOrder[i]->team; }

private:
    void awardEventPoints(RaceEventPoints& points);
    void insertByEventTotal(const RaceFinishRecord* record);

    RaceRecordCompare table[kComparators];
    int32_t primaryOrder = 0;
    int32_t secondaryOrder = 7;
    int32_t tertiaryOrder = kNoOrder;
    int32_t liveOrder = 2;
    RaceFinishRecord records[kRecords];
    RaceRecordList finalOrder;
    RaceRecordList eventOrder;
    TeamRecord teams[kTeams];
    const TeamRecord* teamOrder[kTeams] = {};
    uint32_t teamOrderCount = 0;
    const TeamRecord* teamBonusOrder[kTeams] = {};
    uint32_t teamBonusCount = 0;
    uint32_t recordCount = 0;
    RaceFinishRecord liveRecords[kRecords];
    RaceRecordList liveOrderList;
    TeamRecord liveTeams[kTeams];
    const TeamRecord* liveTeamOrder[kTeams] = {};
    uint32_t liveTeamCount = 0;
    RaceManagerSystem* owner = nullptr;
};

} // namespace game
