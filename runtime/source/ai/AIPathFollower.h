// The part of a computer driver that reads its kart each frame and runs the steering steps:
// the kart's pose, motion, volume and landing pulse, then the avoidance steps that hand the
// steering solver points to keep away from (the obstacles of the next volumes, the other karts,
// the two track edges), resolved into a sideways offset the controller reads. Update thread only.
#pragma once
#include "ai/AIAvoidance.h"
#include "ai/AIController.h"

#include <cstdint>

namespace game {

class AIAvoidanceValues;
class AISteeringSolver;
class Kart;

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
    bool avoidKarts();
    bool avoidTrackEdges();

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
};

} // namespace game
