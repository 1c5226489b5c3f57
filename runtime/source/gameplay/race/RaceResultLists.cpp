// The result lists: entries copied from the finish records, teams pointing at their members'
// entries, and the two championship orders sorted in place.
#include "gameplay/race/RaceResultLists.h"

#include "game_event_structure/Player.h"
#include "gameplay/race/RaceStandings.h"

namespace game {

namespace {

// Turns a race's final standings into one block of result lists. Finish records are first copied
// into entries, then team records are built whose members point at those entries, and the
// championship orders are sorted as pointer arrays while the entries themselves stay in finishing
// order. The entries must be in place before the teams, since members are matched through them.
// The pointers lead into the output block, so a plain copy of it would still point at the source.
RaceResultEntry entryOf(const RaceFinishRecord& record)
{
    RaceResultEntry entry;
    entry.player = record.player;
    entry.playerId = record.player != nullptr ? int32_t(record.player->slotIndex) : 12;
    entry.score = record.score;
    entry.raceTime = record.finishTime;
    entry.flags[0] = record.reserved;
    entry.flags[1] = record.didNotFinish;
    entry.racePoints = record.eventPoints > 0 ? uint32_t(record.eventPoints) : 0u;
    // Casting a total of -5 straight to unsigned would give 4294967291 and put the entry first in
    // the standings, so negatives become 0.
    entry.championshipTotal = record.eventTotal > 0 ? uint32_t(record.eventTotal) : 0u;
    entry.eliminationValue = float(record.raceDataCount);
    return entry;
}

// Insertion sort, highest total first; equal totals keep their order.
template <class Item>
void sortByTotal(const Item** items, uint32_t count)
{
    for (uint32_t i = 1; i < count; ++i) {
        const Item* moving = items[i];
        uint32_t at = i;
        // The strict comparison keeps ties in order: with totals 10, 30, 30 the first 30 passes
        // the 10, and the second passes the 10 but stops behind the first.
        while (at > 0 && items[at - 1]->championshipTotal < moving->championshipTotal) {
            items[at] = items[at - 1];
            --at;
        }
        items[at] = moving;
    }
}

const RaceResultEntry* entryOfRecord(const RaceResultLists& lists, const RaceRecordList& order,
                                     const RaceFinishRecord* record)
{
    // finishing[i] was copied from order.items[i], so the record's position is also its entry's. A
    // record past the copied range gives null.
    for (uint32_t i = 0; i < lists.finishingCount; ++i)
        if (order.items[i] == record)
            return &lists.finishing[i];
    return nullptr;
}

} // namespace

void collectRaceResultLists(const RaceStandings& standings, RaceResultLists* out)
{
    RaceResultLists& lists = *out;
    lists = RaceResultLists();
    const RaceRecordList& order = standings.getFinalOrder();
    for (uint32_t i = 0; i < order.count && i < RaceResultLists::kMaxEntries; ++i) {
        lists.finishing[lists.finishingCount] = entryOf(*order.items[i]);
        lists.standings[lists.finishingCount] = &lists.finishing[lists.finishingCount];
        ++lists.finishingCount;
    }
    lists.standingsCount = lists.finishingCount;
    sortByTotal(lists.standings, lists.standingsCount);

    for (uint32_t t = 0; t < standings.getTeamOrderCount() && t < RaceResultLists::kMaxTeams; ++t) {
        const RaceStandings::TeamRecord& team = standings.getTeamOrder(t);
        RaceTeamRecord& record = lists.teamResults[lists.teamResultCount];
        record.teamId = team.team;
        record.racePoints = team.points > 0 ? uint32_t(team.points) : 0u;
        record.championshipTotal = team.eventTotal > 0 ? uint32_t(team.eventTotal) : 0u;
        uint32_t slot = 0;
        // The slot advances only for a member with an entry, so members are packed to the front:
        // if the second of three has none, the others take slots 0 and 1.
        for (uint32_t m = 0; m < team.memberCount && slot < RaceTeamRecord::kMemberSlots; ++m) {
            const RaceResultEntry* member = entryOfRecord(lists, order, team.members[m]);
            if (member != nullptr)
                record.members[slot++] = member;
        }
        lists.teamStandings[lists.teamResultCount] = &record;
        ++lists.teamResultCount;
    }
    lists.teamStandingCount = lists.teamResultCount;
    sortByTotal(lists.teamStandings, lists.teamStandingCount);
}

} // namespace game
