// The nine race-mode set-ups: start sequence, race systems in activation order, end conditions,
// the standings' orderings and the two behaviour flags. A full list refuses an append with 12
// and the set-up goes on with its next step.
#include "gameplay/race/RaceManagerSystem.h"

#include "game_values/GameValue.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/race/RaceStartSequence.h"
#include "gameplay/race/RaceSystems.h"

namespace game {

namespace {

// Each set-up fills the race manager for one mode: it appends the systems, switches on end
// conditions and picks comparators for the standings by index. Most modes go through addCommon,
// and three of the score modes and Gates share scoreMode; Time Trial builds its own shorter list.
// The order of the append calls is the activation order, so moving a line changes behaviour.
// Set-ups also write to the pending setup, not the active one.
constexpr int32_t kNone = RaceStandings::kNoOrder;

// Installs the grid start, then the shared systems. The flag only decides on which side of the
// race modifier the mode's own system goes; a null mode system, as in the plain race, adds
// nothing.
void addCommon(RaceManagerSystem& m, RaceGameSubsystem* modeSystem, bool modeBeforeModifier)
{
    const RaceManagerSystem::Links& l = m.getLinks();
    m.setModeSubsystem(l.gridStart);
    m.addActiveSubsystem(l.slipstream);
    m.addActiveSubsystem(l.damage);
    m.addActiveSubsystem(l.pickup);
    m.addActiveSubsystem(l.powerup);
    m.addActiveSubsystem(l.racingLine);
    m.addActiveSubsystem(l.weapons);
    if (modeBeforeModifier && modeSystem != nullptr)
        m.addActiveSubsystem(modeSystem);
    m.addActiveSubsystem(l.raceModifier);
    if (!modeBeforeModifier && modeSystem != nullptr)
        m.addActiveSubsystem(modeSystem);
}

// Online races end a while after the first finish.
void addOutOfTimeOnline(RaceManagerSystem& m)
{
    if (m.getNetworkRole() == network::kNetworkRoleOffline)
        return;
    // The condition and its time limit belong together, so both are set here and neither is
    // touched offline. A missing value or payload gives 60.
    m.activateRaceEndCondition(3);
    const GameValue* value = getGameValue("network.kicking.auto_finish_time");
    const bool exists = value != nullptr && value->getPayload() != nullptr;
    m.getOutOfTime().timeLimit = exists ? value->asFloat() : 60.0f;
}

// The numbers index the comparator table of the standings: 0 finish time, 1 score, 2 distance, 3
// best lap, 4 slot, 5 valid finish, 6 race data count, 7 humans first. The first three rank finish
// records in turn; the last one ranks the live order.
void setOrders(RaceManagerSystem& m, int32_t first, int32_t second, int32_t third, int32_t results)
{
    RaceStandings& s = m.getStandings();
    s.setFirstOrder(first);
    s.setSecondOrder(second);
    s.setThirdOrder(third);
    s.setResultsOrder(results);
}

// Ranks by score, then humans before computer drivers, then the comparator passed as `third`, with
// the live order by score as well.
void scoreMode(RaceManagerSystem& m, RaceGameSubsystem* modeSystem, bool modeBeforeModifier, int32_t third,
               bool rankByScore)
{
    addCommon(m, modeSystem, modeBeforeModifier);
    m.activateRaceEndCondition(2);
    m.activatePlayerEndCondition(2);
    setOrders(m, 1, 7, third, 1);
    m.getSetupManager().pending.fillEmptySlots = 1;
    m.rankByScore = rankByScore;
}

} // namespace

void RaceManagerSystem::setupRaceMode(RaceManagerSystem& m)
{
    addCommon(m, nullptr, false);
    m.activateRaceEndCondition(1);
    addOutOfTimeOnline(m);
    m.activatePlayerEndCondition(1);
    // Equal finish times put a human ahead of a computer driver, and the best lap decides between
    // two of the same sort.
    setOrders(m, 0, 7, 3, 2);
    m.getSetupManager().pending.fillEmptySlots = 1;
}

void RaceManagerSystem::setupElimination(RaceManagerSystem& m)
{
    addCommon(m, m.getLinks().elimination, false);
    m.activateRaceEndCondition(1);
    addOutOfTimeOnline(m);
    // Adds a second race end condition to the lap-based one; unlike the plain race, no player end
    // condition is activated here.
    m.activateRaceEndCondition(4);
    setOrders(m, 6, 7, 4, 2);
    m.getSetupManager().pending.fillEmptySlots = 1;
}

void RaceManagerSystem::setupRefuel(RaceManagerSystem& m)
{
    addCommon(m, m.getLinks().fuel, true);
    m.activateRaceEndCondition(1);
    addOutOfTimeOnline(m);
    m.activatePlayerEndCondition(1);
    // Comparator 5 puts players with a valid finish time ahead of those without, who are ranked by
    // distance.
    setOrders(m, 5, 7, 4, 2);
    m.getSetupManager().pending.fillEmptySlots = 1;
}

void RaceManagerSystem::setupCatchTheTrophy(RaceManagerSystem& m)
{
    scoreMode(m, m.getLinks().catchTheTrophy, false, 0, true);
}

void RaceManagerSystem::setupPolePosition(RaceManagerSystem& m)
{
    scoreMode(m, m.getLinks().polePosition, false, 0, true);
}

void RaceManagerSystem::setupGates(RaceManagerSystem& m)
{
    // Gates differs from the other users of scoreMode: its system runs before the race modifier,
    // ties end on the slot, and rankByScore is false.
    scoreMode(m, m.getLinks().pointsGate, true, 4, false);
}

void RaceManagerSystem::setupTotalRacing(RaceManagerSystem& m)
{
    scoreMode(m, m.getLinks().totalRacing, false, 0, true);
}

void RaceManagerSystem::setupOwnTheCorners(RaceManagerSystem& m)
{
    // Ranked by score but ended like a lap race, which is why it does not use scoreMode.
    addCommon(m, m.getLinks().ownTheCorners, false);
    m.activateRaceEndCondition(1);
    addOutOfTimeOnline(m);
    m.activatePlayerEndCondition(1);
    setOrders(m, 1, 7, 0, 1);
    m.getSetupManager().pending.fillEmptySlots = 1;
    m.rankByScore = true;
}

void RaceManagerSystem::setupTimeTrial(RaceManagerSystem& m)
{
    const Links& l = m.getLinks();
    m.setModeSubsystem(l.rollingStart);
    m.addActiveSubsystem(l.pickup);
    m.addActiveSubsystem(l.powerup);
    m.addActiveSubsystem(l.racingLine);
    m.addActiveSubsystem(l.weapons);
    m.addActiveSubsystem(l.ghost);
    m.addActiveSubsystem(l.timeTrial);
    m.activateRaceEndCondition(0);
    // Best lap first, then slot. The slot comparator never reports a tie, so a third one would not
    // be reached.
    setOrders(m, 3, 4, kNone, 2);
    m.getSetupManager().pending.fillEmptySlots = 0;
    m.getSetupManager().pending.timeTrialMarker = 1;
}

} // namespace game
