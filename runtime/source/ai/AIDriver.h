// A computer driver's seat: one per kart slot, whether or not a computer drives that kart. An
// active driver with a kart runs its frame: the path follower reads the kart, perception fixes
// the skill and base speed, the decisions pick the route (the racing line) and the controller
// writes the control record. Without the AI world (a race driven by the line driver) the frame
// is the line driver's. An inactive driver, or one without a kart, hands its kart the cleared
// record. Update thread only.
#pragma once
#include "ai/AIController.h"
#include "ai/AIDecisions.h"
#include "ai/AIPathFollower.h"
#include "ai/AIRacingLineState.h"
#include "ai/AISteeringSolver.h"
#include "base/core/maths/QeRandom.h"

#include <cstdint>

namespace game {

class AIPowerupUsage;
class AIWorldSystem;
class Kart;

// The controls a driver hands its kart in place of a pad.
struct AIKartControls {
    float throttle; // 0 to 1
    float brake;    // 0 to 1
    float steer;    // -1 to 1, positive right
    bool use;
    bool drop;
    bool fireForward;
    bool fireBackward;
    bool spare; // cleared with the record

    // Floats 0, use, drop and fireBackward false, fireForward true.
    void clear();
};

class AIDriver {
public:
    static constexpr uint32_t kDriverCount = 12;
    static constexpr uint32_t kSeed = 0x12345678;
    static constexpr uint32_t kSecondSeedFactor = 5318008;
    static constexpr uint32_t kRaceSeedFactor = 1003;
    static constexpr float kBaseSpeedFloor = 25.0f; // m/s the base speed starts from at ability 0

    // The first generator seeded kSeed, the second kSeed then index × kSecondSeedFactor.
    explicit AIDriver(uint32_t kartIndex);
    // The race's seed: where a step would reseed a fresh generator from the clock, it takes the
    // next of these seeds instead, so a race depends only on its seed.
    void seedRandom(uint32_t raceSeed);
    uint32_t nextClockSeed() { return clockSeeds.next(); }
    // A generator seeded kSeed, then reseeded with nextClockSeed.
    void freshRandom(qevo::QeRandom* out);
    // At race initialise: the second generator reseeded with index × kRaceSeedFactor.
    void reseedForRace();

    // Start and stop following from the kart's present place; the race's figures stay.
    void activate();
    void deactivate();
    // The race's figures for "-stats" back to none, at the race's start.
    void clearRaceFigures();
    // The frame's controls (see the file's note). The kart is moved only by a respawn.
    void update(Kart* kart, float frameTime);
    // After the kart is put back on its route: the follower read again, the controller's
    // targets, the decisions and the progress timers start over.
    void resetAfterRespawn(const Kart& kart);
    // The kart put back on the followed line 80 m ahead, 2 m up, and followed from there;
    // false when the driver follows no line.
    bool resetToTrack(Kart& kart);
    // The skill of this frame (the ability; 0 while recovering from a balloon; 100 in a Time
    // Trial) and the base speed the decisions cap the speed at.
    void perceive();

    uint32_t index;
    bool active = false;
    float abilities[2] = {0.0f, 0.0f}; // percent, 0 to 100
    AIKartControls controls;
    bool timedSection = false;
    const AIWorldSystem* world = nullptr; // the values and splines; null: the line driver's frame
    int32_t kartClass = 0;                // 0 50cc, 1 100cc, 2 150cc
    float skill = 0.0f;                   // percent, this frame
    float baseSpeed = 0.0f;               // m/s
    // The Punch Drunk modifier: the driver is its target, and the factor on its base speed.
    uint8_t punchDrunk = 0;
    float speedMultiplier = 1.0f;
    float paceShare = 1.0f; // of the base speed it holds: below 1 only for a slowed stand-in player, who fires nothing
    int32_t routeMode = kRouteIdle;
    AIPathFollower follower;
    AISteeringSolver solver;
    AIController controller;
    AIDecisions decisions;
    AIRacingLineState racingLine;
    uint32_t raceMode = 0; // the race's, read from the kart each frame (8 Time Trial)
    const AIFieldKart* field = nullptr; // the manager's twelve slots this frame; null: none
    // The manager's: the live weapons of the frame, the usage entries, "AI.alwaysUse", the
    // widest cone a Bounce is released in (rad).
    const AIWeaponView* weapons = nullptr;
    const AIMoverView* movers = nullptr; // the mover manager's movers this frame; null: none
    uint32_t moverCount = 0;
    uint32_t weaponCount = 0;
    const AIPowerupUsage* usage = nullptr;
    bool alwaysUse = false;
    bool teamRace = false; // the race's team setting is on
    // The debug option "AI.testWet": the driver's kart gets wet by the wet weather's rule
    // whether or not anybody used one.
    bool testWet = false;
    // The driver's route tests ("AI.testMainSpline", "AI.testshortcuts", "AI.testpitlanes").
    bool testMainSpline = false, testShortcut = false, testPitLane = false;
    // The wet weather's rule for each kart, applied to the driver's own: dry under cover, wet
    // elsewhere unless sheltered by the team of a wet weather's user.
    static void refreshWetFlag(Kart& kart);
    float bounceAngle = 0.0f;
    float bandFactor = 0.0f;
    int32_t focusPlayer = -1; // the player slot the pack manager keeps this driver near; -1 none
    bool decisionsPending = true;       // the decisions start over at the next frame
    // The race's figures for "-stats": the longest stretch without progress (s), the largest
    // distance from the followed line (m), the shortcuts and pit lanes the kart entered.
    float longestStall = 0.0f;
    float farthestFromLine = 0.0f;
    uint32_t shortcutsTaken = 0;
    uint32_t pitLanesTaken = 0;
    // Respawn sequences the kart's track progress started on its own (the kart left the road),
    // not those the driver's mode 6 asked for.
    uint32_t setBacks = 0;
    // Seconds with each target slot set (hat, gate, trophy, pickup searches).
    float targetTime[AIPathFollower::kTargetSlots] = {};
    bool wasRespawning = false;
    bool ownRespawn = false;
    qevo::QeRandom random;       // the decisions' draws
    qevo::QeRandom secondRandom; // the controller's landing draws
    qevo::QeRandom clockSeeds;   // from the race's seed

private:
    void drive(Kart& kart, float frameTime);
    void decide(const Kart& kart, float frameTime);
    void readPowerups(const Kart& kart, AIPowerupInputs* out);
    void placeKart(Kart& kart);
    void countSetBack(const Kart& kart);
    void takeStart(Kart& kart);
};

} // namespace game
