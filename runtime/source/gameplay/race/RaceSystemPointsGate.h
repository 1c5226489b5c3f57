// The Gates rules: driving through a points gate scores; gates of one colour passed within the
// chain time raise the kart's multiplier level up to 5, a gate with a star pays extra and adds
// levels. The system keeps each kart's chain; each gate is a `PointsGate` component. A pass is
// judged by the host (or an offline game) and applied at once. Update thread only.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"
#include "gameplay/race/RaceModeSystem.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

class Kart;
class RaceSystemPointsGate;
struct GameValue;

class PointsGate : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PointsGate", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    enum State : int32_t { kActive = 2, kTaken = 3 };
    static constexpr uint32_t kColours = 3;

    // The points this gate would pay `kart` now (the HUD's preview): the award's own sum.
    int32_t previewPoints(const Kart& kart) const;
    // A taken gate counts towards "gates.gate_activation_time" and is active again once it has
    // passed (never when that time is 0 or less).
    void update(float dt);

    RaceSystemPointsGate* system = nullptr; // the registering system; not owned
    uint32_t colourIndex = 0; // 0-2
    uint8_t hasStar = 0;
    int32_t state = kActive;
    float reactivationTimer = 0.0f;
    float distance = 0.0f; // along the main track
};

class RaceSystemPointsGate : public RaceModeSystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PointsGates", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "MODE_SPECIFIC", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    // The pools (14, recorded, when one is missing).
    qevo::QEerrno initialise() override;

    static constexpr uint32_t kMaxLevel = 5;
    static constexpr uint32_t kRecentGates = 3;
    // HUD cues of a local human's pass.
    static constexpr uint32_t kCuePass = 214;
    static constexpr uint32_t kCueLevelBase = 213; // + the level
    static constexpr uint32_t kCueNewChain = 219;
    static constexpr uint32_t kCueStar = 220;

    struct KartRecord {
        uint32_t multiplier = 1;
        float multiplierExpiry = 0.0f;
        uint8_t chainActive = 0;
        float gateCooldown = 0.0f;
        const PointsGate* lastGates[kRecentGates] = {}; // most recent first
    };
    // The level a pass through `gate` reaches, whether it starts a new chain, and the chain's
    // seconds left.
    struct NextLevel {
        uint32_t level;
        bool newChain;
        float timeLeft;
    };

    // The "gates." values (the shared tuning handles among them) and the last kart's distance.
    void onGameValuesChanged() override;
    // Cooldowns run down; a chain whose time is over lapses (host or offline).
    qevo::QEerrno update(float dt) override;
    void activate() override { resetKarts(); }
    void deactivate() override { resetKarts(); }
    void resetKarts();

    // The kart-touch action (host or offline): the checks, the level and points, the award and
    // the pass applied.
    void onKartThroughGate(PointsGate& gate, Kart& kart);
    bool hasPassedRecently(uint32_t kartIndex, const PointsGate& gate) const;
    NextLevel nextMultiplier(uint32_t kartIndex, const PointsGate& gate) const;
    void continueChain(uint32_t kartIndex, const PointsGate& gate, uint32_t level);
    // A new chain at `gate`, or a lapsed chain without one; "GATEMULTIPLIERLOST" either way.
    void restartChain(uint32_t kartIndex, const PointsGate* gate);
    // The points of a pass at `level` through a gate with or without a star, and the level it
    // leaves (a star adds levels, at most 5).
    int32_t passPoints(uint32_t level, bool star, uint32_t* levelAfter) const;
    float getChainTime() const;
    void setKartClass(int32_t kartClass) { kartClassOverride = kartClass; } // tests; -1 the race's
    const KartRecord* getRecord(uint32_t kartIndex) const { return kartIndex < kKarts ? &karts[kartIndex] : nullptr; }

private:
    bool lastKartMayScore(const Player& player) const;
    void applyPass(PointsGate& gate, uint32_t kartIndex, uint32_t level, int32_t base, int32_t total, bool star,
                   bool newChain, float timeLeft);

    qevo::QeIAllocPool* taken[2] = {};
    KartRecord karts[kKarts];
    int32_t kartClassOverride = -1;
    GameValue* pointAllocation = nullptr;
    GameValue* chainTimes[3] = {};
    GameValue* minimumTimeBetweenGates = nullptr;
    GameValue* pointsForStar = nullptr;
    GameValue* starsUseMultiplier = nullptr;
    GameValue* starLevelIncrease = nullptr;
    GameValue* activationTime = nullptr;
    GameValue* lastPlaceDistance = nullptr;
    friend class PointsGate;
};

} // namespace game
