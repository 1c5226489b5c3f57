// Which power-up a kart gets from a pickup: a weight per kind for each lap phase (first, middle,
// final) and race position (1 to 12), drawn in proportion, skipping kinds at their live limit,
// the kind the kart was last given and (by losing their share) kinds cooling down; "overpowered"
// kinds weigh nothing before a set race time. When nothing weighs, every kind the race enables
// gets an equal share. Some singles then become triples, or triples singles, by the kart's team
// modifiers and the player's triples-only flag. The generator is seeded from the race seed so a
// race repeats. Update thread only.
#pragma once
#include "base/core/maths/QeRandom.h"

#include <cstdint>

namespace game {

class Kart;
class PowerupFactory;
class PowerupSystem;
class PowerupType;

class PowerupWeightingManager {
public:
    static constexpr uint32_t kPhases = 3;
    static constexpr uint32_t kPositions = 12;
    static constexpr uint32_t kWeightsPerKind = kPhases * kPositions;
    static constexpr float kFallbackWeight = 0.1f;
    static constexpr int kTriplesOnlyFlag = 9; // handling-modifier flag
    // Team-modifier bits the upgrades read.
    static constexpr uint32_t kTripleBubbleBit = 0x2;
    static constexpr uint32_t kTripleBubbleTrapBit = 0x4;
    static constexpr uint32_t kInfiniteKersBit = 0x20;
    static constexpr uint32_t kPiercingRedBubbleBit = 0x800;

    // The lap-phase names, "first_lap", "middle_laps", "final_lap".
    static const char* phaseName(uint32_t phase);

    explicit PowerupWeightingManager(PowerupSystem& system);
    ~PowerupWeightingManager();

    // Reads the weighting record `tableName` for the kinds `enabled` marks (one byte per kind;
    // null enables none), the overpowered flags and timer, and sets every factory's live limit
    // from "powerup_limits.limits.<kind>". False when the enabled kinds weigh nothing in total
    // (the race's pickups then give no power-ups).
    bool loadWeighting(const char* tableName, const uint8_t* enabled);
    // The forcing switches, then the draw; the object made for the chosen kind, or null.
    PowerupType* selectForKart(Kart& kart, uint32_t lap, uint32_t position, uint32_t excludedKind);
    // The draw proper with its triple upgrades; kPowerupNone (18) when nothing is drawn.
    uint32_t choosePowerup(const Kart* kart, uint32_t phase, uint32_t position, uint32_t excludedKind);
    // The walk of the draw: the first kind, not cooling down and of weight above 0, at which the
    // running sum of weights reaches r; kPowerupNone when none does.
    static uint32_t pickByWeight(const float* weights, const uint8_t* cooling, float r);
    // The upgrade step alone: `kind` as the kart's bits and triples-only flag turn it.
    static uint32_t applyTripleUpgrades(uint32_t kind, uint32_t teamBits, bool triplesOnly);

    // 7 for 0, 8 for 1, 10 for 4, 9 for 5; any other kind is its own.
    static uint32_t getTripleEquivalent(uint32_t kind);
    // 0 for 7, 1 for 8, 5 for 9, 4 for 10; any other kind is its own.
    static uint32_t getBaseEquivilent(uint32_t kind);

    // The draw's generator; the race seeds it from the race seed, so draws repeat for one seed.
    qevo::QeRandom& getRandom() { return random; }
    // The race's enabled kinds, which the fallback draw shares out.
    void setEnabledKinds(const uint8_t* enabled);
    bool isKindEnabled(uint32_t kind) const;

    float getWeight(uint32_t kind, uint32_t phase, uint32_t position) const;
    void setWeight(uint32_t kind, uint32_t phase, uint32_t position, float weight);
    bool isOverpowered(uint32_t kind) const;
    void setOverpowered(uint32_t kind, bool on);
    float getOverpoweredTimer() const { return overpoweredTimer; }
    void setOverpoweredTimer(float seconds) { overpoweredTimer = seconds; }
    bool isCoolingDown(uint32_t kind) const;
    void setCoolingDown(uint32_t kind, bool on);

    // The console's forcing: "toggleforcepowerups" and "setforcepoweruptype".
    bool isDebugForceOn() const { return debugForce != 0; }
    void setDebugForce(bool on) { debugForce = on ? 1 : 0; }
    uint32_t getDebugForceKind() const { return debugForceKind; }
    void setDebugForceKind(uint32_t kind) { debugForceKind = kind; }

private:
    struct KindRecord {
        float weights[kWeightsPerKind];
        uint8_t overpowered;
    };

    uint32_t firstForcedKindWithRoom(const char* name) const;

    PowerupSystem& system;
    KindRecord kinds[18] = {};
    uint8_t coolingDown[18] = {};
    uint8_t enabledKinds[18] = {};
    qevo::QeRandom random;
    float overpoweredTimer = 0.0f;
    uint8_t debugForce = 0;
    uint32_t debugForceKind = 5; // Kers
};

} // namespace game
