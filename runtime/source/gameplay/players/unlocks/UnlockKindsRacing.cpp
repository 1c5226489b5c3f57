// Monitor kinds of position, laps and time: where a player runs, how it overtakes, slipstreams,
// follows the racing line, boosts and takes shortcuts. Each turns its messages into marks for
// the players of the unlock system's list; events of other players are ignored.
#include "gameplay/players/unlocks/UnlockMonitorKinds.h"

#include "game_event_structure/Player.h"
#include "gameplay/players/unlocks/UnlockRaceView.h"
#include "gameplay/players/unlocks/UnlockSystem.h"
#include "gameplay/powerups/types/PowerupTypeTeleport.h"
#include "gameplay/race/RaceEventMessages.h"
#include "kart/component/KartFuelTank.h"
#include "kart/module/KartMessages.h"

#include <cstring>

namespace game {

namespace {

constexpr uint32_t kPlayers = UnlockMonitor::kPlayers;
constexpr uint32_t kNo = UnlockSystem::kNotListed;
constexpr int32_t kAny = UnlockMonitor::kAnyValue;

// Drops the fraction: 1.2349 s becomes 1234 ms, so a time is never rounded up to a limit it has
// not reached.
int32_t toMs(float seconds)
{
    return int32_t(seconds * 1000.0f);
}

// Null both for an index without a player and for a player without a kart, so callers need one
// test.
const Kart* kartOfListed(const UnlockSystem& system, uint32_t i)
{
    const Player* p = system.getPlayer(i);
    return p != nullptr ? p->getKart() : nullptr;
}

// ---- "Kart Position": where the player runs; the "never" form withdraws the start's entry.
class KartPositionMonitor final : public UnlockMonitor {
public:
    KartPositionMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"TRACKPOSITIONCHANGED"}, 1}) {}
    void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t count) override
    {
        // The base clear comes first, because the marks below set the starting state and have to
        // outlast it.
        UnlockMonitor::clearPlayer(player, force, values, count);
        if (player >= kPlayers)
            return;
        // The never form starts out fulfilled; only a matching position message takes the mark
        // away, and it comes back with the next clear.
        if (neverForm()) {
            mark(player, true, kAny);
            return;
        }
        const Kart* kart = kartOfListed(owner, player);
        // The view's position is raised by one before the comparison, as in onMessage, so position
        // 0 is compared as 1. Marking here covers a player already in place, for whom no change
        // message need come.
        if (kart != nullptr && compareInt(0, view().racePosition(kart) + 1))
            mark(player, true, kAny);
    }

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const TrackPositionMessage* m = messageAs<TrackPositionMessage>(record);
        const uint32_t subject = m != nullptr ? listIndexOfKart(m->kart) : kNo;
        if (subject == kNo)
            return;
        // The ordinary form follows each change, marking true or false. The never form reacts to a
        // match alone, so leaving the position again does not restore what was lost.
        const bool matches = compareInt(0, int32_t(m->newPosition) + 1);
        if (!neverForm())
            mark(subject, matches, kAny);
        else if (matches)
            mark(subject, false, kAny);
    }

private:
    bool neverForm() const { return parameter[1] > 0; }
};

// ---- "Race_State": the race flow's state at its begin and finish.
class RaceStateMonitor final : public UnlockMonitor {
public:
    RaceStateMonitor(UnlockSystem& s, qevo::QeIAllocPool& p)
        : UnlockMonitor(s, p, {{"RACE_FLOW_FINISHED", "RACE_FLOW_BEGIN"}, 2})
    {
    }

protected:
    // Replaces the configured choice by the flow state to compare with: 1 stays 1, 2 becomes 3,
    // and other values become -1, which accepts any state. It must run once per configuration,
    // since a second pass would turn 3 into -1.
    void onConfigured() override { parameter[0] = parameter[0] == 1 ? 1 : parameter[0] == 2 ? 3 : -1; }
    void onMessage(uint32_t, const GameMessageHeader*) override
    {
        // Both events lead here and neither is told apart; the state is asked from the view at
        // that moment, and the mark goes to any player.
        mark(kAnyPlayer, parameter[0] == -1 || parameter[0] == view().raceFlowState(), kAny);
    }
};

// ---- "Overtake": a pass held for p2 ms (the overtaken kart does not pass back within it).
class OvertakeMonitor final : public UnlockMonitor {
public:
    OvertakeMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"OVERTAKEOPPONENT"}, 1})
    {
        deferredClear = true;
    }
    void resetState() override
    {
        std::memset(pending, 0, sizeof(pending));
        std::memset(timers, 0, sizeof(timers));
    }
    void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t count) override
    {
        // An ordinary clear leaves waiting passes running, so a pass made before it can still
        // complete afterwards; a forced one drops them with their timers.
        UnlockMonitor::clearPlayer(player, force, values, count);
        if (force && player < kPlayers) {
            pending[player] = 0;
            std::memset(timers[player], 0, sizeof(timers[player]));
        }
    }
    void update(float dt) override
    {
        ageEntries(dt);
        // The parameter is in milliseconds and the timers in seconds: 2000 gives a hold of 2.0,
        // which a timer must exceed, not just reach.
        const float hold = float(parameter[1]) / 1000.0f;
        for (uint32_t h = 0; h < kPlayers; ++h)
            for (uint32_t o = 0; o < kPlayers; ++o) {
                if ((pending[h] >> o & 1u) == 0)
                    continue;
                timers[h][o] += dt;
                if (timers[h][o] > hold) {
                    // The bit goes before the mark, so one held pass gives one mark however long
                    // the karts stay in that order.
                    pending[h] &= ~(1u << o);
                    mark(h, true, int32_t(o));
                }
            }
    }

protected:
    // One message does two things: it may start a pass for the holder, and it ends the opposite
    // pass of the other kart. If id 3 passes id 5, bit 5 waits in the row of id 3's player; when
    // id 5 passes back, that bit is cleared and a false mark is made.
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const KartPairMessage* m = messageAs<KartPairMessage>(record);
        if (m == nullptr || m->kart == nullptr || m->other == nullptr)
            return;
        const Kart* overtaker = m->kart;
        const Kart* overtaken = m->other;
        // A positive first parameter follows the kart that overtakes, any other value the kart
        // that is overtaken.
        const Kart* holderKart = parameter[0] > 0 ? overtaker : overtaken;
        const Kart* otherKart = parameter[0] > 0 ? overtaken : overtaker;
        const uint32_t holder = listIndexOfKart(holderKart);
        const uint32_t other = listIndexOfKart(otherKart);
        const int32_t holderId = idOfKart(holderKart);
        const int32_t otherId = idOfKart(otherKart);
        // Rows are list indices while bits and columns are player ids, so the two must not be
        // mixed. An id of kPlayers or more has no column and is left out.
        if (holder != kNo && otherId < int32_t(kPlayers) && qualifies(overtaker, overtaken)) {
            pending[holder] |= 1u << otherId;
            timers[holder][otherId] = 0.0f;
        }
        // Not tied to qualifies: a pass too far apart to count for the holder still ends the
        // other's waiting one.
        if (other != kNo && holderId < int32_t(kPlayers)) {
            pending[other] &= ~(1u << holderId);
            timers[other][holderId] = 0.0f;
            mark(other, false, holderId);
        }
    }

private:
    bool qualifies(const Kart* overtaker, const Kart* overtaken) const
    {
        // The negated comparison turns down a distance that is not a number along with one at or
        // past the limit.
        if (!(view().distanceBetween(overtaker, overtaken) < float(parameter[2])))
            return false;
        if (parameter[0] != 2)
            return true;
        // The slipstream pass: at the speed of the kart passed, without a boost.
        const float speed = view().speed(overtaker);
        // The first test keeps the division from a zero speed. An overtaker at 50 passing a kart
        // at 48 gives 0.96, which qualifies when the system's ratio is 0.9 and no boost is active.
        return speed != 0.0f && view().speed(overtaken) / speed >= owner.getSlipstreamSpeedRatio() &&
               view().activeBoost(overtaker) == 0;
    }

    uint32_t pending[kPlayers] = {}; // bit per other id
    float timers[kPlayers][kPlayers] = {};
};

// ---- "Opponent_Lapped".
class OpponentLappedMonitor final : public UnlockMonitor {
public:
    OpponentLappedMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"OPPONENTLAPPED"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const KartPairMessage* m = messageAs<KartPairMessage>(record);
        if (m == nullptr || m->kart == nullptr || m->other == nullptr)
            return;
        // A positive parameter follows the message's kart, otherwise its other; the mark carries
        // the id of the one not followed.
        const Kart* subject = parameter[0] > 0 ? m->kart : m->other;
        const Kart* other = parameter[0] > 0 ? m->other : m->kart;
        const uint32_t index = listIndexOfKart(subject);
        if (index != kNo)
            mark(index, true, idOfKart(other));
    }
};

// ---- "Slipstream": time spent in another kart's slipstream.
class SlipstreamMonitor final : public UnlockMonitor {
public:
    // Bits of the first parameter, added together: 6 asks for in range and active, and 38 turns
    // that result round.
    enum Tests : int32_t {
        eSubjectIsKart = 1,
        eInRange = 2,
        eActive = 4,
        eTimerRanOut = 8,
        eStateByte = 16,
        eInvert = 32,
    };
    static constexpr uint32_t kSingle = kPlayers; // the one state of the p3 > 0 form

    SlipstreamMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"SLIPSTREAMING"}, 1})
    {
        deferredClear = true;
    }
    void resetState() override
    {
        std::memset(states, 0, sizeof(states));
        std::memset(timers, 0, sizeof(timers));
    }
    // Turns the states set by messages into time. While a state is on, its timer grows and each
    // update that meets the time condition marks again.
    void update(float dt) override
    {
        ageEntries(dt);
        for (uint32_t s = 0; s < kPlayers; ++s)
            for (uint32_t o = 0; o <= kSingle; ++o) {
                const int32_t value = o == kSingle ? kAny : int32_t(o);
                if ((states[s] >> o & 1u) != 0) {
                    timers[s][o] += dt;
                    if (compareInt(1, toMs(timers[s][o])))
                        mark(s, true, value);
                } else if (timers[s][o] != 0.0f) {
                    // Zeroing the timer makes the false mark come once per spell, because the next
                    // update finds nothing left to end.
                    timers[s][o] = 0.0f;
                    mark(s, false, value);
                }
            }
    }

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const SlipstreamingMessage* m = messageAs<SlipstreamingMessage>(record);
        if (m == nullptr || m->kart == nullptr)
            return;
        const int32_t tests = parameter[0];
        const bool single = parameter[2] > 0;
        // With this bit the message's kart is the followed player and the others are read from its
        // masks; without it the message's kart is the other, and every listed player is tested.
        if ((tests & eSubjectIsKart) != 0) {
            const uint32_t subject = listIndexOfKart(m->kart);
            if (subject == kNo)
                return;
            // The single form asks only whether a mask has any bit set and keeps one state; the
            // other form keeps a state per player id.
            if (single)
                setState(subject, kSingle, passes(*m, m->inRange != 0, m->active != 0));
            else
                for (uint32_t id = 0; id < kPlayers; ++id)
                    setState(subject, id, passes(*m, (m->inRange >> id & 1u) != 0, (m->active >> id & 1u) != 0));
            return;
        }
        // From here on the message's kart is the one the states are filed under, so an id without
        // a column ends the handling.
        const int32_t otherId = idOfKart(m->kart);
        if (otherId >= int32_t(kPlayers))
            return;
        for (uint32_t s = 0; s < owner.getPlayerCount(); ++s) {
            const int32_t ownId = idOf(owner.getPlayer(s));
            if (ownId >= int32_t(kPlayers))
                continue;
            // Each player looks up the bit of their own id: with id 2, a mask of 4 counts as in
            // range.
            const bool inRange = single ? m->inRange != 0 : (m->inRange >> ownId & 1u) != 0;
            const bool active = single ? m->active != 0 : (m->active >> ownId & 1u) != 0;
            setState(s, single ? kSingle : uint32_t(otherId), passes(*m, inRange, active));
        }
    }

private:
    bool passes(const SlipstreamingMessage& m, bool inRange, bool active) const
    {
        const int32_t tests = parameter[0];
        // A test whose bit is not set counts as met, so the result is true only if all the chosen
        // ones hold.
        bool result = ((tests & eInRange) == 0 || inRange) && ((tests & eActive) == 0 || active) &&
                      ((tests & eTimerRanOut) == 0 || m.timerRanOut != 0) && ((tests & eStateByte) == 0 || m.kartState != 0);
        // The inversion covers the whole result, not each test: 38 passes as soon as either in
        // range or active fails.
        return (tests & eInvert) != 0 ? !result : result;
    }
    // Touches only the bit. Timers change in update, so a state that drops and returns between two
    // updates keeps its time.
    void setState(uint32_t subject, uint32_t other, bool on)
    {
        if (on)
            states[subject] |= 1u << other;
        else
            states[subject] &= ~(1u << other);
    }

    uint32_t states[kPlayers] = {}; // bit per other id, bit kSingle for the single form
    // One column more than there are players, for the single form's timer at kSingle.
    float timers[kPlayers][kPlayers + 1] = {};
};

// ---- "Racingline": passes of the racing line over laps.
class RacinglineMonitor final : public UnlockMonitor {
public:
    static constexpr float kActivatedTime = 30.0f; // s to make the pass after joining the line
    // How long a run outlives a poor pass. Joining the line again within it sets the timer back to
    // kActivatedTime, so the run can still go on.
    static constexpr float kPoorPassTime = 1.0f;

    RacinglineMonitor(UnlockSystem& s, qevo::QeIAllocPool& p)
        : UnlockMonitor(s, p, {{"RACINGLINEPASS", "RACE_EVENT_LAP_COUNT_CHANGED", "RACINGLINEACTIVATED"}, 3})
    {
        deferredClear = true;
    }
    void resetState() override
    {
        // Assigned rather than zeroed as bytes, because passes and laps start at -1, not 0.
        for (State& st : states)
            st = State{};
    }
    void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t count) override
    {
        UnlockMonitor::clearPlayer(player, force, values, count);
        if (player >= kPlayers)
            return;
        // Any clear voids the current activation, so the next pass counts only after the line is
        // joined anew; a forced clear also ends the run itself.
        states[player].active = false;
        if (force)
            states[player] = State{};
    }
    void update(float dt) override
    {
        ageEntries(dt);
        for (uint32_t s = 0; s < kPlayers; ++s) {
            State& st = states[s];
            // A timer of 0 means no countdown is running, and the run is left as it is.
            if (st.timer <= 0.0f)
                continue;
            st.timer -= dt;
            // Running out breaks the run: passes go to -1 and the player's mark is withdrawn. The
            // timer is set to exactly 0 so this happens once.
            if (st.timer <= 0.0f) {
                st.timer = 0.0f;
                st.passes = -1;
                mark(s, false, kAny);
            }
        }
    }

protected:
    void onMessage(uint32_t index, const GameMessageHeader* record) override
    {
        const Kart* kart = nullptr;
        // The index follows the order of the names given in the constructor: 0 a pass, 1 a lap, 2
        // an activation. Reordering them there means reordering these branches.
        if (index == 0) {
            const RacingLinePassMessage* m = messageAs<RacingLinePassMessage>(record);
            kart = m != nullptr ? m->kart : nullptr;
            const uint32_t subject = listIndexOfKart(kart);
            // A pass without an activation before it is ignored, and onPass clears the flag, so
            // each activation allows one pass.
            if (subject != kNo && states[subject].active)
                onPass(subject, int32_t(m->level));
        } else if (index == 1) {
            const KartValueMessage* m = messageAs<KartValueMessage>(record);
            const uint32_t subject = m != nullptr ? listIndexOfKart(m->kart) : kNo;
            if (subject != kNo)
                onLap(subject);
        } else {
            const RacingLineActivatedMessage* m = messageAs<RacingLineActivatedMessage>(record);
            const uint32_t subject = m != nullptr ? listIndexOfKart(m->kart) : kNo;
            if (subject != kNo) {
                states[subject].active = true;
                states[subject].timer = kActivatedTime;
            }
        }
    }

private:
    struct State {
        bool active = false;
        float timer = 0.0f;
        int32_t passes = -1; // -1: the run is broken
        int32_t laps = -1;
    };
    void onPass(uint32_t s, int32_t quality)
    {
        State& st = states[s];
        st.active = false;
        // A poor pass adds nothing and starts the short countdown, leaving the passes made so far
        // in place until it ends.
        if (quality < parameter[0]) {
            st.timer = kPoorPassTime;
            return;
        }
        // Without a lap requirement a good pass can begin a run by itself; with one, a broken run
        // waits for onLap to begin it at a lap boundary.
        if (st.passes == -1 && parameter[2] <= 0)
            st.passes = 0;
        if (st.passes != -1) {
            // A good pass stops the countdown its activation started, which would otherwise break
            // the run.
            st.timer = 0.0f;
            ++st.passes;
            check(s);
        }
    }
    void onLap(uint32_t s)
    {
        State& st = states[s];
        // The first lap event only opens a run. With two laps required, that event sets laps to 0,
        // the next makes 1, and the third makes 2 and calls check. Stopping the timer keeps an
        // earlier countdown from breaking the new run.
        if (st.passes == -1) {
            st.passes = 0;
            st.laps = 0;
            st.timer = 0.0f;
        } else if (parameter[2] > 0 && ++st.laps >= parameter[2]) {
            check(s);
        }
    }
    void check(uint32_t s)
    {
        // Called from both a pass and a lap, as either can be the last condition to be met.
        if (compareInt(1, states[s].passes) && states[s].laps >= parameter[2]) {
            pendingClear &= ~(1u << s); // a new run starts from here
            mark(s, true, kAny);
        }
    }

    State states[kPlayers];
};

// ---- "Switchroute": shortcuts taken, or every route of the track's chain.
class SwitchrouteMonitor final : public UnlockMonitor {
public:
    SwitchrouteMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"KARTSHORTCUTCHAIN"}, 1}) {}
    void resetState() override
    {
        std::memset(visited, 0, sizeof(visited));
        std::memset(distinct, 0, sizeof(distinct));
    }
    void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t count) override
    {
        UnlockMonitor::clearPlayer(player, force, values, count);
        // The total is the same for all players, so it is fetched once, with player 0. It uses the
        // chain index after onConfigured has mapped it, so configuration has to come before the
        // clear.
        if (player == 0 && parameter[1] > 0)
            routeTotal = view().routeTotal(parameter[0]);
        if (force && player < kPlayers) {
            visited[player] = 0;
            distinct[player] = 0;
        }
    }

protected:
    void onConfigured() override
    {
        // Swaps 1 and 2 and leaves 0; anything else becomes -1. Since the mapping undoes itself,
        // it must be applied exactly once per configuration.
        static const int32_t kChains[3] = {0, 2, 1};
        parameter[0] = parameter[0] >= 0 && parameter[0] < 3 ? kChains[parameter[0]] : -1;
    }
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const KartValueMessage* m = messageAs<KartValueMessage>(record);
        const uint32_t s = m != nullptr ? listIndexOfKart(m->kart) : kNo;
        if (s == kNo)
            return;
        // Without the all-routes form, each shortcut message is a mark of its own, whichever route
        // it names.
        if (parameter[1] <= 0) {
            mark(s, true, kAny);
            return;
        }
        // The mask keeps the shift below 32, the width of the visited set.
        const uint32_t bit = 1u << (m->value & 31u);
        // Only the first visit raises the count, so driving one route three times still counts as
        // one.
        if ((visited[s] & bit) == 0) {
            visited[s] |= bit;
            ++distinct[s];
        }
        const int32_t event = view().currentEventIndex();
        // The mark is filed under the current event and is false until the count reaches the
        // total. With no current event the visit is still recorded, but nothing is marked.
        if (event >= 0)
            mark(s, distinct[s] >= routeTotal, event);
    }

private:
    uint32_t visited[kPlayers] = {};
    uint32_t distinct[kPlayers] = {};
    uint32_t routeTotal = 0;
};

// ---- "Slowing Terrain": rough ground over laps.
class SlowingTerrainMonitor final : public UnlockMonitor {
public:
    SlowingTerrainMonitor(UnlockSystem& s, qevo::QeIAllocPool& p)
        : UnlockMonitor(s, p, {{"KARTONROUGHGROUND", "RACE_EVENT_LAP_COUNT_CHANGED"}, 2})
    {
    }
    void resetState() override
    {
        for (uint32_t i = 0; i < kPlayers; ++i) {
            rough[i] = 0;
            // Starting at -1 makes the first lap event only open the count, bringing it to 0.
            laps[i] = -1;
        }
    }
    void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t count) override
    {
        UnlockMonitor::clearPlayer(player, force, values, count);
        if (force && player < kPlayers) {
            rough[player] = 0;
            laps[player] = -1;
        }
    }

protected:
    void onMessage(uint32_t index, const GameMessageHeader* record) override
    {
        const KartValueMessage* m = messageAs<KartValueMessage>(record);
        const uint32_t s = m != nullptr ? listIndexOfKart(m->kart) : kNo;
        if (s == kNo)
            return;
        // Index 0 is the rough ground event, by the constructor's order; it is only counted here
        // and judged at the end of a lap.
        if (index == 0) {
            ++rough[s];
            return;
        }
        // With two laps required, the count goes -1, 0, 1, 2, so the first two events after a
        // reset return here and the third is judged.
        if (++laps[s] < parameter[2])
            return;
        mark(s, compareInt(1, laps[s]) && compareInt(0, rough[s]), kAny);
        // The laps start over after each verdict, but the rough ground count does so only when the
        // player has no entries left; otherwise it carries into the next stretch.
        laps[s] = 0;
        if (countEntries(s) == 0)
            rough[s] = 0;
    }

private:
    int32_t rough[kPlayers] = {};
    int32_t laps[kPlayers] = {};
};

// ---- "Fuel": the tank's level.
class FuelMonitor final : public UnlockMonitor {
public:
    FuelMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"FUELCHANGE"}, 1}) {}
    void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t count) override
    {
        UnlockMonitor::clearPlayer(player, force, values, count);
        // A positive second parameter is the never form: fulfilled from the clear until a matching
        // fuel level withdraws it.
        if (parameter[1] > 0 && player < kPlayers)
            mark(player, true, kAny);
    }

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const FuelChangeMessage* m = messageAs<FuelChangeMessage>(record);
        const uint32_t s = m != nullptr ? listIndexOfKart(m->kart) : kNo;
        if (s == kNo)
            return;
        // Compares the level from before the change, as a percentage: 0.25 is compared as 25.
        const bool matches = compareFloat(0, m->previousLevel * 100.0f);
        if (parameter[1] > 0) {
            if (matches)
                mark(s, false, kAny);
        } else if (matches || parameter[2] <= 0) {
            mark(s, matches, kAny);
        }
    }
};

// ---- "Boost": time under boost.
class BoostMonitor final : public UnlockMonitor {
public:
    static constexpr float kGraceTime = 1.0f; // s off boost before the boost time restarts

    BoostMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"BOOSTAPPLIED"}, 1})
    {
        deferredClear = true;
    }
    void resetState() override
    {
        for (State& st : states)
            st = State{};
    }
    void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t count) override
    {
        UnlockMonitor::clearPlayer(player, force, values, count);
        if (force && player < kPlayers)
            states[player] = State{};
    }
    // Adds up boost time per listed player and bridges short gaps: 2 s of boost, 0.5 s without and
    // 1 s more make 3 s, while a full second without boost starts the sum over.
    void update(float dt) override
    {
        ageEntries(dt);
        for (uint32_t s = 0; s < owner.getPlayerCount() && s < kPlayers; ++s) {
            State& st = states[s];
            const Kart* kart = kartOfListed(owner, s);
            if (st.boosting) {
                // While the kart is missing or its state byte is set, both times stand still:
                // nothing is added and nothing is lost.
                if (kart == nullptr || view().stateByte(kart) != 0)
                    continue;
                st.boostTime += dt;
                st.graceTime = 0.0f;
                // Marks in both directions, so the player holds a false mark until the sum meets
                // the condition.
                mark(s, compareInt(1, toMs(st.boostTime)), kAny);
            } else if (st.graceTime < kGraceTime) {
                st.graceTime += dt;
                // From here the grace time no longer grows, so the reset and its false mark happen
                // once per gap.
                if (st.graceTime >= kGraceTime) {
                    st.boostTime = 0.0f;
                    mark(s, false, kAny);
                }
            }
        }
    }

protected:
    // Values 1 to 3 pick a single bit of the boost mask; any other value accepts a boost with any
    // bit set.
    void onConfigured() override
    {
        static const uint32_t kBits[4] = {0xFFFFFFFFu, 1u << 30, 1u << 26, 1u << 25};
        bits = parameter[0] >= 1 && parameter[0] <= 3 ? kBits[parameter[0]] : kBits[0];
    }
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const BoostAppliedMessage* m = messageAs<BoostAppliedMessage>(record);
        const uint32_t s = m != nullptr ? listIndexOfKart(m->kart) : kNo;
        // Assigned, not merely switched on: an end message, or the start of a boost outside the
        // chosen bits, also stops the counting.
        if (s != kNo)
            states[s].boosting = m->started != 0 && (m->boost & bits) != 0;
    }

private:
    struct State {
        bool boosting = false;
        float boostTime = 0.0f;
        float graceTime = 0.0f;
    };
    uint32_t bits = 0xFFFFFFFFu;
    State states[kPlayers];
};

// ---- "Teleport", "Honk Horn", "Reset": one mark per event.
class TeleportMonitor final : public UnlockMonitor {
public:
    TeleportMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"ENDTELEPORT"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const EndTeleportMessage* m = messageAs<EndTeleportMessage>(record);
        const uint32_t s = m != nullptr ? listIndexOfKart(m->kart) : kNo;
        // Marked either way, so a teleport that misses the distance condition gives a false mark
        // rather than none.
        if (s != kNo)
            mark(s, compareFloat(0, m->distanceGained), kAny);
    }
};

class HonkHornMonitor final : public UnlockMonitor {
public:
    HonkHornMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"HONKHORN"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const KartMessage* m = messageAs<KartMessage>(record);
        const uint32_t s = m != nullptr ? listIndexOfKart(m->kart) : kNo;
        if (s != kNo)
            mark(s, true, kAny);
    }
};

class ResetMonitor final : public UnlockMonitor {
public:
    ResetMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"KARTRESETTRIGGERED"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const KartMessage* m = messageAs<KartMessage>(record);
        // The kart must belong to a listed player, yet the mark goes to any player, with the id of
        // the reset kart as its value.
        if (m != nullptr && listIndexOfKart(m->kart) != kNo)
            mark(kAnyPlayer, true, idOfKart(m->kart));
    }
};

// ---- "Gate": a points gate passed with a matching value and time.
class GateMonitor final : public UnlockMonitor {
public:
    GateMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"GATECOLLISION"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const GateCollisionMessage* m = messageAs<GateCollisionMessage>(record);
        const uint32_t s = m != nullptr ? listIndexOfKart(m->kart) : kNo;
        if (s == kNo)
            return;
        // A third parameter of 0 wants the message's flag set, any other value wants it clear. A
        // time of 0 or less is turned down before the time condition, and a gate that does not
        // match leaves earlier marks alone.
        if (compareInt(0, int32_t(m->value)) && (m->flag != 0) == (parameter[2] == 0) && m->seconds > 0.0f &&
            compareInt(1, toMs(m->seconds)))
            mark(s, true, kAny);
    }
};

// ---- "Timetrial": a time-trial lap against the target times.
class TimetrialMonitor final : public UnlockMonitor {
public:
    // The rank given to a lap without a medal. Left at -1 it would compare as better than rank 0,
    // the best one.
    static constexpr int32_t kNoRank = 4;
    TimetrialMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"TIMETRIALLAP"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const TimeTrialLapMessage* m = messageAs<TimeTrialLapMessage>(record);
        // This message names a player-system slot, not a kart, so the list is searched by slot.
        const uint32_t s = m != nullptr ? listIndexOfSlot(m->slot) : kNo;
        if (s == kNo)
            return;
        // The index was just found by going through the list, so the player is there; the kart may
        // still be missing.
        const Kart* kart = owner.getPlayer(s)->getKart();
        if (kart == nullptr || view().excludedThisFrame(kart))
            return;
        if (!flagWanted(parameter[0], m->beatsGhost) || !flagWanted(parameter[2], m->lapRecord))
            return;
        if (!compareInt(1, m->medal == -1 ? kNoRank : m->medal))
            return;
        // The mark is filed under the event it was earned in, so without a current event none is
        // made.
        const int32_t event = view().currentEventIndex();
        if (event >= 0)
            mark(s, true, event);
    }

private:
    // The list index of the followed player in a player-system slot; kNo when none.
    uint32_t listIndexOfSlot(int32_t slot) const
    {
        for (uint32_t i = 0; i < owner.getPlayerCount(); ++i)
            if (int32_t(owner.getPlayer(i)->slotIndex) == slot)
                return i;
        return kNo;
    }
    // A parameter of -1 accepts either flag, 0 wants it clear, and anything else wants it set.
    static bool flagWanted(int32_t parameter, uint8_t flag)
    {
        return parameter == -1 || (parameter == 0 ? flag == 0 : flag != 0);
    }
};

} // namespace

// Pairs each kind's name with the function that creates its monitor. The classes are local to this
// source, so a new kind can be reached from elsewhere only through a row here.
const UnlockMonitorKind kRacingMonitorKinds[] = {
    {"Kart Position", &createUnlockMonitor<KartPositionMonitor>},
    {"Race_State", &createUnlockMonitor<RaceStateMonitor>},
    {"Overtake", &createUnlockMonitor<OvertakeMonitor>},
    {"Opponent_Lapped", &createUnlockMonitor<OpponentLappedMonitor>},
    {"Slipstream", &createUnlockMonitor<SlipstreamMonitor>},
    {"Racingline", &createUnlockMonitor<RacinglineMonitor>},
    {"Switchroute", &createUnlockMonitor<SwitchrouteMonitor>},
    {"Slowing Terrain", &createUnlockMonitor<SlowingTerrainMonitor>},
    {"Fuel", &createUnlockMonitor<FuelMonitor>},
    {"Boost", &createUnlockMonitor<BoostMonitor>},
    {"Teleport", &createUnlockMonitor<TeleportMonitor>},
    {"Honk Horn", &createUnlockMonitor<HonkHornMonitor>},
    {"Reset", &createUnlockMonitor<ResetMonitor>},
    {"Gate", &createUnlockMonitor<GateMonitor>},
    {"Timetrial", &createUnlockMonitor<TimetrialMonitor>},
};
// Taken from the table's size, so adding a row needs no second change.
const uint32_t kRacingMonitorKindCount = sizeof(kRacingMonitorKinds) / sizeof(kRacingMonitorKinds[0]);

} // namespace game
