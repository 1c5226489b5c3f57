// A badge or achievement rule: up to three monitors, satisfied for a player while each counts an
// entry for it (with sharing: while they all share a value, such as the same opponent). Badge
// counters live for one race; achievement progress is the profile's and survives races.
// Rules are built by the unlock system's loader and live until it shuts down. Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

class Player;
class UnlockMonitor;
class UnlockSystem;

// Makes a monitor of one kind from the pool; null when the memory is missing.
typedef UnlockMonitor* (*UnlockMonitorCreator)(qevo::QeIAllocPool& pool, UnlockSystem& system);

// The race modes (RaceMode) a `_racemode_condition` value arms a rule in, a bit per mode.
uint32_t unlockRaceModeMask(int32_t condition);

// The satisfying values of one evaluation: kAnyValue alone, or the values every monitor shares.
struct UnlockCandidates {
    static constexpr uint32_t kMax = 96;
    int32_t values[kMax];
    uint32_t count;
};

class UnlockRule {
public:
    static constexpr uint32_t kPlayers = 12;
    static constexpr uint32_t kMaxMonitors = 3;
    enum Verdict : int32_t { eEarned = 0, eNotEarned = 1 };

    UnlockRule(qevo::QeIAllocPool& pool, UnlockSystem& system);
    virtual ~UnlockRule(); // destroys its monitors into the pool

    // Creates a monitor, configures it and sets its window and minimum hold from the record's
    // timers (s; a negative timer never expires). 12 when the monitor cannot be made (nothing added).
    qevo::QEerrno addMonitor(UnlockMonitorCreator creator, const char* const texts[3], float timer, float minTimer);
    void update(float dt);
    void armForRace(int32_t raceMode);
    // eEarned or eNotEarned for list index i; consumes the monitors' entries when satisfied.
    virtual Verdict evaluate(uint32_t i) = 0;
    virtual void setPlayerState(uint32_t i, bool arm, bool forceClear, bool resetCounter, const int32_t* values,
                                uint32_t valueCount);
    void disarm() { armed = 0; }
    void disarmPlayer(uint32_t i) { armed &= ~(1u << i); }
    bool isArmed(uint32_t i) const { return i < kPlayers && (armed >> i & 1u) != 0; }
    void clearAllEntries();
    void activateMonitors();
    void raceFinishedHook();
    void raceRestartHook();
    void raceQuitHook();

    uint32_t monitorCount() const { return monitors.size(); }
    UnlockMonitor* getMonitor(uint32_t i) const { return i < monitors.size() ? monitors[i] : nullptr; }

    uint32_t requiredCount = 0; // 0 and 1: the first satisfaction earns
    bool sharing = false;
    uint32_t raceModeMask = 0;
    bool allowedAfterFinish = false;
    uint32_t counter[kPlayers] = {};

protected:
    // Whether every monitor counts an entry for i; fills the surviving candidates.
    bool isSatisfied(uint32_t i, UnlockCandidates* candidates) const;
    // Gives the consumed values to setPlayerState (the candidates with sharing, none otherwise).
    void consume(uint32_t i, const UnlockCandidates& candidates);
    virtual void setArmedBit(uint32_t i, bool arm);

    qevo::QeIAllocPool& pool;
    UnlockSystem& system;
    qevo::QeArray<UnlockMonitor*> monitors;
    uint32_t armed = 0; // bit per list index
};

class BadgeUnlockRule final : public UnlockRule {
public:
    static constexpr int32_t kNoTarget = 12;
    using UnlockRule::UnlockRule;
    Verdict evaluate(uint32_t i) override;

    int32_t badge = -1;
    bool once = false;
    bool notify = false;
    int32_t target = kNoTarget;

protected:
    void setArmedBit(uint32_t i, bool arm) override;

private:
    int32_t findTarget(uint32_t i, const UnlockCandidates& candidates) const;
};

class AchievementUnlockRule final : public UnlockRule {
public:
    using UnlockRule::UnlockRule;
    Verdict evaluate(uint32_t i) override;

    int32_t achievement = -1;
    uint32_t allMask = 0;
};

} // namespace game
