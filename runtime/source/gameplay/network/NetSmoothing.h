// The smoothing records through which received states of karts, weapons and track objects are
// blended, in their set-up form: each record's kind, its state history (entries from the
// network-game pool) and the per-kind tuning under "network.smoothing.", read once per process
// by the first record that resets. The records keep states; they do not blend them.
// Update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace network {

// Interpolating kinds 0 to 5 and physics kinds 0 to 4, in the order of their game-value names.
enum NetInterpolatedKind : uint32_t { kSmoothKart, kSmoothTyre, kSmoothOilSplat, kSmoothSafetyCar, kSmoothTrophy, kSmoothBalloon };
enum NetPhysicsKind : uint32_t { kSmoothKartPhysics, kSmoothTyrePhysics, kSmoothSafetyCarPhysics, kSmoothBottle, kSmoothCork };
constexpr uint32_t kNetInterpolatedKinds = 6;
constexpr uint32_t kNetPhysicsKinds = 5;

// One kind's tuning; an absent value keeps its default.
struct NetSmoothingValues {
    float maxRecordedState = 1.0f;          // seconds of history
    float positionInterpolationFactor = 1.0f;
    float orientationInterpolationFactor = 1.0f;
    float maxBlendDist = 100.0f;
    float maxVelImpulse = 1000.0f;
    float velocityTimeToActOver = 0.2f;     // at least 0.0001
    float angularVelocityTimeToActOver = 0.2f;
    float maxPosDistanceTolerance = 100.0f;
    float maxAngleTolerance = 90.0f;        // degrees
    float velocityTween = 0.8f;
    float angularVelocityTween = 0.8f;
};

// The tables, read on first use; a kind out of range answers the defaults.
const NetSmoothingValues& netInterpolatedValues(uint32_t kind);
const NetSmoothingValues& netPhysicsValues(uint32_t kind);
float netMaxPredictionTime(); // "network.smoothing.max_prediction_time", 5.0 when absent
// Tests and tuning reloads: the next use reads the tables again.
void netForgetSmoothingValues();
// How many times a table has been read since start-up (both tables count).
uint32_t netSmoothingValueReads();

struct NetStateEntry {
    float time;
    float position[3];
    float orientation[4];
    float linearVelocity[3];
    float angularVelocity[3];
    uint8_t teleport;
    uint32_t value;
    uint32_t slot;
};

// Time-ordered states; the entry storage is taken from the pool at the first add and returned
// by clear.
class NetStateHistory {
public:
    NetStateHistory(qevo::QeIAllocPool* pool, uint32_t capacity) : pool(pool), capacity(capacity) {}
    ~NetStateHistory() { clear(); }
    NetStateHistory(const NetStateHistory&) = delete;
    NetStateHistory& operator=(const NetStateHistory&) = delete;

    // Inserted in time order; the oldest entry goes when the history is full. 14 without a
    // pool, 12 when the pool is exhausted.
    qevo::QEerrno add(const NetStateEntry& entry);
    void clear();
    uint32_t size() const { return count; }
    uint32_t getCapacity() const { return capacity; }
    const NetStateEntry* at(uint32_t i) const { return i < count ? &entries[i] : nullptr; }

private:
    qevo::QeIAllocPool* pool; // not owned
    uint32_t capacity;
    NetStateEntry* entries = nullptr;
    uint32_t count = 0;
};

// The interpolating smoother of displayed objects: 11 states, mode 2 (settled).
class NetInterpolatedSmoothing {
public:
    static constexpr uint32_t kHistoryEntries = 11;
    NetInterpolatedSmoothing(uint32_t kind, bool flag, qevo::QeIAllocPool* pool);
    // Makes sure the interpolating kinds' values are read, then empties the history.
    void reset();

    uint32_t kind;
    bool flag;
    uint32_t mode = 2; // 0 snapped, 1 blending, 2 settled
    NetStateHistory history;
};

// The physics smoother of objects whose local body keeps simulating: 33 states.
class NetSmoothing {
public:
    static constexpr uint32_t kHistoryEntries = 33;
    NetSmoothing(uint32_t kind, bool flag, qevo::QeIAllocPool* pool); // then reset
    // Makes sure the physics kinds' values are read, then empties the history and goes back to
    // the defaults: inactive, within tolerance.
    void reset();

    uint32_t kind;
    bool flag;
    bool active = false;
    uint32_t correctionState = 1; // 1 within tolerance, 0 teleport
    NetStateHistory history;
};

} // namespace network
