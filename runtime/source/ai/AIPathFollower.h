// The part of a computer driver that reads its kart each frame and runs the steering steps:
// the kart's pose, motion, volume and landing pulse, then the avoidance steps that hand the
// steering solver points to keep away from (the obstacles of the next volumes, the other karts,
// the two track edges), resolved into a sideways offset the controller reads. Update thread only.
#pragma once
#include "ai/AIAvoidance.h"
#include "ai/AIController.h"
#include "ai/AIHints.h"

#include <cstdint>

namespace qevo {
class QeRandom;
}

namespace game {

class AIAvoidanceValues;
class AISteeringSolver;
class Kart;
class TrackSpace;

struct AIPathFollower {
    static constexpr float kLandingAirTime = 0.35f; // s in the air before a landing counts
    static constexpr float kLandingWindow = 0.2f;   // s
    static constexpr uint32_t kFieldSize = 12;
    static constexpr uint32_t kObstacleVolumes = 3; // the kart's volume and the next two

    // Pose, axes, world-to-kart, signed speed, velocity, drift angle, volume and the landing pulse.
    void readKartState(const Kart& kart, float dt);
    // The landing pulse from the kart's air time this frame.
    void detectLanding(float kartAirTime, float dt);
    void reset();

    // The solver's frame, the avoidance steps and resolve; nothing at dt <= 0, only the frame
    // without a volume.
    void step(float dt);
    bool avoidObstacles();
    // The moving track objects within range on the track ahead: a disc beside the kart's line,
    // widened by the mover's sideways drift until the kart would reach it and, when the mover
    // nearly closes one side of the road, stretched across that side.
    bool avoidMovers(float dt);
    bool avoidKarts();
    // A target slot is set: the kart step repels every kart in range.
    bool anyTargetSet() const;
    bool isSlotSet(uint32_t slot) const;
    bool avoidTrackEdges();
    // Balloons and oil slicks of the live weapons within range and on the track ahead; each
    // also joins the hazard list, whether the solver keeps its request or not.
    bool avoidTraps();
    // Boost pads and jumps ahead on this side of the next fork: a pull to each, and a second one
    // along its own forward axis so the kart lines up with it.
    bool attractBoostJumps();
    // The target slots' pulls: each pulls towards its slot's position when the slot is set and
    // strictly within the step's range, with a radius between the step's least and largest by
    // the ability; the pickup step's radius and whether it pulls at all follow the pickup's kind.
    bool attractPickup();
    bool attractTrophy();
    bool attractGate();
    bool attractHat();
    // Every slot at the zero vector (empty), the pickup kind kNoPickupKind.
    void clearTargets();
    // The slots cleared, then the searches from the hat slot down, each only while the slots
    // searched before it stayed empty (hat, gate, trophy, pickup): at most one slot is set.
    void refreshTargets();
    // The nearest wanted pickup listed in the kart's volume or the next five, ahead of the kart
    // and inside its volume's sides, gives the pickup slot and its kind. A driver needing fuel
    // wants fuel only; a team's pickup only in a team race and its own team's; nothing under a
    // "dontCollect" hint; with "AI.alwaysUse" only the first pickup ahead is weighed.
    void findPickupTarget();
    // The nearest trophy on the track listed in the same volumes, ahead and inside the sides.
    void findTrophyTarget();
    // Of the points gates listed in the same volumes, ahead and inside the sides, the one whose
    // distance less the gate ability × the points it would pay the kart is lowest.
    void findGateTarget();
    // The nearest hat lying on the track in the kart's volume or the next two.
    void findHatTarget();
    // Pickups the driver must not take, in the kart's volume and the next two on this side of a
    // fork: fuel in a Refuel race while it needs none, and other teams' pickups in a team race.
    bool avoidUnwantedPickups();
    bool attractSlot(uint32_t slot, uint32_t group, float ability, float radius);
    enum TargetSlot : uint32_t { kPickupSlot = 1, kTrophySlot = 2, kGateSlot = 3, kHatSlot = 4, kTargetSlots = 5 };
    // The pickup kinds the pickup step tells apart.
    enum PickupKind : uint32_t { kFuelPickup = 0, kPowerupPickup = 1, kPowerupPickupB = 2, kHoldPickup = 3,
                                 kNoPickupKind = 9 };
    static constexpr int32_t kRefuelRaceMode = 2;
    static constexpr int32_t kHoldStateBlocked = 2; // the power-up state in which kind 3 is left
    // The projectiles within 50 m join the hazard list.
    void collectWeaponHazards();
    // The hints of a volume the kart has just entered.
    void refreshHints();
    bool addHazard(int32_t kind, float distanceSq, const qevo::QeVector4& position);
    // The fuel level (a fraction of a tank) at which a Refuel driver starts wanting fuel: a draw
    // about `offset` within (1 - refuel ability) × `spread`, in [0, 1]; each clamped to [0, 1].
    static float computeRefuelNeed(float refuelAbility, float offset, float spread, qevo::QeRandom* random);
    // Needs fuel exactly in a Refuel race with the tank at or below the threshold.
    void updateNeedsFuel(bool refuelRace, float fuelLevel);

    static constexpr uint32_t kHazardCapacity = 16;
    static constexpr uint32_t kTrapVolumes = 5;       // volumes ahead a trap may lie in
    static constexpr uint32_t kBoostJumpVolumes = 5;  // volumes the boost-jump walk looks at
    static constexpr float kWeaponHazardRangeSq = 2500.0f; // m²
    static constexpr uint32_t kMoverVolumes = 5;      // volumes ahead a mover may lie in
    static constexpr uint32_t kTargetVolumes = 6;     // the kart's volume and the next five
    static constexpr uint32_t kHatVolumesAhead = 2;   // volumes past the kart's a hat may lie in
    static constexpr uint32_t kUnwantedPickupVolumes = 3;
    static constexpr float kMoverStretch = 100.0f;    // m a nearly closed side is stretched by
    static constexpr float kLeastMoverStep = 1.0f / 60.0f; // s
    static constexpr float kTargetKartRadiusScale = 1.5f;  // a kart's radius while heading for a target

    AIKartView view = {};
    float airTime = 0.0f;
    float landingTimer = 0.0f;
    bool landed = false;
    float countdown = 0.0f;   // s; the balloon recovery, lowered each frame
    bool obstacleHit = false; // this frame's obstacle step asked to steer away
    // Set by the driver: its solver, the avoidance values, the twelve kart slots (null: none)
    // and its own slot, which the kart step skips.
    AISteeringSolver* solver = nullptr;
    const AIAvoidanceValues* avoidance = nullptr;
    const AIFieldKart* field = nullptr;
    uint32_t selfIndex = 0;
    // The live weapons of the frame (null: none), the race's Time Trial flag and the
    // "pickup_collection" ability at the driver's skill.
    const AIMoverView* movers = nullptr; // null: no mover list
    uint32_t moverCount = 0;
    const AIWeaponView* weapons = nullptr;
    uint32_t weaponCount = 0;
    bool timeTrial = false;
    float pickupCollection = 0.0f;
    // Emptied at the end of every driver frame.
    AIHazardEntry hazards[kHazardCapacity] = {};
    uint32_t hazardCount = 0;
    AIHintSet hints;
    const TrackVolume* hintVolume = nullptr;
    float refuelThreshold = 0.0f; // drawn per race in a Refuel race
    // The targets the searches picked (slot 0 unused) and the pickup slot's kind.
    qevo::QeVector4 targets[kTargetSlots] = {};
    uint32_t pickupKind = kNoPickupKind;
    // What the slot steps read of the race and the kart: the race mode, the kart's power-up
    // holder and state, and the trophy and gate abilities at the driver's skill.
    int32_t raceMode = 0;
    bool hasPowerupHolder = false;
    bool holdsPowerup = false;
    int32_t powerupState = 0;
    float trophyAbility = 0.0f;
    float gateAbility = 0.0f;
    // The kart (the gates' points for it) and the track space whose hat list the hat search reads;
    // null: none.
    const Kart* kart = nullptr;
    const TrackSpace* space = nullptr;
    bool needsFuel = false;
    // The path is held to the lap it was taken on; the kart's next lap count clears it.
    bool lapBoundPath = false;
    bool alwaysUse = false;  // "AI.alwaysUse"
    bool teamRace = false;
    int32_t team = -1;       // the kart's team; -1 none known
};

} // namespace game
