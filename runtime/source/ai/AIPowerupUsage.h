// How eager each computer driver is to use the power-up it holds. A kart that receives a
// power-up while a computer drives it gets an entry whose level rises by a random step every
// interval; from the kind's threshold on the driver may use it, and after 5 s at or above the
// threshold it must. Owned by the AI manager, updated first in its frame. Update thread only.
#pragma once
#include "base/core/maths/QeRandom.h"

#include <cstdint>

namespace game {

class AIPowerupUsageValues;

// One kart slot as the race-mode and pit rules read it this frame.
struct AIUsageRuleInput {
    float cornersShare;  // "racemode_corners" at the driver's ability, 0-1
    float totalShare;    // "racemode_total" at the driver's ability, 0-1
    bool timedSection;   // the driver is inside an Own The Corners timed section
    bool pitLaneChosen;  // the driver has taken the pit lane and keeps to it
};

class AIPowerupUsage {
public:
    enum Category : uint32_t { kAttackAhead = 0, kAttackBehind = 1, kBoost = 2 };
    static constexpr uint32_t kCapacity = 24;   // two entries a kart at most: room for both
    static constexpr double kMustUseTime = 5.0; // s at or above the threshold
    static constexpr uint32_t kSeed = 0x12345678;
    static constexpr uint32_t kSecondSeed = 5318008;
    static constexpr float kChangedLevelShare = 0.33333334f;
    static constexpr int32_t kRaceModeTotalRacing = 6;
    static constexpr int32_t kRaceModeOwnTheCorners = 7;

    struct Entry {
        uint32_t driver;  // the kart slot 0-11
        int32_t target;   // the slot to aim at; -1 none
        uint32_t kind;    // PowerupKind
        float threshold;
        float level;
        double timeAbove; // s at or above the threshold
        double countdown; // s to the next step
        float scale;
        uint32_t category;
    };

    AIPowerupUsage();
    // The race's seed in place of the clock's. Each kart slot steps from a generator of its own,
    // seeded by the race's seed and the slot, so a kart's steps do not depend on the other karts.
    void seedRandom(uint32_t raceSeed);
    void setValues(const AIPowerupUsageValues* usageValues) { values = usageValues; }
    static uint32_t categoryOf(uint32_t kind);

    // Kart `driver` (driven by an active computer driver) now holds power-up `kind`: a new entry.
    void onPowerupReceived(uint32_t driver, uint32_t kind);
    // Its holder changed after a use: the entry goes when the holder is empty, else its level
    // falls to a third of min(level, threshold).
    void onPowerupChanged(uint32_t driver, bool holderEmpty);
    void update(double dt);
    void clear() { count = 0; }
    // After the pack manager, on each kart's first entry (`karts` holds 12 slots). Own The Corners
    // holds boosts back outside its timed sections and uses them at once inside; Total Racing
    // steps attacks on the kart ahead faster.
    void applyRaceModeRule(int32_t raceMode, const AIUsageRuleInput* karts);
    // A driver bound for the pit lane uses a boost it holds.
    void applyPitRule(const AIUsageRuleInput* karts);

    // Level at or above the threshold; a kart without an entry counts as ready.
    bool isReady(uint32_t driver) const;
    bool mustUse(uint32_t driver) const;
    int32_t findTarget(uint32_t driver) const; // -1: none
    float dump() const;

    Entry* find(uint32_t driver);
    const Entry* find(uint32_t driver) const;
    uint32_t size() const { return count; }
    const Entry& at(uint32_t i) const { return entries[i]; }

private:
    static constexpr uint32_t kKarts = 12;
    static void applyCornersRule(Entry& entry, const AIUsageRuleInput& kart);
    double interval() const;
    float levelOf(uint32_t kind, uint32_t which) const;

    const AIPowerupUsageValues* values = nullptr; // null: the fallbacks
    static constexpr uint32_t kKartSeedStep = 0x9E3779B9u;
    qevo::QeRandom randoms[kKarts]; // by kart slot
    Entry entries[kCapacity] = {};
    uint32_t count = 0;
};

} // namespace game
