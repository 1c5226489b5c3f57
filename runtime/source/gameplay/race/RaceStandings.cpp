// Comparators, the sorted insert and the three orders of the standings.
#include "gameplay/race/RaceStandings.h"

#include "base/core/QeErrno.h"
#include "game_event_structure/Player.h"
#include "gameplay/race/RaceEventPoints.h"
#include "gameplay/race/RaceSetupManager.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/component/Kart.h"

#include <cstring>

namespace game {

using qevo::QEerrno;

namespace {

// Keeps one record per finished player and sorts pointers to those records into several lists with
// small comparators that answer 0 for the first, 1 for the second and 2 for a tie. addFinishRecord
// builds the final order as players finish, updateLiveOrder rebuilds the order of those still
// racing, and computeFinalOrder closes the race with event points, team ranks and bonuses. The
// lists point into fixed arrays of this object, so records must stay in place while a list is in
// use. The comparator indices have to be set before records arrive, because an insert sorts by
// those current at that moment.
uint32_t slotOf(const RaceFinishRecord& r)
{
    return r.player != nullptr ? r.player->slotIndex : Player::kNoKart;
}

bool isHuman(const RaceFinishRecord& r)
{
    if (r.player == nullptr)
        return false;
    const Player::Kind kind = r.player->getKind();
    return kind == Player::eTypeProfile || kind == Player::eTypeRemote;
}

// Returns 2 when neither value is smaller, which sends goesBefore on to the next comparator.
template <class T>
int32_t lowerFirst(T a, T b)
{
    return a < b ? 0 : (b < a ? 1 : 2);
}

template <class T>
int32_t higherFirst(T a, T b)
{
    return a > b ? 0 : (b > a ? 1 : 2);
}

int32_t byFinishTime(const RaceFinishRecord& a, const RaceFinishRecord& b)
{
    return lowerFirst(a.finishTime, b.finishTime);
}

int32_t byScore(const RaceFinishRecord& a, const RaceFinishRecord& b)
{
    return higherFirst(a.score, b.score);
}

int32_t byDistance(const RaceFinishRecord& a, const RaceFinishRecord& b)
{
    return higherFirst(a.raceDistance, b.raceDistance);
}

int32_t byBestLap(const RaceFinishRecord& a, const RaceFinishRecord& b)
{
    return lowerFirst(a.bestLapTime, b.bestLapTime);
}

// Has no tie result, so it settles the comparison wherever it is placed in the chain.
int32_t bySlot(const RaceFinishRecord& a, const RaceFinishRecord& b)
{
    return slotOf(a) < slotOf(b) ? 0 : 1;
}

// A valid time beats any invalid one, whatever the distance. Two valid ones compare by time, two
// invalid ones by distance, so the time of an invalid finish is never read.
int32_t byValidFinish(const RaceFinishRecord& a, const RaceFinishRecord& b)
{
    const bool va = a.finishTimeValid != 0;
    const bool vb = b.finishTimeValid != 0;
    if (va != vb)
        return va ? 0 : 1;
    return va ? lowerFirst(a.finishTime, b.finishTime) : higherFirst(a.raceDistance, b.raceDistance);
}

// Ranks by raceDataCount, the larger one first.
int32_t byFinalOrderNumber(const RaceFinishRecord& a, const RaceFinishRecord& b)
{
    return higherFirst(a.raceDataCount, b.raceDataCount);
}

int32_t byHumanFirst(const RaceFinishRecord& a, const RaceFinishRecord& b)
{
    const bool ha = isHuman(a);
    const bool hb = isHuman(b);
    return ha == hb ? 2 : (ha ? 0 : 1);
}

const RaceRecordCompare s_comparators[RaceStandings::kComparators] = {
    &byFinishTime, &byScore, &byDistance, &byBestLap, &bySlot, &byValidFinish, &byFinalOrderNumber, &byHumanFirst,
};

// Whether `record` goes before `other` under up to three comparators, then the lower slot.
bool goesBefore(const RaceFinishRecord& record, const RaceFinishRecord& other, RaceRecordCompare first,
                RaceRecordCompare second, RaceRecordCompare third)
{
    // A null comparator counts as a tie. Each later one is asked only when all before it tied, so
    // with equal times a human beats a computer driver in the plain race even from a higher slot.
    const int32_t c1 = first != nullptr ? first(record, other) : 2;
    if (c1 != 2)
        return c1 == 0;
    const int32_t c2 = second != nullptr ? second(record, other) : 2;
    if (c2 != 2)
        return c2 == 0;
    const int32_t c3 = third != nullptr ? third(record, other) : 2;
    if (c3 != 2)
        return c3 == 0;
    return slotOf(record) < slotOf(other);
}

// Any index outside the table gives null, so an unset order simply drops out of the comparison.
RaceRecordCompare pick(int32_t index)
{
    return index >= 0 && uint32_t(index) < RaceStandings::kComparators ? s_comparators[index] : nullptr;
}

// Team ranks: higher value first, ties by the lower team id.
void insertTeam(const RaceStandings::TeamRecord** list, uint32_t& count, const RaceStandings::TeamRecord* team,
                int32_t RaceStandings::TeamRecord::*field)
{
    // `field` selects the sort key, so the same insert serves points and score. With points 12, 20
    // and 12 for teams 0, 1 and 2 the list becomes 1, 0, 2.
    if (count >= RaceStandings::kTeams)
        return;
    uint32_t at = 0;
    while (at < count) {
        const RaceStandings::TeamRecord* r = list[at];
        if (team->*field > r->*field || (team->*field == r->*field && team->team < r->team))
            break;
        ++at;
    }
    for (uint32_t i = count; i > at; --i)
        list[i] = list[i - 1];
    list[at] = team;
    ++count;
}

uint32_t teamCountOf(int32_t layout)
{
    // The layout is a code and not a team count: layout 4 means six teams. Anything outside 1 to 4
    // gives no teams.
    static const uint32_t counts[5] = {0, 2, 3, 4, 6};
    return layout >= 1 && layout <= 4 ? counts[layout] : 0;
}

} // namespace

RaceStandings::RaceStandings()
{
    std::memcpy(table, s_comparators, sizeof(table));
}

RaceRecordCompare RaceStandings::comparator(uint32_t index)
{
    return index < kComparators ? s_comparators[index] : nullptr;
}

// An index that is neither kNoOrder nor in the table is ignored and the earlier order stays; the
// three setters below follow the same rule.
void RaceStandings::setFirstOrder(int32_t index)
{
    if (index == kNoOrder || pick(index) != nullptr)
        primaryOrder = index;
}

void RaceStandings::setSecondOrder(int32_t index)
{
    if (index == kNoOrder || pick(index) != nullptr)
        secondaryOrder = index;
}

void RaceStandings::setThirdOrder(int32_t index)
{
    if (index == kNoOrder || pick(index) != nullptr)
        tertiaryOrder = index;
}

void RaceStandings::setResultsOrder(int32_t index)
{
    if (index == kNoOrder || pick(index) != nullptr)
        liveOrder = index;
}

// Finds the first entry the record goes before, moves the rest back one and stores the pointer,
// not a copy. The record must therefore outlive its place in the list. Null and a full list are
// refused with the list unchanged.
QEerrno RaceStandings::sortedInsert(RaceRecordList& list, const RaceFinishRecord* record, RaceRecordCompare first,
                                    RaceRecordCompare second, RaceRecordCompare third, bool finalList)
{
    if (record == nullptr)
        return qevo::QE_EDOM;
    if (list.count >= RaceRecordList::kMax)
        return qevo::QE_ENOMEM;
    uint32_t at = 0;
    for (; at < list.count; ++at) {
        const RaceFinishRecord& r = *list.items[at];
        // Estimates go after every real finish; two estimates compare normally.
        if (finalList && record->didNotFinish != r.didNotFinish) {
            // A real finish stops at the first estimate; an estimate steps over real finishes.
            // Inserting a slower real finish C into A, B, where B is an estimate, gives A, C, B.
            if (record->didNotFinish == 0)
                break;
            continue;
        }
        if (goesBefore(*record, r, first, second, third))
            break;
    }
    // Moves from the back so that no pointer is overwritten before it has been copied.
    for (uint32_t i = list.count; i > at; --i)
        list.items[i] = list.items[i - 1];
    list.items[at] = record;
    ++list.count;
    return qevo::QE_OK;
}

QEerrno RaceStandings::addFinishRecord(const RaceFinishRecord& filled, const RaceFinishRecord** out)
{
    *out = nullptr;
    // A repeated announcement for a recorded player would take a second record and list the
    // player twice; the first result stands.
    for (uint32_t i = 0; i < recordCount; ++i)
        if (records[i].player == filled.player)
            return qevo::QE_EEXIST;
    // Checked after the duplicate test, so a repeated player is reported as existing even when the
    // array is full.
    if (recordCount >= kRecords)
        return qevo::QE_ENOMEM;
    RaceFinishRecord& record = records[recordCount++];
    // The list takes the address of the stored copy, not of `filled`, which the caller may
    // discard. The pointer handed out refers to the same copy, and reset clears its contents.
    record = filled;
    sortedInsert(finalOrder, &record, pick(primaryOrder), pick(secondaryOrder), pick(tertiaryOrder), true);
    *out = &record;
    return qevo::QE_OK;
}

// Rebuilds everything from the current player state on each call and keeps nothing from the last
// one. Finished players are left out, as are slots without a kart or race data.
void RaceStandings::updateLiveOrder(RaceSystemTeam* teamSystem)
{
    // The list is emptied before the records are wiped and reused, since its pointers refer to
    // them.
    liveOrderList.clear();
    std::memset(static_cast<void*>(liveRecords), 0, sizeof(liveRecords));
    uint32_t used = 0;
    for (uint32_t slot = 0; slot < kRecords && owner != nullptr; ++slot) {
        Player* player = owner->getPlayer(slot);
        if (player == nullptr || player->getKart() == nullptr || player->raceData == nullptr ||
            player->raceData->finished != 0)
            continue;
        RaceFinishRecord& live = liveRecords[used++];
        // Only player, distance and score are filled in; the other fields stay zero, so a live
        // order by a time would see all players as equal.
        live.player = player;
        live.raceDistance = player->getKart()->positionTracker.raceDistance;
        live.score = player->raceData->getScore();
        // The same comparator is passed twice: the second cannot split a tie the first left, so
        // equal players fall to the lower slot.
        sortedInsert(liveOrderList, &live, pick(liveOrder), pick(liveOrder), nullptr, false);
    }
    liveTeamCount = 0;
    const uint32_t teamCount = teamSystem != nullptr ? teamCountOf(teamSystem->teamMode) : 0;
    for (uint32_t t = 0; t < teamCount; ++t) {
        TeamRecord& team = liveTeams[t];
        team = TeamRecord();
        team.team = int32_t(t);
        const RaceSystemTeam::Team* record = teamSystem->getTeam(t);
        team.score = record != nullptr ? record->score : 0;
        for (uint32_t i = 0; i < liveOrderList.count; ++i) {
            const RaceFinishRecord* live = liveOrderList.items[i];
            // The list is already sorted, so the first match is the team's best-placed live
            // player, and the search stops there. Race data cannot be null, because such players
            // were skipped above.
            if (live->player->raceData->teamIndex == int32_t(t)) {
                team.members[0] = live;
                team.memberCount = 1;
                break;
            }
        }
        insertTeam(liveTeamOrder, liveTeamCount, &team, &TeamRecord::score);
    }
}

// Whether `record` goes before `other` in the event order: the higher event total, then human
// players, then the race's first and second orders, then the lower player slot.
static bool goesBeforeInEvent(const RaceFinishRecord& record, const RaceFinishRecord& other, RaceRecordCompare first,
                              RaceRecordCompare second)
{
    if (record.eventTotal != other.eventTotal)
        return record.eventTotal > other.eventTotal;
    if (isHuman(record) != isHuman(other))
        return isHuman(record);
    return goesBefore(record, other, first, second, nullptr);
}

void RaceStandings::insertByEventTotal(const RaceFinishRecord* record)
{
    if (eventOrder.count >= RaceRecordList::kMax)
        return;
    uint32_t at = 0;
    // Passes entries until the new record beats one, so the list must already be sorted by the
    // same rule. awardEventPoints ensures that by setting a record's total before inserting it.
    while (at < eventOrder.count &&
           !goesBeforeInEvent(*record, *eventOrder.items[at], pick(primaryOrder), pick(secondaryOrder)))
        ++at;
    for (uint32_t i = eventOrder.count; i > at; --i)
        eventOrder.items[i] = eventOrder.items[i - 1];
    eventOrder.items[at] = record;
    ++eventOrder.count;
}

void RaceStandings::awardEventPoints(RaceEventPoints& points)
{
    eventOrder.clear();
    for (uint32_t rank = 0; rank < finalOrder.count; ++rank) {
        // The list holds const pointers; subtracting the array start gives the index of the
        // writable record. This works only because finalOrder points into `records`.
        RaceFinishRecord& record = records[finalOrder.items[rank] - records];
        if (record.player == nullptr)
            continue;
        const int32_t participant = points.participantKey(*record.player);
        if (participant != RaceEventPoints::kNoParticipant) {
            // The place goes in before points and total are read back. The rank is the index in
            // the final order, 0 for the winner.
            points.recordResult(participant, int32_t(rank));
            record.eventPoints = points.pointsFor(participant);
            record.eventTotal = points.totalFor(participant);
        }
        insertByEventTotal(&record);
    }
}

// The steps depend on each other: the final order gives the event ranks, those give the event
// points, and their sums give the team ranks. The bonus is added to the team system's stored
// score, so a second call for the same race would add it twice.
void RaceStandings::computeFinalOrder(int32_t mode, RaceSystemTeam* teamSystem, const int32_t* const bonusArrays[4],
                                      RaceEventPoints* points)
{
    if (mode == eModeTimeTrial)
        return;
    if (mode == eModeOwnTheCorners) {
        // Scores are read again from the race data, and since score is a sort key here the list is
        // emptied and sorted anew. Without the clear each player would be listed twice.
        finalOrder.clear();
        for (uint32_t i = 0; i < recordCount; ++i) {
            RaceFinishRecord& record = records[i];
            if (record.player != nullptr && record.player->raceData != nullptr)
                record.score = record.player->raceData->getScore();
            sortedInsert(finalOrder, &record, pick(primaryOrder), pick(secondaryOrder), pick(tertiaryOrder), true);
        }
    }
    if (points != nullptr && points->awardsPoints())
        awardEventPoints(*points);
    teamOrderCount = 0;
    teamBonusCount = 0;
    const int32_t layout = teamSystem != nullptr ? teamSystem->teamMode : 0;
    const uint32_t teamCount = teamCountOf(layout);
    for (uint32_t t = 0; t < teamCount; ++t) {
        TeamRecord& team = teams[t];
        team = TeamRecord();
        team.team = int32_t(t);
        // Walking the final order leaves each team's members sorted by finishing place.
        for (uint32_t i = 0; i < finalOrder.count; ++i) {
            const RaceFinishRecord* record = finalOrder.items[i];
            if (record->player == nullptr || record->player->raceData == nullptr ||
                record->player->raceData->teamIndex != int32_t(t))
                continue;
            team.members[team.memberCount++] = record;
            team.points += record->eventPoints;
            team.eventTotal += record->eventTotal;
        }
        insertTeam(teamOrder, teamOrderCount, &team, &TeamRecord::points);
    }
    // One bonus array per layout, indexed by team rank, so it needs an entry for each team of that
    // layout. No array means a bonus of 0.
    const int32_t* bonus = layout >= 1 && layout <= 4 && bonusArrays != nullptr ? bonusArrays[layout - 1] : nullptr;
    for (uint32_t rank = 0; rank < teamOrderCount; ++rank) {
        // The team id equals its index in `teams`, which leads from the const list entry back to
        // the writable record.
        TeamRecord& team = teams[teamOrder[rank]->team];
        team.bonus = bonus != nullptr ? bonus[rank] : 0;
        RaceSystemTeam::Team* record = teamSystem->getTeam(uint32_t(team.team));
        if (record != nullptr) {
            // Ranks by points decide the bonus, but the second list sorts by the new score. With
            // points 8 and 12 and bonuses 10 and 5, team 1 gets 10 and team 0 gets 5; from stored
            // scores 20 and 12 that makes 25 and 22, so team 0 leads the bonus order.
            record->score += team.bonus;
            team.score = record->score;
        }
        team.runningTotal += team.points + team.score;
        insertTeam(teamBonusOrder, teamBonusCount, &team, &TeamRecord::score);
    }
}

// Empties the lists along with the records they point to. The chosen orders are kept, so the
// set-up need not run again for them.
void RaceStandings::reset()
{
    recordCount = 0;
    finalOrder.clear();
    eventOrder.clear();
    liveOrderList.clear();
    teamOrderCount = 0;
    teamBonusCount = 0;
    liveTeamCount = 0;
    for (RaceFinishRecord& r : records)
        r = RaceFinishRecord();
    for (RaceFinishRecord& r : liveRecords)
        r = RaceFinishRecord();
    for (TeamRecord& t : teams)
        t = TeamRecord();
    for (TeamRecord& t : liveTeams)
        t = TeamRecord();
}

} // namespace game
