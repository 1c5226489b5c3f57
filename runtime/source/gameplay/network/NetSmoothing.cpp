// Smoothing tables, histories and the records' set-up.
#include "gameplay/network/NetSmoothing.h"

#include "base/core/memory/QeAllocPool.h"
#include "game_values/GameValue.h"

#include <cstdio>

namespace network {

// Loads the smoothing tuning for each kind of object and stores the received states to be
// smoothed. Two tables, one for interpolated and one for physics kinds, are filled on first use by
// their ensure functions and then shared by the whole process. A smoothing record makes sure its
// table is read when it resets, and empties its history, which takes pool memory again at the next
// add. The order of the names must match the kind enums, as the kind is the index.
static const char* const kInterpolatedNames[kNetInterpolatedKinds] = {"kart", "tyre", "oil_splat", "safety_car", "trophy", "balloon"};
static const char* const kPhysicsNames[kNetPhysicsKinds] = {"kart_physics", "tyre_physics", "safety_car_physics", "bottle", "cork"};

struct SmoothingTables {
    bool interpolatedRead = false;
    bool physicsRead = false;
    NetSmoothingValues interpolated[kNetInterpolatedKinds];
    NetSmoothingValues physics[kNetPhysicsKinds];
    float maxPredictionTime = 5.0f;
    uint32_t reads = 0;
};

static SmoothingTables& tables()
{
    // Built on the first call, so it is ready even if a smoothing record is constructed during
    // static initialisation.
    static SmoothingTables t;
    return t;
}

// A number of either kind; `fallback` when the value is absent.
static float readNumber(const char* name, float fallback)
{
    const game::GameValue* value = game::getGameValue(name);
    if (value == nullptr || value->getPayload() == nullptr)
        return fallback;
    const float f = value->asFloat();
    // A zero float may mean the value is held as an integer, so that is tried next; a true zero
    // gives 0 either way.
    return f != 0.0f ? f : float(value->asInt());
}

static void readKind(const char* kind, NetSmoothingValues& out)
{
    struct Field {
        const char* suffix;
        float NetSmoothingValues::*member;
    };
    static const Field fields[] = {
        {"max_recorded_state", &NetSmoothingValues::maxRecordedState},
        {"position_interpolation_factor", &NetSmoothingValues::positionInterpolationFactor},
        {"orientation_interpolation_factor", &NetSmoothingValues::orientationInterpolationFactor},
        {"max_blend_dist", &NetSmoothingValues::maxBlendDist},
        {"maxVelImpulse", &NetSmoothingValues::maxVelImpulse},
        {"velocityTimeToActOver", &NetSmoothingValues::velocityTimeToActOver},
        {"angularVelocityTimeToActOver", &NetSmoothingValues::angularVelocityTimeToActOver},
        {"maxPosDistanceTolerance", &NetSmoothingValues::maxPosDistanceTolerance},
        {"maxAngleTolerance", &NetSmoothingValues::maxAngleTolerance},
        {"velocityTween", &NetSmoothingValues::velocityTween},
        {"angularVelocityTween", &NetSmoothingValues::angularVelocityTween},
    };
    // Starts from the defaults, so each field's current value can serve as its own fallback below,
    // and a reload does not keep old numbers for values now absent.
    out = NetSmoothingValues();
    char key[512];
    for (const Field& field : fields) {
        snprintf(key, sizeof(key), "network.smoothing.%s.%s", kind, field.suffix);
        // The member pointer ties a name to its field: kind "kart" with suffix "max_blend_dist"
        // reads "network.smoothing.kart.max_blend_dist" into maxBlendDist.
        out.*field.member = readNumber(key, out.*field.member);
    }
    // Both are divisors of the correction.
    if (!(out.velocityTimeToActOver >= 0.0001f))
        out.velocityTimeToActOver = 0.0001f;
    if (!(out.angularVelocityTimeToActOver >= 0.0001f))
        out.angularVelocityTimeToActOver = 0.0001f;
}

static void ensureInterpolated()
{
    SmoothingTables& t = tables();
    if (t.interpolatedRead)
        return;
    for (uint32_t k = 0; k < kNetInterpolatedKinds; ++k)
        readKind(kInterpolatedNames[k], t.interpolated[k]);
    // Both ensure functions read this shared limit, so it is set whichever table is used first.
    t.maxPredictionTime = readNumber("network.smoothing.max_prediction_time", 5.0f);
    t.interpolatedRead = true;
    ++t.reads;
}

static void ensurePhysics()
{
    SmoothingTables& t = tables();
    if (t.physicsRead)
        return;
    for (uint32_t k = 0; k < kNetPhysicsKinds; ++k)
        readKind(kPhysicsNames[k], t.physics[k]);
    t.maxPredictionTime = readNumber("network.smoothing.max_prediction_time", 5.0f);
    t.physicsRead = true;
    ++t.reads;
}

const NetSmoothingValues& netInterpolatedValues(uint32_t kind)
{
    static const NetSmoothingValues defaults;
    ensureInterpolated();
    // The reference points into the static table and stays valid, but a later reload changes the
    // values behind it.
    return kind < kNetInterpolatedKinds ? tables().interpolated[kind] : defaults;
}

const NetSmoothingValues& netPhysicsValues(uint32_t kind)
{
    static const NetSmoothingValues defaults;
    ensurePhysics();
    return kind < kNetPhysicsKinds ? tables().physics[kind] : defaults;
}

float netMaxPredictionTime()
{
    ensureInterpolated();
    return tables().maxPredictionTime;
}

void netForgetSmoothingValues()
{
    // Only the flags are cleared: the old numbers remain until the next use, and the read counter
    // keeps counting.
    tables().interpolatedRead = false;
    tables().physicsRead = false;
}

uint32_t netSmoothingValueReads()
{
    return tables().reads;
}

qevo::QEerrno NetStateHistory::add(const NetStateEntry& entry)
{
    if (capacity == 0)
        return qevo::QE_ENOMEM;
    if (entries == nullptr) {
        if (pool == nullptr)
            return qevo::QE_EFAULT;
        entries = static_cast<NetStateEntry*>(pool->allocate(capacity * sizeof(NetStateEntry), 16));
        if (entries == nullptr)
            return qevo::QE_ENOMEM;
    }
    // When full, the entry at index 0, the oldest, is dropped by moving the rest down one. This
    // happens before the new time is looked at, so a late state still displaces it.
    if (count == capacity) {
        for (uint32_t i = 1; i < count; ++i)
            entries[i - 1] = entries[i];
        --count;
    }
    uint32_t at = count;
    // Moves later entries up until the place is found. With times 1, 2, 4 and a new 3, only 4
    // moves and 3 lands at index 2. Equal times do not move, so the new entry goes after them.
    while (at > 0 && entries[at - 1].time > entry.time) {
        entries[at] = entries[at - 1];
        --at;
    }
    entries[at] = entry;
    ++count;
    return qevo::QE_OK;
}

void NetStateHistory::clear()
{
    if (entries != nullptr && pool != nullptr)
        pool->deallocate(entries);
    // Cleared so that the next add allocates again and the destructor's own clear does not free
    // the block twice.
    entries = nullptr;
    count = 0;
}

NetInterpolatedSmoothing::NetInterpolatedSmoothing(uint32_t kind, bool flag, qevo::QeIAllocPool* pool)
    : kind(kind), flag(flag), history(pool, kHistoryEntries)
{
}

void NetInterpolatedSmoothing::reset()
{
    ensureInterpolated();
    history.clear();
}

NetSmoothing::NetSmoothing(uint32_t kind, bool flag, qevo::QeIAllocPool* pool)
    : kind(kind), flag(flag), history(pool, kHistoryEntries)
{
    // The history must exist before this, which the initialiser list ensures. It also means that
    // constructing a physics record reads the physics table if needed.
    reset();
}

void NetSmoothing::reset()
{
    ensurePhysics();
    history.clear();
    active = false;
    correctionState = 1;
}

} // namespace network
