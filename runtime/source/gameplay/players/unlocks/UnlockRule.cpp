// Arming, the satisfaction test and the two families' evaluations.
#include "gameplay/players/unlocks/UnlockRule.h"

#include "base/core/memory/QeAllocPool.h"
#include "game_event_structure/Player.h"
#include "gameplay/players/unlocks/UnlockMonitor.h"
#include "gameplay/players/unlocks/UnlockSystem.h"
#include "gameplay/race/RaceSetupManager.h"

#include "base/core/QeTrace.h"

namespace game {

namespace {

// The race-mode selector's table; 0 and unknown values arm the rule in every mode.
struct RaceModeCondition {
    int32_t condition;
    uint32_t mask;
};
// The -1 row must stay although its mask is empty: it keeps a rule from arming in any mode, while
// a value absent from the table gets all bits.
const RaceModeCondition kRaceModeConditions[] = {
    {1, 0xFFu},                          // every mode but Time Trial
    {2, 1u << eModeTimeTrial},           {3, 1u << eModeElimination},
    {4, 1u << eModeRefuel},              {5, 1u << eModeTotalRacing},
    {6, 1u << eModeOwnTheCorners},       {7, 1u << eModeRace},
    {8, 1u << eModeGates},               {9, 1u << eModeCatchTheTrophy},
    {10, 1u << eModePolePosition},       {-1, 0u},
};

// The longest window an entry's 16-bit fields hold; longer timers are cut to it.
constexpr float kLongestTimerMs = 65535.0f;

// Converts seconds to whole milliseconds within 16 bits: 2.5 s gives 2500, 70 s is traced and cut
// to 65535, and zero or a negative time gives 0.
uint32_t timerToMs(float seconds, const char* what)
{
    const float ms = seconds * 1000.0f;
    // The negated comparison also catches NaN, for which every ordered comparison is false.
    // Without it NaN would reach the conversion to an integer, which is undefined.
    if (!(ms < kLongestTimerMs)) {
        qevo::qeTraceChannel("UNLOCK", "%s of %.3f s does not fit an entry; kept as 65.535 s\n", what, double(seconds));
        return 65535u;
    }
    return ms > 0.0f ? uint32_t(ms) : 0u;
}

} // namespace

uint32_t unlockRaceModeMask(int32_t condition)
{
    for (const RaceModeCondition& c : kRaceModeConditions)
        if (c.condition == condition)
            return c.mask;
    // All 32 bits are set, which covers the whole range of modes that armForRace accepts.
    return 0xFFFFFFFFu;
}

UnlockRule::UnlockRule(qevo::QeIAllocPool& owner, UnlockSystem& unlocks) : pool(owner), system(unlocks), monitors(owner) {}

UnlockRule::~UnlockRule()
{
    // The creator builds monitors with placement new in pool memory, so each is destroyed by hand
    // and its memory returned to the same pool; delete would use the wrong heap.
    for (UnlockMonitor* monitor : monitors) {
        monitor->~UnlockMonitor();
        pool.deallocate(monitor);
    }
}

qevo::QEerrno UnlockRule::addMonitor(UnlockMonitorCreator creator, const char* const texts[3], float timer, float minTimer)
{
    UnlockMonitor* monitor = creator(pool, system);
    if (monitor == nullptr)
        return qevo::QE_ENOMEM;
    // The rule owns the monitor only once it is in the array. If the array cannot grow, the
    // monitor is undone here, or nothing would ever free it.
    if (monitors.pushBack(monitor) != qevo::QE_OK) {
        monitor->~UnlockMonitor();
        pool.deallocate(monitor);
        return qevo::QE_ENOMEM;
    }
    monitor->configure(texts);
    // The sign is tested before the conversion, because timerToMs turns negative times into 0 and
    // would lose the meaning of never expiring. The minimum hold has no such case, so a negative
    // one becomes 0.
    monitor->window = timer < 0.0f ? UnlockMonitor::kNeverExpires : timerToMs(timer, "a monitor window");
    monitor->minimumHold = timerToMs(minTimer, "a minimum hold");
    return qevo::QE_OK;
}

void UnlockRule::update(float dt)
{
    for (UnlockMonitor* monitor : monitors)
        monitor->update(dt);
}

void UnlockRule::armForRace(int32_t raceMode)
{
    // The range test comes first because shifting a 32-bit mask by 32 or more, or by a negative
    // amount, is undefined. A rule that does not fit the mode is only disarmed; its counters and
    // entries stay as they were.
    if (raceMode < 0 || raceMode > 31 || (raceModeMask >> raceMode & 1u) == 0) {
        armed = 0;
        return;
    }
    // Every list index starts the race armed, with its counter at 0 and its entries force-cleared.
    // The monitors' hooks run afterwards, so anything they set up is not wiped by this clearing.
    for (uint32_t i = 0; i < kPlayers; ++i)
        setPlayerState(i, true, true, true, nullptr, 0);
    for (UnlockMonitor* monitor : monitors)
        monitor->raceArmedHook();
}

void UnlockRule::setArmedBit(uint32_t i, bool arm)
{
    if (arm)
        armed |= 1u << i;
    else
        armed &= ~(1u << i);
}

void UnlockRule::setPlayerState(uint32_t i, bool arm, bool forceClear, bool resetCounter, const int32_t* values,
                                uint32_t valueCount)
{
    if (i >= kPlayers)
        return;
    if (resetCounter)
        counter[i] = 0;
    // This call is virtual: a badge without once stays armed even when arm is false. disarm and
    // disarmPlayer write the bits directly and bypass that.
    setArmedBit(i, arm);
    for (UnlockMonitor* monitor : monitors)
        monitor->clearPlayer(i, forceClear, values, valueCount);
}

void UnlockRule::clearAllEntries()
{
    // Only the monitors' entries go; armed bits and counters are untouched.
    for (UnlockMonitor* monitor : monitors)
        monitor->clearAll();
}

void UnlockRule::activateMonitors()
{
    for (UnlockMonitor* monitor : monitors)
        monitor->activate();
}

void UnlockRule::raceFinishedHook()
{
    for (UnlockMonitor* monitor : monitors)
        monitor->raceFinishedHook();
}

void UnlockRule::raceRestartHook()
{
    for (UnlockMonitor* monitor : monitors)
        monitor->raceRestartHook();
}

void UnlockRule::raceQuitHook()
{
    for (UnlockMonitor* monitor : monitors)
        monitor->raceQuitHook();
}

bool UnlockRule::isSatisfied(uint32_t i, UnlockCandidates* candidates) const
{
    // The candidates start as the single wildcard and are narrowed by each monitor in turn. With
    // sharing, a first monitor holding 3 and 5 replaces the wildcard with {3, 5}; a second holding
    // 5 and 7 leaves {5}, and the rule is satisfied through 5.
    candidates->values[0] = UnlockMonitor::kAnyValue;
    candidates->count = 1;
    if (!isArmed(i))
        return false;
    for (const UnlockMonitor* monitor : monitors) {
        // One monitor with a clear still pending blocks the whole rule, so entries about to be
        // dropped cannot satisfy it again.
        if (monitor->isClearPending(i))
            return false;
        if (!sharing) {
            // Without sharing each monitor only needs a counted entry of its own, and the
            // candidates remain the wildcard alone.
            if (!monitor->hasCountedEntry(i))
                return false;
            continue;
        }
        const uint32_t n = monitor->countEntries(i);
        uint32_t kept = 0;
        // Survivors are packed to the front of the same array. This is safe in place because kept
        // never passes c.
        for (uint32_t c = 0; c < candidates->count; ++c)
            if (monitor->hasEntry(i, candidates->values[c]))
                candidates->values[kept++] = candidates->values[c];
        candidates->count = kept;
        if (kept == 0)
            return false;
        // While the wildcard still leads, nothing has narrowed the choice, so this monitor's own
        // values take its place, up to kMax of them.
        if (candidates->values[0] == UnlockMonitor::kAnyValue) {
            candidates->count = 0;
            for (uint32_t k = 0; k < n && k < UnlockCandidates::kMax; ++k)
                candidates->values[candidates->count++] = monitor->entryValueAt(i, k);
        }
    }
    return true;
}

void UnlockRule::consume(uint32_t i, const UnlockCandidates& candidates)
{
    // The counter is kept in both cases, since it has to add up over several satisfactions. With
    // sharing only the matched values are handed to the monitors to clear; otherwise none are
    // named.
    if (sharing)
        setPlayerState(i, true, false, false, candidates.values, candidates.count);
    else
        setPlayerState(i, true, false, false, nullptr, 0);
}

// ---- Badges.

void BadgeUnlockRule::setArmedBit(uint32_t i, bool arm)
{
    // A once-badge stops for the player after its award; the others stay armed.
    UnlockRule::setArmedBit(i, arm || !once);
}

int32_t BadgeUnlockRule::findTarget(uint32_t i, const UnlockCandidates& candidates) const
{
    int32_t found = kNoTarget;
    if (sharing) {
        found = candidates.count > 0 ? candidates.values[0] : kNoTarget;
    } else {
        const Player* player = system.getPlayer(i);
        // The player's own slot is excluded below so that a badge never names its owner as the
        // target; -1 stands for no valid slot.
        const int32_t own = player != nullptr && player->slotIndex < kPlayers ? int32_t(player->slotIndex) : -1;
        for (const UnlockMonitor* monitor : monitors)
            for (uint32_t k = 0, n = monitor->countEntries(i); k < n; ++k) {
                const int32_t value = monitor->entryValueAt(i, k);
                // The search does not stop at a match, so the last one wins: with own slot 2 and
                // entries 2, 5 and 7 the target is 7.
                if (value != UnlockMonitor::kAnyValue && value != own)
                    found = value;
            }
    }
    // Only 0 to 11 name a player. Negative values, which would include a negative wildcard, and
    // values above 12 all become kNoTarget.
    return found > kNoTarget || found < 0 ? kNoTarget : found;
}

UnlockRule::Verdict BadgeUnlockRule::evaluate(uint32_t i)
{
    UnlockCandidates candidates;
    if (!isSatisfied(i, &candidates))
        return eNotEarned;
    // With a required count of 3 the first two satisfactions return eNotEarned and the third
    // earns. Counts of 0 and 1 both earn at once.
    const bool earned = ++counter[i] >= requiredCount;
    // The target has to be found before consume, because findTarget reads the entries that consume
    // clears.
    if (earned && notify)
        target = findTarget(i, candidates);
    consume(i, candidates);
    return earned ? eEarned : eNotEarned;
}

// ---- Achievements.

UnlockRule::Verdict AchievementUnlockRule::evaluate(uint32_t i)
{
    UnlockCandidates candidates;
    if (!isSatisfied(i, &candidates))
        return eNotEarned;
    // A mask needs a real value to pick its bit, but without sharing isSatisfied leaves only the
    // wildcard. The values come from the first monitor that has entries, and must be read before
    // consume clears them.
    if (!sharing && allMask != 0 && candidates.values[0] == UnlockMonitor::kAnyValue)
        for (const UnlockMonitor* monitor : monitors) {
            const uint32_t n = monitor->countEntries(i);
            if (n == 0)
                continue;
            candidates.count = 0;
            for (uint32_t k = 0; k < n && k < UnlockCandidates::kMax; ++k)
                candidates.values[candidates.count++] = monitor->entryValueAt(i, k);
            break;
        }
    consume(i, candidates);
    Player* player = system.getPlayer(i);
    UnlockProfileStore& profiles = system.getProfileStore();
    // This runs before the stored progress is read, so the step below builds on whatever the
    // refresh leaves in the profile.
    if (player != nullptr && (requiredCount > 0 || allMask != 0))
        system.refreshDerivedProgress(*player, achievement);
    if (requiredCount > 0) {
        // A required count takes precedence over allMask. Without a player the count starts from 0
        // and is not stored, so it reaches 1 at most.
        const uint32_t progress = (player != nullptr ? profiles.achievementProgress(*player, achievement) : 0) + 1;
        if (player != nullptr)
            profiles.setAchievementProgress(*player, achievement, progress);
        counter[i] = progress;
        return progress >= requiredCount ? eEarned : eNotEarned;
    }
    if (allMask != 0) {
        const int32_t bit = candidates.count > 0 ? candidates.values[0] : UnlockMonitor::kAnyValue;
        uint32_t progress = player != nullptr ? profiles.achievementProgress(*player, achievement) : 0;
        // Each value sets one bit: progress 3 with value 2 becomes 3 | 4 = 7, which completes a
        // mask of 7. Masking with 31 keeps the shift legal.
        progress |= 1u << (uint32_t(bit) & 31u);
        if (player != nullptr)
            profiles.setAchievementProgress(*player, achievement, progress);
        counter[i] = progress;
        // Only the bits in allMask count; others may be set in the progress without effect.
        return (progress & allMask) == allMask ? eEarned : eNotEarned;
    }
    // With neither a count nor a mask the first satisfaction earns, and no progress is written.
    return eEarned;
}

} // namespace game
