// Monitor kinds of weapon hits, power-up uses and contact between karts and with the track.
// Unless a kind says otherwise the subject is the user's driver, hits without a user and hits of
// a kart on itself are ignored, and parameter 1 filters the power-up kind.
#include "gameplay/players/unlocks/UnlockMonitorKinds.h"

#include "game_event_structure/Player.h"
#include "gameplay/network/NetPowerupMessages.h"
#include "gameplay/players/unlocks/UnlockRaceView.h"
#include "gameplay/players/unlocks/UnlockSystem.h"
#include "gameplay/race/RaceSetupManager.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/powerups/PowerupWeightingManager.h"
#include "gameplay/weapons/types/TrapSupport.h"
#include "kart/module/KartMessages.h"

#include <bit>
#include <cstring>

namespace game {

namespace {

// Turns race messages into true or false marks for unlock entries. The monitor classes name the
// messages they want in their constructors; onMessage receives a message's position in that list,
// reads the record, finds the subject's list index and calls mark with a state and a value, often
// the other kart's id. Kinds that work over time also override update, which runs ageEntries
// first. Counters and timers build up between messages and are emptied by resetState, by
// clearPlayer or when a countdown ends. The table at the end pairs the kind names with the
// functions that create them.
constexpr uint32_t kPlayers = UnlockMonitor::kPlayers;
constexpr uint32_t kNo = UnlockSystem::kNotListed;
// Value passed to mark when the result belongs to no particular kart or power-up.
constexpr int32_t kAny = UnlockMonitor::kAnyValue;

// A weapon hit as the kinds read it.
struct Hit {
    // The kind exactly as the message gives it; a monitor that filters on the base kind has to
    // convert it first.
    uint32_t kind;
    const Kart* user;   // may be null
    const Kart* target;
    // True when the message's own detail field is nonzero. The integer detail below comes from
    // values[1] instead, so the two must not be mixed up.
    bool modeFlag;
    uint32_t number;     // hit number within the use
    int32_t detail;      // integer detail
    float floatDetail;
    // WeaponSameMonitor compares this with == and <, so it has to be exactly equal within one use,
    // and a later use needs a higher number to take over a slot.
    float identity;      // the same for all hits of one use
};

// Unpacks a hit record. On false, when the record does not convert or has no victim, `hit` stays
// unfilled, so callers test the result before reading it. A null user still passes and is left for
// the caller to judge.
bool readHit(const GameMessageHeader* record, Hit* hit)
{
    const ActualWeaponHitMessage* m = messageAs<ActualWeaponHitMessage>(record);
    if (m == nullptr || m->victim == nullptr)
        return false;
    *hit = {m->kind, m->attacker, m->victim, m->detail != 0, m->values[0], int32_t(m->values[1]), m->amounts[0], m->amounts[1]};
    return true;
}

bool isOneOf(uint32_t kind, std::initializer_list<uint32_t> kinds)
{
    for (uint32_t k : kinds)
        if (k == kind)
            return true;
    return false;
}

// The base of the kinds that keep a countdown per (subject, other id).
class PairTimers {
public:
    // Zeroes a whole row, so the pairs end without `expired` being called for them.
    void clear(uint32_t subject)
    {
        std::memset(timers[subject], 0, sizeof(timers[subject]));
        std::memset(counts[subject], 0, sizeof(counts[subject]));
    }
    // Overwrites the object's bytes directly, which holds only while the class has plain number
    // members and no virtual methods.
    void clearAll() { std::memset(this, 0, sizeof(*this)); }
    // Runs every live countdown down by `dt`; a pair whose countdown ends loses its count and
    // goes to `expired` (subject, other).
    template <class Expired>
    void countDown(float dt, Expired expired)
    {
        for (uint32_t s = 0; s < kPlayers; ++s)
            for (uint32_t v = 0; v < kPlayers; ++v) {
                // Rows are list indices and columns are kart ids. These are two different
                // numberings, so subject and other cannot be swapped.
                float& t = timers[s][v];
                if (t <= 0.0f)
                    continue;
                t -= dt;
                if (t <= 0.0f) {
                    // The pair is zeroed before the callback runs, so the callback sees it as
                    // already ended and the next update skips it. With 0.01 s left and a dt of
                    // 0.016 the timer reaches -0.006, is set to 0 and expires once.
                    t = 0.0f;
                    counts[s][v] = 0;
                    expired(s, v);
                }
            }
    }
    float timers[kPlayers][kPlayers];
    int32_t counts[kPlayers][kPlayers];
};

// A weapon kind: the common filters.
class WeaponMonitor : public UnlockMonitor {
public:
    WeaponMonitor(UnlockSystem& s, qevo::QeIAllocPool& p, const UnlockMonitorMessages& m) : UnlockMonitor(s, p, m) {}

protected:
    // The file's "parameter 1" is parameter[0], as the parameters are numbered from one in the
    // comments. Kinds that use this slot for something else have to override this method, or their
    // value would go through unlockKindFilter.
    void onConfigured() override { parameter[0] = unlockKindFilter(parameter[0]); }
    // A hit of another kart with a user and, when filtered, of the wanted kind.
    bool acceptHit(const Hit& hit, bool filterKind = true) const
    {
        // Pass false for `filterKind` when parameter[0] is not a power-up kind, as MultihitMonitor
        // and SafetyCarMonitor do, or when the filter is applied later, as in
        // PowerupAffectMonitor.
        return hit.user != nullptr && hit.user != hit.target && (!filterKind || unlockKindMatches(parameter[0], hit.kind));
    }
};

// ---- "Weapon Hit Count" and "Weapon Hit Count Reset": counted hits, with a threshold and a maximum.
class WeaponHitCountMonitor : public WeaponMonitor {
public:
    // Chosen by parameter[2]. A value other than 1 or 2 behaves like eFirstHitPerTarget, since the
    // code tests only for the other two.
    enum Form : int32_t { eFirstHitPerTarget = 0, eEveryHit = 1, eSelfHits = 2 };
    static constexpr float kEarliestHit = 0.2f; // s of race time before a first hit counts

    WeaponHitCountMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : WeaponMonitor(s, p, {{"ACTUALWEAPONHIT"}, 1}) {}
    void resetState() override
    {
        std::memset(counts, 0, sizeof(counts));
        std::memset(lastHit, 0, sizeof(lastHit));
    }
    // The base class is told of every clear, but the counters here go only when `force` is set, so
    // progress survives an unforced clear.
    void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t n) override
    {
        UnlockMonitor::clearPlayer(player, force, values, n);
        if (force && player < kPlayers) {
            counts[player] = 0;
            std::memset(lastHit[player], 0, sizeof(lastHit[player]));
        }
    }
    // parameter[1] packs two bytes: the threshold in the low one and the maximum in the next. 2563
    // is 0x0A03, which gives a threshold of 3 and a maximum of 10.
    int32_t threshold() const { return parameter[1] & 0xFF; }
    int32_t maximum() const { return parameter[1] >> 8 & 0xFF; }

protected:
    bool thresholdMatches(int32_t count) const
    {
        const int32_t t = threshold();
        // With a threshold of 3, a positive direction accepts the fourth hit and later ones, a
        // negative one the first two, and zero the third hit alone.
        return direction[1] > 0 ? count > t : direction[1] < 0 ? count < t : count == t;
    }
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        Hit hit;
        if (!readHit(record, &hit) || hit.user == nullptr || !unlockKindMatches(parameter[0], hit.kind))
            return;
        const uint32_t s = listIndexOfKart(hit.user);
        if (s == kNo)
            return;
        if (parameter[2] == eSelfHits) {
            // The count rises only for self-hits, because the left side of the && is tested first.
            // `maximum` plays no part in this form.
            if (hit.user == hit.target && thresholdMatches(++counts[s]))
                mark(s, true, kAny);
            return;
        }
        if (hit.user == hit.target)
            return;
        const int32_t targetId = idOfKart(hit.target);
        const uint32_t slot = targetId < int32_t(kPlayers) ? uint32_t(targetId) : 0;
        const float now = view().raceTime();
        // In the first-hit form a zero time means "not hit yet". This works because a counted hit
        // comes after 0.2 s and so stores a nonzero time. Hits refused here leave both the count
        // and the table unchanged.
        if (parameter[2] != eEveryHit && (lastHit[s][slot] != 0.0f || !(now > kEarliestHit)))
            return;
        lastHit[s][slot] = now;
        if (!thresholdMatches(++counts[s]))
            return;
        // A maximum of 0 means no upper limit. With a positive direction, a threshold of 3 and a
        // maximum of 10, hits 4 to 9 mark true and hits from the tenth on mark false.
        const bool under = maximum() == 0 || counts[s] < maximum();
        // The target's id is passed on only when every hit counts; in the first-hit form the total
        // covers several targets and belongs to none of them.
        mark(s, under, parameter[2] == eEveryHit ? targetId : kAny);
    }

    int32_t counts[kPlayers] = {};
    float lastHit[kPlayers][kPlayers] = {}; // race time of the last hit per target id
};

class WeaponHitCountResetMonitor final : public WeaponHitCountMonitor {
public:
    using WeaponHitCountMonitor::WeaponHitCountMonitor;
    // The forced clear empties both the counts and the last-hit times, so in the first-hit form a
    // target hit before this update can count again after it.
    void update(float dt) override
    {
        ageEntries(dt);
        // Only the hits between two turns of the rule count together.
        for (uint32_t i = 0; i < owner.getPlayerCount(); ++i)
            clearPlayer(i, true, nullptr, 0);
    }
};

// ---- "Multihit": repeated hits on the same kart (or by the same kart) within a time.
class MultihitMonitor final : public WeaponMonitor {
public:
    MultihitMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : WeaponMonitor(s, p, {{"ACTUALWEAPONHIT"}, 1})
    {
        deferredClear = true;
    }
    void resetState() override { pairs.clearAll(); }
    void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t n) override
    {
        UnlockMonitor::clearPlayer(player, force, values, n);
        if (force && player < kPlayers)
            pairs.clear(player);
    }
    void update(float dt) override
    {
        ageEntries(dt);
        // The end of a window marks false under the same value that onMessage used for true, so
        // both calls concern the same pair.
        pairs.countDown(dt, [this](uint32_t s, uint32_t v) { mark(s, false, int32_t(v)); });
    }

protected:
    // Counts hits per pair of subject and other kart. Every accepted hit restarts the pair's
    // window, so the gap between two hits matters and not the total time: with parameter[2] at
    // 3000, hits at 0, 2 and 4 s count as 1, 2 and 3.
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        Hit hit;
        // These kinds return before the timer is touched, so they neither add to a count nor keep
        // a window open.
        if (!readHit(record, &hit) || !acceptHit(hit, false) ||
            isOneOf(hit.kind, {kPowerupBubbleTrap, kPowerupTripleBubbleTrap, kPowerupBalloon, kPowerupTeleport, kPowerupRainCloud}))
            return;
        // Above 0 the subject is the user and the value is the target; otherwise the subject is
        // the kart that was hit and the value is the user.
        const bool byUser = parameter[0] > 0;
        const uint32_t s = listIndexOfKart(byUser ? hit.user : hit.target);
        if (s == kNo)
            return;
        int32_t value = idOfKart(byUser ? hit.target : hit.user);
        // With 2, all targets share column 0, so hits on different karts add up to one count.
        if (byUser && parameter[0] == 2)
            value = 0;
        // In this mode hits on a team-mate do not count. A negative team means no team, so two
        // karts without one are not taken for team-mates.
        if (byUser && view().raceMode() == eModeTotalRacing) {
            const int32_t team = view().teamOf(driverOf(hit.user));
            if (team >= 0 && team == view().teamOf(driverOf(hit.target)))
                return;
        }
        // The value is about to be used as a column index, so ids outside the table are dropped
        // here.
        if (value < 0 || value >= int32_t(kPlayers))
            return;
        pairs.timers[s][value] = float(parameter[2]) / 1000.0f;
        if (compareInt(1, ++pairs.counts[s][value]))
            mark(s, true, value);
    }
    // Without this empty override the inherited version would convert the 0, 1 or 2 that onMessage
    // tests for.
    void onConfigured() override {} // parameter 1 chooses the subject here, not a kind

private:
    PairTimers pairs = {};
};

// ---- "Weapon Hit Opponent": how many different opponents are hit within a time.
class WeaponHitOpponentMonitor final : public UnlockMonitor {
public:
    // The flags are tested in a fixed order in kindCounts: eOnlyBounce, then eOnlyEnergy, then
    // eAnyKind. eChain is separate and affects the timers alone.
    enum Flags : int32_t { eAnyKind = 1, eChain = 2, eOnlyBounce = 4, eOnlyEnergy = 8 };
    static constexpr int32_t kEveryOpponent = 12;

    WeaponHitOpponentMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"ACTUALWEAPONHIT"}, 1})
    {
        deferredClear = true;
    }
    void resetState() override { std::memset(timers, 0, sizeof(timers)); }
    // A forced clear empties the subject's row and then, if every opponent is wanted, fills in the
    // team-mates again. The order matters, as the memset would wipe entries written before it.
    void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t n) override
    {
        UnlockMonitor::clearPlayer(player, force, values, n);
        if (!force || player >= kPlayers)
            return;
        std::memset(timers[player], 0, sizeof(timers[player]));
        if (parameter[0] != kEveryOpponent)
            return;
        const Player* subject = owner.getPlayer(player);
        const int32_t team = view().teamOf(subject);
        if (team < 0) {
            // The new value stays in parameter[0], so later clears stop at the test above and fill
            // in no team-mates.
            parameter[0] = kEveryOpponent - 1; // no team: every other kart is an opponent
            return;
        }
        // Team-mates count as hit, so hitting every opponent completes the set.
        for (uint32_t i = 0; i < owner.getPlayerCount(); ++i) {
            const int32_t id = idOf(owner.getPlayer(i));
            if (id < int32_t(kPlayers) && owner.getPlayer(i) != subject && view().teamOf(owner.getPlayer(i)) == team)
                timers[player][id] = float(parameter[1]) / 1000.0f;
        }
    }
    // The result is judged here and not in onMessage: each listed player is marked on every
    // update, true or false, according to how many targets still have a running timer.
    void update(float dt) override
    {
        ageEntries(dt);
        const bool chain = (parameter[2] & eChain) != 0;
        for (uint32_t s = 0; s < owner.getPlayerCount() && s < kPlayers; ++s) {
            int32_t running = 0;
            int32_t highest = -1;
            // A timer that runs out in this step is no longer counted, so `running` holds only
            // targets with time left after dt.
            for (uint32_t t = 0; t < kPlayers; ++t) {
                if (timers[s][t] <= 0.0f)
                    continue;
                timers[s][t] -= dt;
                if (timers[s][t] > 0.0f) {
                    ++running;
                    highest = int32_t(t);
                } else {
                    timers[s][t] = 0.0f;
                }
            }
            // A single target can be named, and `highest` is then its id. With several, with none
            // or in chain form the result belongs to no one kart.
            const int32_t value = chain || running != 1 ? kAny : highest;
            mark(s, compareInt(0, running), value);
        }
    }

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        Hit hit;
        if (!readHit(record, &hit) || hit.user == nullptr || hit.user == hit.target || !kindCounts(hit.kind))
            return;
        const uint32_t s = listIndexOfKart(hit.user);
        const int32_t target = idOfKart(hit.target);
        if (s == kNo || target >= int32_t(kPlayers))
            return;
        const float time = float(parameter[1]) / 1000.0f;
        timers[s][target] = time;
        // In chain form a hit refreshes the subject's other running timers too. With 5000 ms and
        // hits on three karts at 0, 4 and 8 s, all three are still running after the last; without
        // the flag the first would have ended at 5 s. Expired timers are not revived.
        if ((parameter[2] & eChain) != 0)
            for (float& t : timers[s])
                if (t > 0.0f)
                    t = time;
    }

private:
    bool kindCounts(uint32_t kind) const
    {
        const int32_t flags = parameter[2];
        if ((flags & eOnlyBounce) != 0)
            return kind == kPowerupBounce;
        if ((flags & eOnlyEnergy) != 0)
            return kind == kPowerupEnergyProjectile;
        if ((flags & eAnyKind) != 0)
            return true;
        // With none of the kind flags set, just the four ricochet and homing projectiles count.
        return isOneOf(kind, {kPowerupRicochetProjectile, kPowerupHomingProjectile, kPowerupTripleRicochetProjectile,
                              kPowerupTripleHomingProjectile});
    }
    float timers[kPlayers][kPlayers] = {};
};

// ---- "Weapon Same": several hits of one use on the same kart.
class WeaponSameMonitor final : public WeaponMonitor {
public:
    static constexpr uint32_t kSlots = 12;
    WeaponSameMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : WeaponMonitor(s, p, {{"ACTUALWEAPONHIT"}, 1}) {}
    void resetState() override
    {
        for (uint32_t s = 0; s < kPlayers; ++s)
            clearSlots(s);
    }
    void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t n) override
    {
        UnlockMonitor::clearPlayer(player, force, values, n);
        if (force && player < kPlayers)
            clearSlots(player);
    }

protected:
    // Keeps one counter per use and target. The first hit of a pair takes a slot with count 1 and
    // later hits raise it, so three hits of one use on one kart give 1, 2 and 3, each tested as it
    // happens.
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        Hit hit;
        if (!readHit(record, &hit) || !acceptHit(hit))
            return;
        const uint32_t s = listIndexOfKart(hit.user);
        if (s == kNo)
            return;
        const int32_t target = idOfKart(hit.target);
        Slot* replace = nullptr;
        // The whole row is searched before a slot is taken, because a match may come after a
        // replaceable slot. Taking the first free one at once would split a pair's count over two
        // slots.
        for (Slot& slot : slots[s]) {
            if (slot.identity == hit.identity && slot.target == target) {
                if (compareInt(1, ++slot.count))
                    mark(s, true, target);
                return;
            }
            // The last slot in the row with a lower identity is given up, which need not be the
            // oldest. Slots of the same use are never chosen, so its other targets keep their
            // counts.
            if (slot.identity < hit.identity)
                replace = &slot;
        }
        // If the row holds only equal or higher identities, the hit is dropped and newer uses
        // stay.
        if (replace == nullptr)
            return;
        *replace = {hit.identity, target, 1};
        if (compareInt(1, 1))
            mark(s, true, target);
    }

private:
    struct Slot {
        float identity;
        int32_t target;
        int32_t count;
    };
    void clearSlots(uint32_t s)
    {
        // Identity 0 lets any hit with a positive identity take the slot.
        for (Slot& slot : slots[s])
            slot = {0.0f, -1, 0};
    }
    // Has no initializer of its own; resetState fills it, so that has to run before the first hit
    // is handled.
    Slot slots[kPlayers][kSlots];
};

// ---- "Weapon Hit Extra": the hit's details.
class WeaponHitExtraMonitor final : public WeaponMonitor {
public:
    WeaponHitExtraMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : WeaponMonitor(s, p, {{"ACTUALWEAPONHIT"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        Hit hit;
        if (!readHit(record, &hit) || !acceptHit(hit))
            return;
        const uint32_t s = listIndexOfKart(hit.user);
        // Both tests must hold. The float is compared in thousandths with the rest cut off, so
        // 1.25 is tested as 1250.
        if (s != kNo && compareInt(2, int32_t(hit.floatDetail * 1000.0f)) && compareInt(1, hit.detail))
            mark(s, true, idOfKart(hit.target));
    }
};

// ---- "Weapon Hit Conditional": hits on karts in a given state.
class WeaponHitConditionalMonitor final : public UnlockMonitor {
public:
    enum Form : int32_t { eTargetCounter = 0, eTargetMode = 1, eModeHit = 2, eStreakHolder = 3 };
    WeaponHitConditionalMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"ACTUALWEAPONHIT"}, 1}) {}

protected:
    void onConfigured() override
    {
        // parameter[1] is a power-up filter in these two forms, but in the counter form it is the
        // number compareInt works with and must stay as configured.
        if (parameter[0] == eTargetMode || parameter[0] == eModeHit)
            parameter[1] = unlockKindFilter(parameter[1]);
    }
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        Hit hit;
        if (!readHit(record, &hit) || hit.user == nullptr || hit.user == hit.target)
            return;
        const uint32_t s = listIndexOfKart(hit.user);
        if (s == kNo)
            return;
        // The two filtered forms match against this base kind, while the streak form looks at the
        // hit's own kind.
        const uint32_t base = PowerupWeightingManager::getBaseEquivilent(hit.kind);
        bool qualifies = false;
        switch (parameter[0]) {
        case eTargetCounter:
            qualifies = compareInt(1, view().hitCounter(hit.target));
            break;
        case eTargetMode:
            qualifies = view().hitModeWord(hit.target) == 1 && unlockKindMatches(parameter[1], base);
            break;
        case eModeHit:
            qualifies = unlockKindMatches(parameter[1], base) && hit.detail == 0 && hit.modeFlag;
            break;
        case eStreakHolder:
            qualifies = !isOneOf(hit.kind, {kPowerupBalloon, kPowerupTeleport, kPowerupRainCloud}) &&
                        driverOf(hit.target) != nullptr && driverOf(hit.target) == view().winningStreak(nullptr);
            break;
        // An unknown form never qualifies, so such an entry is not marked here.
        default:
            break;
        }
        if (qualifies)
            mark(s, true, idOfKart(hit.target));
    }
};

// ---- "Altfire Hit": projectile hits fired the other way.
class AltfireHitMonitor final : public UnlockMonitor {
public:
    AltfireHitMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"ACTUALWEAPONHIT"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        Hit hit;
        if (!readHit(record, &hit) || hit.user == nullptr || hit.user == hit.target)
            return;
        // parameter[1] decides which setting of the hit's flag is wanted: nonzero asks for hits
        // with it, zero for hits without it. Hits whose integer detail is above 2 are left out
        // either way.
        if (!isOneOf(hit.kind, {kPowerupRicochetProjectile, kPowerupHomingProjectile, kPowerupTripleRicochetProjectile,
                                kPowerupTripleHomingProjectile}) ||
            hit.detail > 2 || hit.modeFlag != (parameter[1] != 0))
            return;
        // Chooses whose view is marked: the user's, with the target's id, or the target's, with
        // the user's id.
        const bool byUser = parameter[0] > 0;
        const uint32_t s = listIndexOfKart(byUser ? hit.user : hit.target);
        if (s != kNo)
            mark(s, true, idOfKart(byUser ? hit.target : hit.user));
    }
};

// ---- "Last Hit": the last player to touch a victim, by weapon or by contact.
class LastHitMonitor final : public UnlockMonitor {
public:
    LastHitMonitor(UnlockSystem& s, qevo::QeIAllocPool& p)
        : UnlockMonitor(s, p, {{"ACTUALWEAPONHIT", "KARTTOKARTCOLLISION"}, 2})
    {
    }

protected:
    void onMessage(uint32_t index, const GameMessageHeader* record) override
    {
        const Kart* attacker = nullptr;
        const Kart* victim = nullptr;
        // Index 0 is the weapon hit and 1 the contact, in the order of the constructor's list. In
        // a contact, `kart` is taken as the one who touched and `other` as the victim.
        if (index == 0) {
            Hit hit;
            if (!readHit(record, &hit) || hit.user == nullptr || hit.user == hit.target)
                return;
            attacker = hit.user;
            victim = hit.target;
        } else if (const KartPairMessage* m = messageAs<KartPairMessage>(record)) {
            attacker = m->kart;
            victim = m->other;
        }
        if (attacker == nullptr || victim == nullptr)
            return;
        const uint32_t attackerIndex = listIndexOfKart(attacker);
        const uint32_t victimIndex = listIndexOfKart(victim);
        const int32_t victimId = idOfKart(victim);
        // With 0 the victim is the subject and the value tells who touched it last. Above 0 the
        // other players are the subjects and the value is the victim; below 0 nothing is marked.
        if (parameter[0] == 0) {
            if (victimIndex != kNo)
                mark(victimIndex, true, idOfKart(attacker));
            return;
        }
        if (parameter[0] < 0)
            return;
        // At most one player holds a victim at a time. If player 2 of four touches player 1, then
        // 2 is marked true and 0 and 3 false, while 1 is skipped. An attacker outside the list
        // makes them all false.
        for (uint32_t l = 0; l < owner.getPlayerCount(); ++l)
            if (l != victimIndex)
                mark(l, l == attackerIndex, victimId);
    }
};

// ---- "Hazard": a balloon hit, from anyone.
class HazardMonitor final : public UnlockMonitor {
public:
    HazardMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"ACTUALWEAPONHIT"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        Hit hit;
        // There is no test for a self-hit here, so a user caught by their own balloon counts as
        // well.
        if (readHit(record, &hit) && hit.kind == kPowerupBalloon && hit.user != nullptr && listIndexOfKart(hit.user) != kNo)
            mark(kAnyPlayer, true, idOfKart(hit.user));
    }
};

// ---- "Safety Car": hits on karts close behind the safety car.
class SafetyCarMonitor final : public WeaponMonitor {
public:
    SafetyCarMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : WeaponMonitor(s, p, {{"ACTUALWEAPONHIT"}, 1}) {}
    // Apart from this reset, the sets are emptied only when a hit arrives while the state word is
    // 0.
    void resetState() override { std::memset(targets, 0, sizeof(targets)); }

protected:
    void onConfigured() override {} // parameter 1 counts targets here, not a kind
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        Hit hit;
        if (!readHit(record, &hit))
            return;
        // The target's state word says whether the safety car runs; when it stops every set empties.
        if (view().raceStateWord(driverOf(hit.target)) == 0) {
            std::memset(targets, 0, sizeof(targets));
            return;
        }
        if (!acceptHit(hit, false))
            return;
        const uint32_t s = listIndexOfKart(hit.user);
        const int32_t target = idOfKart(hit.target);
        float lead = 0.0f;
        // A lead of exactly 0 is treated like having none.
        if (s == kNo || target >= int32_t(kPlayers) || !view().safetyCarLead(hit.target, &lead) || lead == 0.0f)
            return;
        if (!compareFloat(1, lead))
            return;
        // Hitting the same kart again sets the same bit, so different targets are counted. Ids 3
        // and 5 give 8 + 32 = 40, two bits, and another hit on 3 leaves it at two.
        targets[s] |= 1u << target;
        if (compareInt(0, std::popcount(targets[s])))
            mark(s, true, kAny);
    }

private:
    uint32_t targets[kPlayers] = {}; // bit per target id
};

// ---- "Powerup Affect": power-ups that act on others, used or hitting.
class PowerupAffectMonitor final : public WeaponMonitor {
public:
    PowerupAffectMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : WeaponMonitor(s, p, {{"POWERUPUSED", "ACTUALWEAPONHIT"}, 2}) {}

protected:
    void onMessage(uint32_t index, const GameMessageHeader* record) override
    {
        const Kart* user = nullptr;
        uint32_t kind = kPowerupNone;
        if (index == 0) {
            const PowerupUsedMessage* m = messageAs<PowerupUsedMessage>(record);
            // Uses of the weapons count through their hits instead.
            if (m == nullptr || isOneOf(m->kind, {kPowerupRicochetProjectile, kPowerupHomingProjectile, kPowerupEnergyProjectile,
                                                  kPowerupBubbleTrap, kPowerupTripleRicochetProjectile,
                                                  kPowerupTripleHomingProjectile, kPowerupTripleBubbleTrap, kPowerupBalloon,
                                                  kPowerupBounce, kPowerupDrs}))
                return;
            user = m->kart;
            kind = m->kind;
        } else {
            Hit hit;
            if (!readHit(record, &hit) || !acceptHit(hit, false))
                return;
            user = hit.user;
            kind = hit.kind;
        }
        // Both messages meet here with a user and a kind, so the subject and the power-up filter
        // are checked once for either source.
        const uint32_t s = listIndexOfKart(user);
        if (s == kNo || !unlockKindMatches(parameter[0], kind))
            return;
        // The value is a power-up kind here, not a kart id. Marking the triple equivalent too lets
        // a single count for entries that ask for the triple.
        mark(s, true, int32_t(kind));
        mark(s, true, int32_t(PowerupWeightingManager::getTripleEquivalent(kind)));
    }
};

// ---- "Trap": a bubble trap settled near a trap object of the track.
class TrapMonitor final : public UnlockMonitor {
public:
    TrapMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"TRAPBUBBLEFIXED"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const TrapBubbleFixedMessage* m = messageAs<TrapBubbleFixedMessage>(record);
        const uint32_t s = m != nullptr ? listIndexOfKart(m->user) : kNo;
        if (s == kNo)
            return;
        const float position[3] = {m->position.x, m->position.y, m->position.z};
        // The lambda captures nothing and gets the monitor through `self`, which is why `this` is
        // passed along with it to trapNear.
        const auto matches = [](const void* self, float distance) {
            return static_cast<const TrapMonitor*>(self)->compareFloat(0, distance);
        };
        if (view().trapNear(position, matches, this))
            mark(s, true, kAny);
    }
};

// ---- "Kartcollision": repeated contact with the same kart.
class KartcollisionMonitor final : public UnlockMonitor {
public:
    static constexpr float kSpacing = 0.2f; // s between two counted contacts with one kart
    KartcollisionMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"KARTTOKARTCOLLISION"}, 1})
    {
        deferredClear = true;
    }
    void resetState() override { pairs.clearAll(); }
    void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t n) override
    {
        UnlockMonitor::clearPlayer(player, force, values, n);
        if (force && player < kPlayers)
            pairs.clear(player);
    }
    // The false mark must carry the value used in onMessage: kAny when all karts share a slot,
    // otherwise the other kart's id.
    void update(float dt) override
    {
        ageEntries(dt);
        pairs.countDown(dt, [this](uint32_t s, uint32_t v) { mark(s, false, parameter[2] > 0 ? kAny : int32_t(v)); });
    }

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const KartPairMessage* m = messageAs<KartPairMessage>(record);
        if (m == nullptr || m->kart == nullptr || m->other == nullptr)
            return;
        const uint32_t s = listIndexOfKart(m->kart);
        const int32_t otherId = idOfKart(m->other);
        const bool anyKart = parameter[2] > 0;
        if (s == kNo || (!anyKart && otherId >= int32_t(kPlayers)))
            return;
        // In the any-kart form all contacts share column 0, so the other kart's id needs no range
        // check.
        const uint32_t slot = anyKart ? 0 : uint32_t(otherId);
        const float window = float(parameter[1]) / 1000.0f;
        // The timer equals the window right after a counted contact, so this asks whether 0.2 s
        // have passed. With a 3 s window, a contact 0.1 s later finds 2.9 and is ignored, one 0.25
        // s later finds 2.75 and counts. The window must be longer than 0.2 s for a first contact
        // to pass. The any-kart form has no such spacing.
        if (!anyKart && !(pairs.timers[s][slot] < window - kSpacing))
            return;
        // Only counted contacts restart the window; ignored ones leave it running.
        pairs.timers[s][slot] = window;
        if (++pairs.counts[s][slot] >= parameter[0])
            mark(s, true, anyKart ? kAny : otherId);
    }

private:
    PairTimers pairs = {};
};

// ---- "Headache": half a second after the last wheel contact.
class HeadacheMonitor final : public UnlockMonitor {
public:
    static constexpr float kDelay = 0.5f;
    HeadacheMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"WHEELKARTCOLLISION"}, 1}) {}
    void resetState() override { std::memset(timers, 0, sizeof(timers)); }
    void update(float dt) override
    {
        ageEntries(dt);
        for (uint32_t s = 0; s < kPlayers; ++s)
            for (uint32_t v = 0; v < kPlayers; ++v) {
                if (timers[s][v] <= 0.0f)
                    continue;
                // The mark comes from the timer running out, once per series of contacts, and not
                // from the contact itself.
                timers[s][v] -= dt;
                if (timers[s][v] <= 0.0f) {
                    timers[s][v] = 0.0f;
                    mark(s, true, int32_t(v));
                }
            }
    }

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const KartPairMessage* m = messageAs<KartPairMessage>(record);
        if (m == nullptr || parameter[0] < 0 || m->kart == nullptr || m->other == nullptr)
            return;
        // Above 0 the message's `kart` is the subject, at 0 its `other`; negative values have
        // already returned.
        const Kart* subject = parameter[0] > 0 ? m->kart : m->other;
        const Kart* other = parameter[0] > 0 ? m->other : m->kart;
        const uint32_t s = listIndexOfKart(subject);
        const int32_t value = idOfKart(other);
        // Each contact sets the delay back to its full length. Contacts at 10.0 and 10.3 s lead to
        // one mark, at the first update from 10.8 s on.
        if (s != kNo && value < int32_t(kPlayers))
            timers[s][value] = kDelay;
    }

private:
    float timers[kPlayers][kPlayers] = {};
};

// ---- "No Hit": a clean lap, without contact with the track, karts or hazards.
class NoHitMonitor final : public UnlockMonitor {
public:
    // These numbers are positions in the constructor's message list, so the two have to be changed
    // together.
    enum Message : uint32_t { eTerrain = 0, eKartContact = 1, eCollisionHit = 2, eLapChanged = 3 };
    static constexpr uint32_t kFirstCountedLap = 2; // the lap change onto lap 1 is the start

    NoHitMonitor(UnlockSystem& s, qevo::QeIAllocPool& p)
        : UnlockMonitor(s, p, {{"COLLISIONWITHTERRAIN", "KARTTOKARTCOLLISION", "ACTUALCOLLISIONHIT", "RACE_EVENT_LAP_COUNT_CHANGED"}, 4})
    {
    }
    void resetState() override { std::memset(hits, 0, sizeof(hits)); }
    // Unlike the other kinds, the count is dropped even without `force`.
    void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t n) override
    {
        UnlockMonitor::clearPlayer(player, force, values, n);
        if (player < kPlayers)
            hits[player] = 0;
    }

protected:
    void onMessage(uint32_t index, const GameMessageHeader* record) override
    {
        const Kart* kart = nullptr;
        uint32_t lap = 0;
        if (index == eTerrain) {
            const KartTimeMessage* m = messageAs<KartTimeMessage>(record);
            kart = m != nullptr ? m->kart : nullptr;
        } else if (index == eKartContact) {
            const KartPairMessage* m = messageAs<KartPairMessage>(record);
            // A contact is charged to the message's `other` kart, not to `kart`.
            kart = m != nullptr ? m->other : nullptr;
        } else if (index == eCollisionHit) {
            const CollisionHitMessage* m = messageAs<CollisionHitMessage>(record);
            kart = m != nullptr ? m->kart : nullptr;
        } else {
            const KartValueMessage* m = messageAs<KartValueMessage>(record);
            kart = m != nullptr ? m->kart : nullptr;
            lap = m != nullptr ? m->value : 0;
        }
        const uint32_t s = listIndexOfKart(kart);
        if (s == kNo)
            return;
        // The three contact messages only raise the count; the verdict waits for the lap change.
        if (index != eLapChanged) {
            ++hits[s];
            return;
        }
        // An earlier lap change neither marks nor zeroes the count.
        if (lap < kFirstCountedLap)
            return;
        if (hits[s] == 0)
            mark(s, true, kAny);
        // Every counted lap change starts a new count, whether or not the lap was marked. A change
        // onto lap 3 with no contacts since lap 2 marks; with one contact it does not, and lap 3
        // starts from 0.
        hits[s] = 0;
    }

private:
    uint32_t hits[kPlayers] = {};
};

// ---- "Defend": an attack defended at a distance.
class DefendMonitor final : public UnlockMonitor {
public:
    DefendMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"ATTACKDEFENDED"}, 1}) {}

protected:
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const network::AttackDefendedMessage* m = messageAs<network::AttackDefendedMessage>(record);
        if (m == nullptr || m->attacker == nullptr || m->defender == nullptr || !compareFloat(1, m->distance))
            return;
        // Above 0 the defender is the subject and the attacker the value; otherwise the roles are
        // swapped.
        const bool byDefender = parameter[0] > 0;
        const uint32_t s = listIndexOfKart(byDefender ? m->defender : m->attacker);
        if (s != kNo)
            mark(s, true, idOfKart(byDefender ? m->attacker : m->defender));
    }
};

// ---- "Damagestate": a kart reaching a damage state, for anyone.
class DamagestateMonitor final : public UnlockMonitor {
public:
    DamagestateMonitor(UnlockSystem& s, qevo::QeIAllocPool& p) : UnlockMonitor(s, p, {{"DAMAGESTATECHANGED"}, 1}) {}

protected:
    // Only 1 and 2 are kept as states; anything else, such as 3 or -1, becomes 0.
    void onConfigured() override { parameter[0] = parameter[0] == 1 || parameter[0] == 2 ? parameter[0] : 0; }
    void onMessage(uint32_t, const GameMessageHeader* record) override
    {
        const KartValueMessage* m = messageAs<KartValueMessage>(record);
        // The driver must be in the list, but the mark goes to kAnyPlayer, with the kart's id
        // telling whose damage it was.
        if (m != nullptr && m->kart != nullptr && listIndexOfKart(m->kart) != kNo && compareInt(0, int32_t(m->value)))
            mark(kAnyPlayer, true, idOfKart(m->kart));
    }
};

} // namespace

// The classes sit in an unnamed namespace, so this table is the only way to reach them from
// outside. A new kind needs a row here.
const UnlockMonitorKind kWeaponMonitorKinds[] = {
    {"Weapon Hit Count", &createUnlockMonitor<WeaponHitCountMonitor>},
    {"Weapon Hit Count Reset", &createUnlockMonitor<WeaponHitCountResetMonitor>},
    {"Multihit", &createUnlockMonitor<MultihitMonitor>},
    {"Weapon Hit Opponent", &createUnlockMonitor<WeaponHitOpponentMonitor>},
    {"Weapon Same", &createUnlockMonitor<WeaponSameMonitor>},
    {"Weapon Hit Extra", &createUnlockMonitor<WeaponHitExtraMonitor>},
    {"Weapon Hit Conditional", &createUnlockMonitor<WeaponHitConditionalMonitor>},
    {"Altfire Hit", &createUnlockMonitor<AltfireHitMonitor>},
    {"Last Hit", &createUnlockMonitor<LastHitMonitor>},
    {"Hazard", &createUnlockMonitor<HazardMonitor>},
    {"Safety Car", &createUnlockMonitor<SafetyCarMonitor>},
    {"Powerup Affect", &createUnlockMonitor<PowerupAffectMonitor>},
    {"Trap", &createUnlockMonitor<TrapMonitor>},
    {"Kartcollision", &createUnlockMonitor<KartcollisionMonitor>},
    {"Headache", &createUnlockMonitor<HeadacheMonitor>},
    {"No Hit", &createUnlockMonitor<NoHitMonitor>},
    {"Defend", &createUnlockMonitor<DefendMonitor>},
    {"Damagestate", &createUnlockMonitor<DamagestateMonitor>},
};
// Worked out here, where the array's full size is known, so it follows when rows are added or
// removed.
const uint32_t kWeaponMonitorKindCount = sizeof(kWeaponMonitorKinds) / sizeof(kWeaponMonitorKinds[0]);

} // namespace game
