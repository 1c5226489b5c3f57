// Keeps the computer drivers near the human player each one focuses on, with power-ups rather
// than speed: a driver too far ahead of its player is attacked by another computer driver, one
// too far behind attacks the kart directly ahead or boosts. A use is forced by raising the
// driver's usage level to its threshold and naming the target. Owned by the AI manager and run
// once a frame while the race runs. Update thread only.
#pragma once
#include "base/core/maths/QeRandom.h"

#include <cstdint>

namespace game {

class AIPackManagerValues;
class AIPowerupUsage;

// One kart slot as the pack manager reads it this frame.
struct AIPackKartInput {
    float raceDistance;  // m along the race; 0 without a tracker
    bool finished;       // the kart's race is over
    bool inPit;          // the kart's pit flag
    bool driverActive;   // a computer driver of this machine drives it
    int32_t focusPlayer; // the player slot the driver focuses on; -1 none
    bool localProfile;   // the slot's player is a local profile player
    int32_t team;        // the slot's player's team; 0 none
    float lobtChance;    // the driver's "pickup_lobt" curve at its ability: chance of declining an attack
};

struct AIPackKartState {
    uint32_t index;
    uint32_t hits;         // weapon hits since the hit window restarted
    float raceDistance;
    float focusGap;        // focus player's distance - this kart's
    float focusDistance;   // the focus player's distance
    bool hasUsage;         // the kart holds a usage entry
    double useCooldown;    // s; set when a push made this kart use its power-up
    double targetCooldown; // s; set when an attack on this kart was declined
    double protection;     // s; set from the pit timer while the kart is in a pit
};

class AIPackManager {
public:
    static constexpr uint32_t kKarts = 12;
    static constexpr uint32_t kSeed = 0x12345678;
    static constexpr uint32_t kSecondSeed = 5318008;
    static constexpr double kUseCooldown = 20.0;    // s after a forced use
    static constexpr double kTargetCooldown = 5.0;  // s after a declined attack
    static constexpr float kLastQuarter = 0.75f;    // no human is pushed at from here on
    static constexpr uint32_t kNone = 0xffffffffu;

    AIPackManager();
    void seedRandom(uint32_t raceSeed);
    void setValues(const AIPackManagerValues* packValues) { values = packValues; }

    // Race start: every record zeroed, the hit window restarted, the race's lap count n and team
    // setting taken.
    void reset(uint32_t laps, bool teamRace);
    // The length L of the race track's main spline; 0 without a track.
    void setTrackLength(float trackLength) { length = trackLength; }
    // The hit window: when it runs out every kart's hit count is cleared and it restarts.
    void updateHitWindow(double dt);
    // The table and both orderings from this frame's inputs.
    void update(const AIPackKartInput* inputs, AIPowerupUsage& usage, double dt);
    // Each kart, largest gap first: held back when far ahead of its player, pushed when far behind.
    void applyBanding(const AIPackKartInput* inputs, AIPowerupUsage& usage);
    void holdBack(uint32_t kart, const AIPackKartInput* inputs, AIPowerupUsage& usage);
    void pushForward(uint32_t kart, const AIPackKartInput* inputs, AIPowerupUsage& usage);
    bool mayAttackComputer(uint32_t target, uint32_t attacker, const AIPackKartInput* inputs);
    bool mayAttackHuman(uint32_t target, uint32_t attacker, const AIPackKartInput* inputs) const;
    void onKartHit(uint32_t kart);

    // The per-player banding pass, run while `perPlayerBanding` is on (off at every race start;
    // nothing turns it on but a test): every factor cleared, then each driver of a local profile
    // player that at least two active drivers focus on gets bandFactorOf its distance against
    // that player's. `factors` holds kKarts entries.
    bool perPlayerBanding = false;
    void applyPerPlayerBanding(const AIPackKartInput* inputs, float* factors) const;
    // Below 0 the driver is to ease off (held back), above 0 to catch up: d = driver's race
    // distance - (the player's + kBandLead), clamped to +-kBandReach; nothing within kBandDeadZone.
    static constexpr float kBandLead = 200.0f;
    static constexpr float kBandReach = 400.0f;
    static constexpr float kBandDeadZone = 30.0f;
    static float bandFactorOf(float driverDistance, float playerDistance);

    // (d - L) / (L n) clamped to [0, 1]; 0 without a length or laps, or before the first lap ends.
    float raceProgressOfDistance(float distance) const;
    uint32_t positionOf(uint32_t kart) const; // 0 (the leader) also for a kart not ordered
    const AIPackKartState& stateOf(uint32_t kart) const { return table[kart]; }
    uint32_t gapOrderAt(uint32_t i) const { return gapOrder[i]; }
    uint32_t raceOrderAt(uint32_t i) const { return raceOrder[i]; }

private:
    float value(uint32_t which) const;
    float bandModifier(float progress) const;
    // The forced use: level to threshold, target named, cooldown started.
    void forceUse(uint32_t user, int32_t target, AIPowerupUsage& usage);
    bool sameTeam(uint32_t a, uint32_t b, const AIPackKartInput* inputs) const;
    void sortOrders();

    const AIPackManagerValues* values = nullptr; // null: every value 0, the band modifiers 1
    qevo::QeRandom random;
    AIPackKartState table[kKarts] = {};
    uint32_t gapOrder[kKarts] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    uint32_t raceOrder[kKarts] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    double hitWindow = 0.0;
    float length = 0.0f;
    uint32_t lapCount = 0;
    bool teams = false;
};

} // namespace game
