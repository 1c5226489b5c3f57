// Monitor kinds of corners, elimination and teams, of points and results, and of opponents, hats
// and pickups. Each turns its messages into marks for the players of the unlock system's list.
#include "gameplay/players/unlocks/UnlockMonitorKinds.h"

#include "game_event_structure/Player.h"
#include "gameplay/event_structure/ChampionshipFinishMessage.h"
#include "gameplay/players/unlocks/UnlockRaceView.h"
#include "gameplay/players/unlocks/UnlockSystem.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/powerups/PowerupWeightingManager.h"
#include "gameplay/race/HatComponent.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceSystems.h"

#include <cmath>
#include <cstring>

namespace game {

namespace {

// Each monitor here follows one path: it names its messages at construction, rejects records that
// do not fit its parameters, and calls mark with a list index, a result and a value that often
// identifies the opponent. Two numberings run side by side: list indices select the credited
// player and the per-player arrays, while slot ids name karts and opponents in messages. Monitors
// that keep counts clear them in resetState and, for one player, in a forced clearPlayer. The
// table at the end pairs the kind names with the functions that create the monitors.
constexpr uint32_t kPlayers = UnlockMonitor::kPlayers;
constexpr uint32_t kNo = UnlockSystem::kNotListed;
constexpr int32_t kAny = UnlockMonitor::kAnyValue;
// Kart ids run from 0 to 11, so an id of 12 or more in a message is taken as no kart.
constexpr uint32_t kNoKart = 12;

// The cast drops the fraction instead of rounding: 1.2345 s becomes 1234 ms.
int32_t toMs(float seconds)
{
    return int32_t(seconds * 1000.0f);
}

// Modes 1 to 4 count as team modes; any other value, negative ones included, does not.
bool isTeamMode(int32_t teamMode)
{
    return teamMode >= 1 && teamMode <= 4;
}

// The list index of the player in slot `id` (kart index and slot are the same); kNo for none.
uint32_t listIndexOfId(const UnlockSystem& system, uint32_t id)
{
    for (uint32_t i = 0; i < system.getPlayerCount(); ++i)
        if (system.getPlayer(i)->slotIndex == id)
            return i;
    return kNo;
}

// ---- "Corners": owning every corner, or holding one for a time.
class CornersMonitor final : public UnlockMonitor {
public:
    // The braces hold the message names and their count. The position of a name is the index that
    // onMessage receives, so both must be kept in step when a message is added.
    CornersMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"CORNEROWNERCHANGED"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const CornerOwnerChangedMessage* m = messageAs<CornerOwnerChangedMessage>(record);
        // A missing record and an owner outside the list both end up as kNo, so the one test below
        // covers the two cases.
        const uint32_t s = m != nullptr ? listIndexOfId(owner, m->newOwner) : kNo;
        if (s == kNo)
            return;
        // Parameter 0 chooses the form: 0 asks for ownership of every corner, any other value for
        // the time a corner was held.
        if (parameter[0] == 0) {
            // The comparison is passed on even when it fails, so a change that leaves the corners
            // split between owners is reported as false, not dropped.
            mark(s, int32_t(m->newOwner) == view().cornersCommonOwner(), kAny);
            return;
        }
        // Only a positive holding time is compared, in milliseconds: 2.5 s is tested as 2500. The
        // value names the previous owner, or kAny if there was none.
        if (m->secondsHeld > 0.0f && compareInt(1, toMs(m->secondsHeld)))
            mark(s, true, m->previousOwner < kNoKart ? int32_t(m->previousOwner) : kAny);
    }
};

// ---- "Elimination": eliminations seen from a place in the race.
class EliminationMonitor final : public UnlockMonitor {
public:
    EliminationMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"KARTELIMINATED"}, 1}) {}
    void resetState() override
    {
        std::memset(best, 0, sizeof(best));
        std::memset(count, 0, sizeof(count));
    }
    // The running numbers survive an unforced clear; only a forced one restarts them. The bound
    // check keeps the index inside the arrays.
    void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t n) override
    {
        UnlockMonitor::clearPlayer(player, force, values, n);
        if (force && player < kPlayers)
            best[player] = count[player] = 0;
    }

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const KartEliminatedMessage* m = messageAs<KartEliminatedMessage>(record);
        if (m == nullptr || m->kart == nullptr)
            return;
        const int32_t elimination = int32_t(m->racePosition);
        const int32_t victim = idOfKart(m->kart);
        for (uint32_t i = 0; i < owner.getPlayerCount(); ++i) {
            const Kart* kart = owner.getPlayer(i)->getKart();
            // best keeps the highest result of eliminated place minus parameter 0. It starts at 0,
            // so it cannot go negative: with parameter 0 at 3, an elimination from place 8 raises
            // it to 5. It is updated before the filter below, so eliminations that are not counted
            // still raise it.
            if (elimination - parameter[0] > best[i])
                best[i] = elimination - parameter[0];
            // The tested number is how many places the victim was behind this player. A player
            // without a kart is given place 0, so the victim's whole place is tested.
            if (!compareInt(0, elimination - (kart != nullptr ? view().racePosition(kart) : 0)))
                continue;
            ++count[i];
            // With parameter 1 above 0, a mark needs more counted eliminations than best. If best
            // is 5, the first five counted ones stay silent and the sixth marks. Otherwise each
            // counted elimination marks.
            if (parameter[1] <= 0 || best[i] < count[i])
                mark(i, true, victim);
        }
    }

private:
    int32_t best[kPlayers] = {};
    int32_t count[kPlayers] = {};
};

// ---- "Team Ranking": the place among the team's members at the finish.
class TeamRankingMonitor final : public UnlockMonitor {
public:
    TeamRankingMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"RACE_FLOW_FINISHED"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader*) override
    {
        if (!isTeamMode(view().teamMode()))
            return;
        for (uint32_t i = 0; i < owner.getPlayerCount(); ++i) {
            const Player* player = owner.getPlayer(i);
            const int32_t team = view().teamOf(player);
            if (team < 0)
                continue;
            // The rank counts the team's finishers from the front up to and including the player.
            // With finishers of teams A, B, A, the third one gets rank 2 in team A. The count has
            // to come before the break, or the player would be left out of the rank.
            int32_t rank = 0;
            for (uint32_t place = 0; place < view().finisherCount(); ++place) {
                const Player* finisher = view().finisher(place, nullptr);
                if (finisher != nullptr && view().teamOf(finisher) == team)
                    ++rank;
                if (finisher == player)
                    break;
            }
            mark(i, compareInt(0, rank), kAny);
        }
    }
};

// ---- "Contended": a close finish against the next or the previous finisher.
class ContendedMonitor final : public UnlockMonitor {
public:
    ContendedMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"RACE_FLOW_FINISHED"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader*) override
    {
        const uint32_t finishers = view().finisherCount();
        for (uint32_t place = 0; place < finishers; ++place) {
            float own = 0.0f;
            // The finisher's time is fetched with the same call that gives the player, so own is
            // set before the gap is worked out.
            const uint32_t s = listIndexOf(view().finisher(place, &own));
            if (s == kNo)
                continue;
            // A nonzero parameter 0 compares with the finisher behind, zero with the one ahead.
            const bool next = parameter[0] != 0;
            // The last finisher has nobody behind and the first nobody ahead. This test also keeps
            // the unsigned place - 1 below from wrapping at place 0.
            if (next ? place + 1 >= finishers : place == 0)
                continue;
            float theirs = 0.0f;
            const Player* other = view().finisher(next ? place + 1 : place - 1, &theirs);
            // The subtraction is turned round with the direction, so that the earlier time is
            // always taken from the later one. Finishes at 60.5 s and 60.75 s give 250 ms both
            // ways.
            if (compareInt(1, toMs(next ? theirs - own : own - theirs)))
                mark(s, true, idOf(other));
        }
    }
};

// ---- "Points": one score of a matching size.
class PointsMonitor final : public UnlockMonitor {
public:
    PointsMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"SCOREINCREASE"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const ScoreIncreaseMessage* m = messageAs<ScoreIncreaseMessage>(record);
        if (m == nullptr)
            return;
        // Parameter 2 chooses who is credited: 0 the scoring player, 1 the other player if that is
        // someone else. With any other value s stays kNo and the score is ignored.
        uint32_t s = kNo;
        if (parameter[2] == 0)
            s = listIndexOf(m->player);
        else if (parameter[2] == 1 && m->other != m->player)
            s = listIndexOf(m->other);
        if (s == kNo)
            return;
        // The distance limit applies only when the score involves two players; a score without an
        // opponent goes straight to the size test.
        if (m->other != nullptr && m->player != nullptr) {
            const Kart* a = m->player->getKart();
            const Kart* b = m->other->getKart();
            // The absolute difference makes it irrelevant who is ahead: track distances 120 and
            // 150 give 30. If either kart is missing, the distance counts as 0.
            const float apart = a != nullptr && b != nullptr ? std::fabs(view().trackDistance(a) - view().trackDistance(b)) : 0.0f;
            if (!compareFloat(0, apart))
                return;
        }
        if (compareInt(1, m->points))
            mark(s, true, kAny);
    }
};

// ---- "Cumulated Points": points within the last p2 tenths of a second, in ten buckets (p2 50: the
// last 5 s in half-second buckets).
class CumulatedPointsMonitor final : public UnlockMonitor {
public:
    static constexpr uint32_t kBuckets = 10;
    CumulatedPointsMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"SCOREINCREASE"}, 1}) {}
    void resetState() override
    {
        for (State& st : states)
            st = State{};
    }
    void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t n) override
    {
        UnlockMonitor::clearPlayer(player, force, values, n);
        if (force && player < kPlayers)
            states[player] = State{};
    }

protected:
    // The bucket length is derived from parameter 1, given in tenths of a second: 50 becomes 5 s,
    // split into ten buckets of 0.5 s.
    void onConfigured() override { bucketLength = float(parameter[1]) * 0.1f / float(kBuckets); }
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const ScoreIncreaseMessage* m = messageAs<ScoreIncreaseMessage>(record);
        const uint32_t s = m != nullptr ? listIndexOf(m->player) : kNo;
        if (s == kNo)
            return;
        State& st = states[s];
        // Old buckets must be rolled out before the new points go in; otherwise expired points
        // would count in the sum, and the new ones would land in an outdated bucket.
        rollBuckets(st, view().raceTime());
        // The sum and the current bucket grow by the same amount, which keeps the sum equal to the
        // total of the buckets. Rolling relies on that when it subtracts a bucket.
        st.sum = uint16_t(st.sum + m->points);
        st.buckets[st.index] = uint16_t(st.buckets[st.index] + m->points);
        // The sum is not reset after a mark, so further scores within the same window are tested
        // against the points already gathered.
        if (compareInt(0, st.sum))
            mark(s, true, kAny);
    }

private:
    // One player's ring of buckets. index is the bucket being filled, start is the race time at
    // which that bucket ends, and sum is the total of all buckets.
    struct State {
        uint16_t buckets[kBuckets] = {};
        uint32_t index = 0;
        float start = 0.0f;
        uint16_t sum = 0;
    };
    void rollBuckets(State& st, float now) const
    {
        if (!(bucketLength > 0.0f))
            return; // no window: every score stays in one bucket
        // Beyond eleven bucket lengths, 5.5 s with 0.5 s buckets, the loop below would take more
        // than ten steps and empty the whole ring, so a fresh state gives the same sum.
        if (now - st.start > bucketLength * float(kBuckets + 1)) {
            // Everything has rolled out; skip the walk over a long quiet stretch.
            st = State{};
            st.start = now;
            return;
        }
        // Each step moves the end time on by one bucket and empties the bucket it enters, which
        // holds the oldest points. From start 0 with 0.5 s buckets, a score at 1.2 s takes three
        // steps and leaves start at 1.5; another at 1.4 s then falls into the same bucket.
        while (now - st.start > 0.0f) {
            st.start += bucketLength;
            st.index = (st.index + 1) % kBuckets;
            // The bucket's points must leave the sum before the bucket is set to 0, or they would
            // stay in the sum for good.
            st.sum = uint16_t(st.sum - st.buckets[st.index]);
            st.buckets[st.index] = 0;
        }
    }
    float bucketLength = 0.0f;
    State states[kPlayers];
};

// ---- "Finish": finishing places in an event, by kart class and event.
class FinishMonitor final : public UnlockMonitor {
public:
    FinishMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"RACE_FLOW_FINISHED"}, 1}) {}

protected:
    void onConfigured() override
    {
        // Parameter 2 is rewritten in place from its configured number to the event index that
        // onMessage compares: 3 becomes 6, 11 to 16 stay as they are, and everything else becomes
        // -1 for any event. The step must run once on the raw value, since a second pass would map
        // 0 to 8 and then to 10.
        static const int32_t kEventOrder[11] = {8, 3, 0, 6, 2, 7, 4, 9, 10, 1, 5};
        const int32_t p3 = parameter[2];
        parameter[2] = p3 >= 0 && p3 <= 10 ? kEventOrder[p3] : p3 >= 11 && p3 <= 16 ? p3 : -1;
    }
    void onMessage(uint32_t, const GameMessageHeader*) override
    {
        // A parameter 0 of -1 accepts every kart class.
        if (parameter[0] != -1 && !compareInt(0, view().kartClass()))
            return;
        const int32_t event = view().currentEventIndex();
        // A negative index means there is no current event, and then nothing is marked, even if
        // any event is accepted.
        if (event < 0 || (parameter[2] != -1 && parameter[2] != event))
            return;
        // A parameter 1 of -1 makes the place irrelevant: all listed players are marked with the
        // race mode as value. This comes before the team check, so it works in team modes too.
        if (parameter[1] == -1) {
            for (uint32_t i = 0; i < owner.getPlayerCount(); ++i)
                mark(i, true, view().raceMode());
            return;
        }
        if (isTeamMode(view().teamMode()))
            return;
        for (uint32_t place = 0; place < view().finisherCount(); ++place) {
            const uint32_t s = listIndexOf(view().finisher(place, nullptr));
            // Places are counted from 0 but compared from 1, so the third finisher is tested as 3.
            // The value is the event if any event is accepted; otherwise it is the zero-based
            // place, here 2.
            if (s != kNo && compareInt(1, int32_t(place) + 1))
                mark(s, true, parameter[2] == -1 ? event : int32_t(place));
        }
    }
};

// ---- "Finish Multi": places in online or split-screen races.
class FinishMultiMonitor final : public UnlockMonitor {
public:
    FinishMultiMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"RACE_FLOW_FINISHED"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader*) override
    {
        // Network role 2 counts as offline, every other role as online.
        const bool online = view().networkRole() != 2;
        // A negative parameter 0 accepts both cases, 1 requires an online race, and any other
        // value an offline one. Parameter 1 works the same way for split screen.
        if (parameter[0] >= 0 && online != (parameter[0] == 1))
            return;
        // Two or more local players make a split-screen race.
        const bool split = view().localPlayerCount() >= 2;
        if (parameter[1] >= 0 && split != (parameter[1] == 1))
            return;
        if (isTeamMode(view().teamMode()))
            return;
        for (uint32_t place = 0; place < view().finisherCount(); ++place) {
            const uint32_t s = listIndexOf(view().finisher(place, nullptr));
            // The first two parameters are used up by the filters above, so the place, counted
            // from 1, is tested against the third.
            if (s != kNo && compareInt(2, int32_t(place) + 1))
                mark(s, true, kAny);
        }
    }
};

// ---- "Finish Info": the facts of a kart's finish and the winning streak.
class FinishInfoMonitor final : public UnlockMonitor {
public:
    // Parameter 0 selects one of these forms. The finish value and the streak are judged when the
    // race finishes, the two flags and the undamaged form when a single player finishes; each
    // handler ignores the forms of the other.
    enum Form : int32_t { eFinishValue = 0, eFirstFlag = 1, eSecondFlag = 2, eStreak = 3, eUndamaged = 4 };
    FinishInfoMonitor(UnlockSystem& s, qevo::QeIAllocPool& p)
        : UnlockMonitor(s, p, {{"RACE_FLOW_FINISHED", "RACE_EVENT_PLAYER_FINISHED"}, 2})
    {
    }

protected:
    void onMessage(uint32_t index, const GameMessageHeader* record) override
    {
        // Index 0 is the first name given to the constructor, the end of the race. Its record is
        // not read; only the player's finish needs one.
        if (index == 0)
            onRaceFinished();
        else if (const PlayerFinishedMessage* m = messageAs<PlayerFinishedMessage>(record))
            onPlayerFinished(uint32_t(m->playerIndex));
    }

private:
    void onRaceFinished()
    {
        // This form sets no condition of its own: every listed player with a kart is marked, and
        // the kart's finish value goes along as the value.
        if (parameter[0] == eFinishValue) {
            for (uint32_t i = 0; i < owner.getPlayerCount(); ++i) {
                const Kart* kart = owner.getPlayer(i)->getKart();
                if (kart != nullptr)
                    mark(i, true, view().finishValue(kart));
            }
        } else if (parameter[0] == eStreak) {
            const Player* winner = view().finisher(0, nullptr);
            uint32_t wins = 0;
            const uint32_t s = listIndexOf(winner);
            // The winner must also be the holder of the winning streak. One is added to the stored
            // wins before the test, so 2 stored wins are compared as 3.
            if (s != kNo && winner == view().winningStreak(&wins))
                mark(s, compareInt(1, int32_t(wins) + 1), kAny);
        }
    }
    void onPlayerFinished(uint32_t id)
    {
        // The message carries a slot id, which has to be turned into a list index before it can be
        // used with getPlayer or mark.
        const uint32_t s = listIndexOfId(owner, id);
        const Player* player = s != kNo ? owner.getPlayer(s) : nullptr;
        const Kart* kart = player != nullptr ? player->getKart() : nullptr;
        if (kart == nullptr)
            return;
        // Subtracting eFirstFlag turns parameter values 1 and 2 into flag numbers 0 and 1. The
        // undamaged form instead needs a player without a team and a damage word of exactly 0.
        if (parameter[0] == eFirstFlag || parameter[0] == eSecondFlag)
            mark(s, view().finishFlag(kart, uint32_t(parameter[0] - eFirstFlag)), kAny);
        else if (parameter[0] == eUndamaged && view().teamOf(player) < 0 && view().damageWord(kart) == 0)
            mark(s, true, kAny);
    }
};

// ---- "Championship Finish".
class ChampionshipFinishMonitor final : public UnlockMonitor {
public:
    ChampionshipFinishMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"CHAMPIONSHIPFINISH"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const ChampionshipFinishMessage* m = messageAs<ChampionshipFinishMessage>(record);
        // Only the primary local player's championships count, even if other local players are
        // listed.
        if (m == nullptr || m->player == nullptr || m->player != view().primaryLocalPlayer())
            return;
        const uint32_t s = listIndexOf(m->player);
        if (s == kNo || !compareInt(0, m->position))
            return;
        bool stored = false;
        const uint32_t finished = view().championshipsFinished(m->player, m->championship, &stored);
        // The current championship must count exactly once. If it is not stored yet it is added,
        // so 2 finished ones become 3; if it is stored, the count is used unchanged.
        const int32_t c = int32_t(finished) + (stored ? 0 : 1);
        // A parameter 2 above 0 additionally demands at least two local players.
        if (compareInt(1, c) && (parameter[2] <= 0 || view().localPlayerCount() >= 2))
            mark(s, true, kAny);
    }
};

// ---- "Nemesis": gaining, shedding and avenging a nemesis.
class NemesisMonitor final : public UnlockMonitor {
public:
    NemesisMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"TRIGGERNEMESIS"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const NemesisMessage* m = messageAs<NemesisMessage>(record);
        if (m == nullptr)
            return;
        // Indices and ids are fetched separately, because a listed player can be marked against an
        // opponent who is not in the list.
        const uint32_t a = listIndexOf(m->first);
        const uint32_t b = listIndexOf(m->second);
        const int32_t aId = idOf(m->first);
        const int32_t bId = idOf(m->second);
        // A parameter 1 above 0 asks for revenge: the message must end the relation and carry the
        // revenge flag. The second player is then marked with the first as value, and parameter 0
        // plays no part.
        if (parameter[1] > 0) {
            if (m->set == 0 && m->revenge != 0 && b != kNo)
                mark(b, true, aId);
            return;
        }
        // The forms below concern a nemesis being set, so messages that end one are ignored here.
        if (m->set == 0)
            return;
        // Parameter 0 chooses whose side succeeds. At 0 or below the first player gets true and
        // the second false; above 0 it is the reverse. Both sides are reported, each with the
        // other's id.
        if (parameter[0] <= 0) {
            if (a != kNo)
                mark(a, true, bId);
            if (b != kNo)
                mark(b, false, aId);
        } else {
            if (b != kNo)
                mark(b, true, aId);
            if (a != kNo)
                mark(a, false, bId);
        }
    }
};

// ---- "Hat" and "Killhat".
class HatMonitor final : public UnlockMonitor {
public:
    HatMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"HATRECEIVED"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const HatReceivedMessage* m = messageAs<HatReceivedMessage>(record);
        const uint32_t s = m != nullptr ? listIndexOfKart(m->kart) : kNo;
        if (s == kNo)
            return;
        const bool flag = m->taken != 0;
        // A parameter above 0 wants the taken flag set, 0 wants it clear. A message of the wrong
        // sort is reported as false, and a negative parameter gives false for both sorts.
        mark(s, (parameter[0] > 0 && flag) || (parameter[0] == 0 && !flag), kAny);
    }
};

class KillhatMonitor final : public UnlockMonitor {
public:
    KillhatMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"HATRECEIVED"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const HatReceivedMessage* m = messageAs<HatReceivedMessage>(record);
        // The hat must have been thrown, and both karts must be known, since each one's driver is
        // looked up next.
        if (m == nullptr || m->thrown == 0 || m->kart == nullptr || m->other == nullptr)
            return;
        const Player* receiver = driverOf(m->kart);
        const Player* giver = driverOf(m->other);
        if (receiver == nullptr || giver == nullptr || receiver == giver)
            return;
        // Parameter 0 at 0 or below credits the driver who received the hat, above 0 the one who
        // gave it. The mark names the opposite driver.
        const Player* subject = parameter[0] <= 0 ? receiver : giver;
        const Player* other = parameter[0] <= 0 ? giver : receiver;
        const uint32_t s = listIndexOf(subject);
        if (s != kNo)
            mark(s, true, idOf(other));
    }
};

// ---- "Tailgate": hat shortcuts, for the user or its team-mates.
class TailgateMonitor final : public UnlockMonitor {
public:
    TailgateMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"HATSHORTCUT"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const HatShortcutMessage* m = messageAs<HatShortcutMessage>(record);
        const Player* user = m != nullptr && m->kart != nullptr ? driverOf(m->kart) : nullptr;
        if (user == nullptr)
            return;
        // This starting value, the user's own id, survives only if parameter 0 is neither 0 nor 1;
        // then any hat is accepted.
        int32_t value = idOf(user);
        // A 0 requires another kart's hat and passes on the id of its owner. A 1 requires the
        // user's own hat and passes on no particular id.
        if (parameter[0] == 0) {
            if (m->hatOwner == nullptr || m->hatOwner == m->kart)
                return;
            value = idOfKart(m->hatOwner);
        } else if (parameter[0] == 1) {
            if (m->hatOwner != m->kart)
                return;
            value = kAny;
        }
        const uint32_t userIndex = listIndexOf(user);
        // With parameter 1 at 0 the user itself is credited, provided it is in the list.
        if (parameter[1] == 0) {
            if (userIndex != kNo)
                mark(userIndex, true, value);
            return;
        }
        const int32_t team = view().teamOf(user);
        // A positive parameter 1 credits the listed team-mates of a user who is not listed itself,
        // so the loop below cannot mark the user. A user without a team has nobody to credit.
        if (parameter[1] < 0 || userIndex != kNo || team < 0)
            return;
        for (uint32_t i = 0; i < owner.getPlayerCount(); ++i)
            if (view().teamOf(owner.getPlayer(i)) == team)
                mark(i, true, value);
    }
};

// ---- "Pickup Receive": pickups of one kind taken.
class PickupReceiveMonitor final : public UnlockMonitor {
public:
    // eAnyPickup is a filter value, while the other two are compared with the kind in the message.
    enum PickupKind : int32_t { eAnyPickup = -1, ePickupPowerupAlt = 2, ePickupFlagged = 3 };
    PickupReceiveMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"PICKUP"}, 1}) {}
    void resetState() override { std::memset(counts, 0, sizeof(counts)); }
    void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t n) override
    {
        UnlockMonitor::clearPlayer(player, force, values, n);
        if (force && player < kPlayers)
            counts[player] = 0;
    }

protected:
    void onConfigured() override
    {
        // The configured number is translated once into the message's kind: 0 means any, 2 becomes
        // 3 and 3 becomes 4. Number 4 and anything outside the table become kind 0.
        static const int32_t kWanted[6] = {eAnyPickup, 1, 3, 4, 0, 5};
        parameter[0] = parameter[0] >= 0 && parameter[0] <= 5 && parameter[0] != 4 ? kWanted[parameter[0]] : 0;
    }
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const PickupMessage* m = messageAs<PickupMessage>(record);
        const uint32_t s = m != nullptr ? listIndexOfKart(m->kart) : kNo;
        if (s == kNo)
            return;
        // Kind 2 is folded into kind 1 before filtering, so a filter for 1 accepts both. The table
        // above yields no 2.
        const int32_t kind = m->kind == ePickupPowerupAlt ? 1 : int32_t(m->kind);
        if (parameter[0] != eAnyPickup && parameter[0] != kind)
            return;
        // Pickups of kind 3 count only with their flag set, even if the filter accepts any kind.
        if (kind == ePickupFlagged && m->flag == 0)
            return;
        // Counting comes after all the filters and before the test, so the first matching pickup
        // is compared as 1 and the third as 3.
        ++counts[s];
        mark(s, compareInt(1, counts[s]), kAny);
    }

private:
    int32_t counts[kPlayers] = {};
};

// ---- "Share": a team pickup shared between two drivers; the partner is the pickup's other kart.
class ShareMonitor final : public UnlockMonitor {
public:
    static constexpr uint32_t kTeamPickup = 4;
    ShareMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"PICKUP"}, 1}) {}
    void resetState() override { std::memset(lastShared, 0, sizeof(lastShared)); }
    void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t n) override
    {
        UnlockMonitor::clearPlayer(player, force, values, n);
        if (force && player < kPlayers)
            lastShared[player] = nullptr;
    }

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const PickupMessage* m = messageAs<PickupMessage>(record);
        if (m == nullptr || m->kind != kTeamPickup || m->kart == nullptr)
            return;
        const Kart* partner = view().pickupPartner(m->pickup);
        const uint32_t first = listIndexOfKart(m->kart);
        const Player* firstPlayer = driverOf(m->kart);
        const Player* secondPlayer = partner != nullptr ? driverOf(partner) : nullptr;
        const uint32_t second = listIndexOf(secondPlayer);
        // Both drivers must be known and different, so a pickup whose partner is the same driver
        // is not a share.
        if (firstPlayer == nullptr || secondPlayer == nullptr || firstPlayer == secondPlayer)
            return;
        const int32_t team = view().teamOf(firstPlayer);
        // The test for a team of 0 or more is needed because two players without a team could have
        // equal negative numbers and would pass as mates.
        const bool mates = team >= 0 && team == view().teamOf(secondPlayer);
        // At 0 or below, a share between team-mates credits both drivers. Above 0 only drivers who
        // are not mates count, and only the partner is credited.
        if (parameter[0] <= 0) {
            if (!mates)
                return;
            recordShare(first, idOf(secondPlayer), m->pickup);
            recordShare(second, idOf(firstPlayer), m->pickup);
        } else if (!mates && second != kNo) {
            mark(second, true, idOf(firstPlayer));
        }
    }

private:
    void recordShare(uint32_t s, int32_t otherId, const void* instance)
    {
        // Several messages about the same pickup credit a player only once. Just the latest pickup
        // is remembered, so an earlier one would count again after a different one.
        if (s == kNo || lastShared[s] == instance)
            return;
        lastShared[s] = instance;
        mark(s, true, otherId);
    }
    // These pointers serve only to recognise a pickup by its address and are never followed, so
    // they do not keep it alive.
    const void* lastShared[kPlayers] = {};
};

// ---- "Powerup Use".
class PowerupUseMonitor final : public UnlockMonitor {
public:
    PowerupUseMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"POWERUPUSED"}, 1}) {}

protected:
    // The configured number is turned into a filter here, so that onMessage can hand it straight
    // to unlockKindMatches.
    void onConfigured() override { parameter[0] = unlockKindFilter(parameter[0]); }
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const PowerupUsedMessage* m = messageAs<PowerupUsedMessage>(record);
        const uint32_t s = m != nullptr ? listIndexOfKart(m->kart) : kNo;
        // The kind goes along as the value only if parameter 1 is above 0; otherwise uses of
        // different kinds are passed on without distinction.
        if (s != kNo && unlockKindMatches(parameter[0], m->kind))
            mark(s, true, parameter[1] > 0 ? int32_t(m->kind) : kAny);
    }
};

} // namespace

// Valid kind numbers pass through unchanged, 19 selects every kind except two, and all other
// numbers accept any kind. The range test comes first, so 19 keeps its special meaning only while
// there are no more than 19 kinds.
int32_t unlockKindFilter(int32_t parameter)
{
    if (parameter >= 0 && parameter < int32_t(kPowerupKindCount))
        return parameter;
    return parameter == 19 ? eAnyKindButDrsAndRocket : eAnyKind;
}

// The two special filters must be handled before the casts below, which expect a real kind number.
// A filter for a kind also accepts that kind's triple form; the lookup starts from the filter, not
// from the kind that was used.
bool unlockKindMatches(int32_t filter, uint32_t kind)
{
    if (filter == eAnyKind)
        return true;
    if (filter == eAnyKindButDrsAndRocket)
        return kind != kPowerupDrs && kind != kPowerupBottleRocket;
    return uint32_t(filter) == kind || PowerupWeightingManager::getTripleEquivalent(uint32_t(filter)) == kind;
}

// The monitor classes are local to this source, so a new one can be created from elsewhere only
// once it has an entry here.
const UnlockMonitorKind kResultMonitorKinds[] = {
    {"Corners", &createUnlockMonitor<CornersMonitor>},
    {"Elimination", &createUnlockMonitor<EliminationMonitor>},
    {"Team Ranking", &createUnlockMonitor<TeamRankingMonitor>},
    {"Contended", &createUnlockMonitor<ContendedMonitor>},
    {"Points", &createUnlockMonitor<PointsMonitor>},
    {"Cumulated Points", &createUnlockMonitor<CumulatedPointsMonitor>},
    {"Finish", &createUnlockMonitor<FinishMonitor>},
    {"Finish Multi", &createUnlockMonitor<FinishMultiMonitor>},
    {"Finish Info", &createUnlockMonitor<FinishInfoMonitor>},
    {"Championship Finish", &createUnlockMonitor<ChampionshipFinishMonitor>},
    {"Nemesis", &createUnlockMonitor<NemesisMonitor>},
    {"Hat", &createUnlockMonitor<HatMonitor>},
    {"Killhat", &createUnlockMonitor<KillhatMonitor>},
    {"Tailgate", &createUnlockMonitor<TailgateMonitor>},
    {"Pickup Receive", &createUnlockMonitor<PickupReceiveMonitor>},
    {"Share", &createUnlockMonitor<ShareMonitor>},
    {"Powerup Use", &createUnlockMonitor<PowerupUseMonitor>},
};
// Taken from the array's size, so the count follows when entries are added or removed.
const uint32_t kResultMonitorKindCount = sizeof(kResultMonitorKinds) / sizeof(kResultMonitorKinds[0]);

} // namespace game
