// The chase logic: follows the kart of a local player from behind and above. Each frame it reads
// the followed kart, runs its rigs (slow driving at full weight, fast driving blended over it by
// the smoothed speed, looking behind replacing both) into its pose and field of view, and pulls
// the camera towards the kart when scenery blocks the line of sight. Tuning: "camera.chase3".
// Update thread; allocates nothing while updating, and casts at most two rays a frame.
#pragma once
#include "gameplay/cameras/CameraLogicBase.h"
#include "gameplay/cameras/ChaseRig.h"

#include <cstdint>

namespace game {

struct GameValue;

// How fast the boom follows obstructions, forwards (0) and looking behind (1): per second; the
// pull-in is scaled by the speed graph at the kart's speed ratio (1 without a graph).
struct ChaseDamping {
    float lengthIncrease[2] = {0.0f, 0.0f};
    float lengthDecrease[2] = {0.0f, 0.0f};
    const GameValue* speedEffect[2] = {nullptr, nullptr}; // graphs; not owned
};

class CameraLogicChase3 : public CameraLogicBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CameraLogicChas" (the first 15 of 17), parent "CamLogicBase"
    static constexpr uint32_t kProbes = 5;
    static constexpr int32_t kDefaultCollisionMask = 8;
    enum ParamSet : uint32_t { eDefaultSlow = 0, eDefaultFast = 1, eLookBehind = 2, eParamSetCount = 3 };

    const qevo::QeObjectTypeInfo* getType() const override;
    // Reads the parameter sets and dampings from the game values and resets the logic; the next
    // update places the camera without smoothing.
    void loadValues();
    // Starts the rigs on the sets as they are (after loadValues, or sets a test filled in) and
    // resets the obstruction state; the next update snaps.
    void reset();
    // Always true: the chase logic never leaves its slot.
    bool update(float dt) override;
    // The next update places the camera at once, without smoothing or rays.
    void onTargetReset() override { snap = true; }

    ChaseParams params[eParamSetCount];
    ChaseDamping damping;
    int32_t collisionMask = kDefaultCollisionMask; // the ray casts' filter

    float getSpeedWeight() const { return speedWeight; }
    float getDistanceFraction() const { return distanceFraction; }
    float getProbeFraction(uint32_t probe) const { return probe < kProbes ? probeFraction[probe] : 1.0f; }

private:
    void runRigs(float dt, const qevo::QeMatrix4& kartPose, bool lookingBehind);
    void avoidObstruction(const qevo::QeMatrix4& kartPose, float dt, float speed, bool enabled, bool lookingBehind);
    void castProbe(uint32_t probe, const qevo::QeVector4& origin, const qevo::QeVector4& end);
    void resetProbes();

    ChaseRig slow, fast, lookBehind;
    float probeFraction[kProbes] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}; // last cast of each (1 clear)
    uint32_t nextProbe = 0;        // cast this frame, in rotation
    uint32_t limitingProbe = 0;    // the probe that last limited the boom
    bool recheckLimitingProbe = false;
    float distanceFraction = 1.0f; // smoothed part of the boom kept
    float speedWeight = 0.0f;      // smoothed weight of the fast rig
    bool snap = true;
};

} // namespace game
