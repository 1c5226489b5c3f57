/*
 * Turns the race's result lists into the rows of a results stage and then counts points across
 * those rows frame by frame. buildResultsStage clears the output and hands over to one builder per
 * stage, which splits each championship total into the part before this race and the part still to
 * count. The startsDelay flag only reports that a count belongs to the stage; the delay itself
 * runs once ResultsCounter::startDelay is called. From then on update moves points through
 * countResultPoints, in the direction resultsCountOf names, until no row has any left.
 */
#include "gameplay/event_structure/ResultsCounting.h"

#include "gameplay/race/RaceResultLists.h"
#include "gameplay/race/RaceSetupManager.h"

#include <cmath>

namespace game {

float resultsValueOf(const RaceResultEntry& entry, int32_t raceMode)
{
    if (raceMode == eModeRace || raceMode == eModeRefuel)
        return entry.raceTime;
    if (raceMode == eModeElimination)
        return entry.eliminationValue;
    return float(entry.score);
}

namespace {

// What a team's first row carries beside its members' own figures.
enum class TeamFigures { sumOfScores, sumOfRacePoints };

// The championship total before this race; a total below the race's points counts from 0.
float totalBefore(uint32_t total, uint32_t racePoints)
{
    // The totals are unsigned, so the comparison must come before the subtraction: 42 with 10 race
    // points gives 32, while 5 with 10 gives 0 and not a huge wrapped number.
    return total > racePoints ? float(total - racePoints) : 0.0f;
}

// The three point fields keep their default of 0; the builder that asked for the row fills in
// those its stage shows.
ScoreResultRow rowOf(const RaceResultEntry& entry, int32_t memberSlot, float value, int32_t stage)
{
    ScoreResultRow row;
    row.memberSlot = memberSlot;
    row.playerId = entry.playerId;
    row.value = value;
    row.disqualified = entry.isDisqualified() ? 1 : 0;
    row.stage = stage;
    return row;
}

// The entries of `entries` as rows with their race points moved by `setting`.
void addPlayerRows(const RaceResultEntry* const* entries, uint32_t count, int32_t stage, const ResultsSetting& setting,
                   ResultsStage& out)
{
    // Rows are appended at rowCount, so the caller must have reset it; entries beyond the twelfth
    // row are dropped.
    for (uint32_t i = 0; i < count && out.rowCount < ResultsStage::kMaxRows; ++i) {
        const RaceResultEntry& entry = *entries[i];
        ScoreResultRow row = rowOf(entry, 0, resultsValueOf(entry, setting.raceMode), stage);
        // The standings show the finished total, so nothing is left in points to count.
        if (stage == 1) {
            row.champPoints = float(entry.championshipTotal);
        } else if (setting.teams) {
            // Only the race stage of a team mode without scores gets here, and it shows no
            // championship figure.
            row.points = float(entry.racePoints);
        } else if (setting.championship) {
            // The total already includes this race, so it is taken apart for the count: a total of
            // 42 with 10 race points starts as 10 and 32, and counting brings it back to 42.
            row.points = float(entry.racePoints);
            row.champPoints = totalBefore(entry.championshipTotal, entry.racePoints);
        }
        out.rows[out.rowCount++] = row;
    }
}

// One row per occupied member slot, the team's id in the rankings; the team's first row, if it
// has one, is returned for its figures.
ScoreResultRow* addTeamRows(const RaceTeamRecord& team, int32_t stage, int32_t raceMode, TeamFigures figures,
                            ResultsStage& out)
{
    // The id is added even when the team has no members, so the rankings keep one place per team
    // up to the limit.
    if (out.rankingCount < ResultsStage::kMaxTeams)
        out.rankings[out.rankingCount++] = team.teamId;
    ScoreResultRow* first = nullptr;
    float sum = 0.0f;
    for (uint32_t slot = 0; slot < RaceTeamRecord::kMemberSlots && out.rowCount < ResultsStage::kMaxRows; ++slot) {
        const RaceResultEntry* member = team.members[slot];
        if (member == nullptr)
            continue;
        ScoreResultRow& row = out.rows[out.rowCount++];
        row = rowOf(*member, int32_t(slot), resultsValueOf(*member, raceMode), stage);
        // The first occupied slot need not be slot 0. With slots empty, 7 and 5, the row of slot 1
        // carries the team's 12. The pointer stays valid because the rows are a fixed array inside
        // `out`.
        if (first == nullptr)
            first = &row;
        sum += figures == TeamFigures::sumOfScores ? float(member->score) : float(member->racePoints);
    }
    // Written after the loop, since the sum is known only once the last member has been read.
    if (first != nullptr)
        first->points = sum;
    return first;
}

// Has to run before the first addTeamRows of a stage, which appends to the rankings at
// rankingCount.
void beginTeams(ResultsStage& out)
{
    out.rankingCount = 0;
    out.refreshTeams = true;
}

void buildRaceStage(const RaceResultLists& lists, const ResultsSetting& setting, ResultsStage& out)
{
    if (!setting.teams || !setting.scoreMode()) {
        // The standings list already holds pointers, so the finishing entries get a pointer array
        // too and both can go through addPlayerRows.
        const RaceResultEntry* order[RaceResultLists::kMaxEntries];
        for (uint32_t i = 0; i < lists.finishingCount; ++i)
            order[i] = &lists.finishing[i];
        addPlayerRows(order, lists.finishingCount, 0, setting, out);
        out.startsDelay = !setting.teams && setting.championship;
        return;
    }
    beginTeams(out);
    for (uint32_t t = 0; t < lists.teamResultCount; ++t) {
        const RaceTeamRecord& team = lists.teamResults[t];
        ScoreResultRow* first = addTeamRows(team, 0, setting.raceMode, TeamFigures::sumOfScores, out);
        // The race's share goes in champPoints and the rest in champBase: a team on 60 after
        // winning 15 starts at 15 and 45, and the count ends at 0 and 60.
        if (first != nullptr && setting.championship) {
            first->champPoints = float(team.racePoints);
            first->champBase = totalBefore(team.championshipTotal, team.racePoints);
        }
    }
    out.startsDelay = setting.championship;
}

void buildSecondStage(const RaceResultLists& lists, const ResultsSetting& setting, ResultsStage& out)
{
    if (!setting.teams) {
        addPlayerRows(lists.standings, lists.standingsCount, 1, setting, out);
        return;
    }
    beginTeams(out);
    // These are final totals in standings order, so startsDelay stays false and nothing is
    // counted.
    if (setting.championship && setting.scoreMode()) {
        for (uint32_t t = 0; t < lists.teamStandingCount; ++t) {
            const RaceTeamRecord& team = *lists.teamStandings[t];
            if (ScoreResultRow* first = addTeamRows(team, 1, setting.raceMode, TeamFigures::sumOfScores, out))
                first->champPoints = float(team.championshipTotal);
        }
        return;
    }
    // Without scores the race stage listed single drivers, so the team results come here and bring
    // the team count with them.
    for (uint32_t t = 0; t < lists.teamResultCount; ++t) {
        const RaceTeamRecord& team = lists.teamResults[t];
        ScoreResultRow* first = addTeamRows(team, 1, setting.raceMode, TeamFigures::sumOfRacePoints, out);
        if (first != nullptr && setting.championship) {
            first->champPoints = float(team.racePoints);
            first->champBase = totalBefore(team.championshipTotal, team.racePoints);
        }
    }
    out.startsDelay = setting.championship;
}

void buildTeamStandingsStage(const RaceResultLists& lists, const ResultsSetting& setting, ResultsStage& out)
{
    beginTeams(out);
    for (uint32_t t = 0; t < lists.teamStandingCount; ++t) {
        const RaceTeamRecord& team = *lists.teamStandings[t];
        // A team without members returns null and has no row to hold its total.
        if (ScoreResultRow* first = addTeamRows(team, 2, setting.raceMode, TeamFigures::sumOfRacePoints, out))
            first->champPoints = float(team.championshipTotal);
    }
}

} // namespace

void buildResultsStage(int32_t stage, const RaceResultLists& lists, const ResultsSetting& setting, ResultsStage& out)
{
    // rankingCount is left alone on purpose: the pills of an earlier team stage stay valid while a
    // stage without teams is built.
    out.rowCount = 0;
    out.refreshTeams = false;
    out.startsDelay = false;
    if (stage == 0)
        buildRaceStage(lists, setting, out);
    else if (stage == 1)
        buildSecondStage(lists, setting, out);
    else
        buildTeamStandingsStage(lists, setting, out);
}

ResultsCount resultsCountOf(int32_t stage, bool teams, bool scoreMode)
{
    // The order of the tests matters only for stage 0. A team race without scores falls through to
    // nothing, because its rows hold no championship share.
    if (stage == 0 && !teams)
        return kCountPointsIntoChampionship;
    if ((stage == 0 && teams && scoreMode) || stage == 1)
        return kCountChampionshipIntoBase;
    return kCountNothing;
}

bool countResultPoints(ScoreResultRow* rows, uint32_t count, float step, ResultsCount how)
{
    if (how == kCountNothing)
        return false;
    bool moved = false;
    for (uint32_t i = 0; i < count; ++i) {
        float& from = how == kCountPointsIntoChampionship ? rows[i].points : rows[i].champPoints;
        float& to = how == kCountPointsIntoChampionship ? rows[i].champPoints : rows[i].champBase;
        // Written as a negation so that a NaN is skipped along with zero and negative values.
        if (!(from > 0.0f))
            continue;
        // Taking the smaller of the two makes the last step land on exactly 0: with 2 left and a
        // step of 3.5, only 2 move.
        const float moving = step < from ? step : from;
        from -= moving;
        to += moving;
        // Also set in the call that empties the last row, so false comes one call later. A step of
        // 0 still reports movement while points remain, which keeps a zero-length frame from
        // ending the count.
        moved = true;
        if (from <= 0.0f) {
            from = 0.0f;
            to = std::floor(to);
        }
    }
    return moved;
}

const char* resultsProceedSignal(int32_t stage, bool teams, bool championship, bool scoreMode, bool client)
{
    static const char* const kNext = "to_next_screen";
    if (client)
        return nullptr;
    // The signal names number the stages from 1, while `stage` counts from 0.
    switch (stage) {
    case 0:
        if (!teams)
            return championship ? "setup_stage_2" : kNext;
        // Without scores a second stage is always needed, as the team results have not been shown
        // yet.
        return championship || !scoreMode ? "setup_stage_2" : kNext;
    case 1:
        // Only a team championship without scores has three stages: drivers, team results, team
        // standings.
        return teams && championship && !scoreMode ? "setup_stage_3" : kNext;
    default:
        return kNext;
    }
}

bool resultsPillShown(uint32_t teamMode, uint32_t rankingCount, uint32_t place)
{
    // Indexed by team mode; the entry for mode 0 is a placeholder that the check below never lets
    // through.
    static const uint32_t kTeamsOfMode[] = {0, 2, 3, 4, 6};
    if (teamMode == 0 || teamMode >= sizeof(kTeamsOfMode) / sizeof(kTeamsOfMode[0]))
        return false;
    const uint32_t teams = kTeamsOfMode[teamMode];
    // A partial ranking hides every pill: mode 3 needs 4 teams, so with 3 ids no place shows.
    return rankingCount == teams && place >= 1 && place <= teams;
}

void ResultsCounter::startDelay()
{
    // Calling this during a delay or a count starts the full wait again; `stage` is not touched.
    delay = countDelay;
    delaying = true;
    counting = false;
}

// Points not yet moved stay where they are in the rows.
void ResultsCounter::stop()
{
    delaying = false;
    counting = false;
}

const char* ResultsCounter::update(float timeStep, ScoreResultRow* rows, uint32_t count, ResultsCount how,
                                   bool firstEvent)
{
    if (delaying) {
        delay -= timeStep;
        // The frame that ends the delay moves no points, and its surplus time is dropped; counting
        // begins with the next call.
        if (delay <= 0.0f) {
            delay = 0.0f;
            delaying = false;
            counting = true;
        }
        return nullptr;
    }
    if (!counting)
        return nullptr;
    // The step follows the frame time: at 7 points per second a frame of 0.5 s moves up to 3.5
    // points in every row.
    if (countResultPoints(rows, count, timeStep * countRate, how))
        return "point_tick";
    // Reached in the first call that finds nothing to move. With kCountNothing that is the first
    // call after the delay.
    counting = false;
    // The stage is raised before the signal is returned, so a caller reacting to "point_finish"
    // already sees the new number and asks for the proceed signal from there.
    if (firstEvent && stage < 2)
        ++stage;
    return "point_finish";
}

} // namespace game
