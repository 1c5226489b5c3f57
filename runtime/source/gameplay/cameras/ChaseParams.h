// The chase camera's tuning records: a parameter set ("chaseparams2": where a rig puts the camera
// and how fast it follows) and a delta movement ("deltamovement": eleven graphs that move a rig's
// placement for a few seconds, as on a gear change). Both hold references to game values,
// resolved once by read and read on every use so live edits apply at once; a missing record or
// field reads as 0, false or empty. Distances in world units, angles in degrees, dampings the
// part of the remaining gap closed per 1/60 s. Update thread.
#pragma once
#include "gameplay/cameras/ValueGraph.h"

#include <cstdint>

namespace game {

struct ChaseParams {
    // The set's fields in record order; the blend-in and blend-out fields come from the
    // "blend" records named by the texts "blendType" and "blendOut".
    enum Field : uint32_t {
        eTargetOffsetX = 0, // target point from the kart, along its x axis
        eTargetOffsetY,
        eTargetOffsetZ,
        eLookAtOffsetX,     // look-at point from the target point, along the reference x axis
        eLookAtOffsetY,
        eLookAtOffsetZ,     // along the kart's z axis
        eFov,
        eYawOffset,
        ePitchOffset,       // negative looks down on the kart from above
        eRollOffset,
        eBoomLength,        // from the look-at point back to the camera
        eEnableRoll,        // false: the reference frame ignores the kart's roll
        eUseBlendOut,       // switching off runs the blend-out curve
        eBlendInGraph,
        eBlendInDuration,
        eBlendOutGraph,
        eBlendOutDuration,
        eShake,             // name of a "shake" record; may be empty
        ePositionDamping,   // of the boom length
        eRotationDamping,
        eAllowBottleRocketOverride,
        eFieldCount
    };

    const GameValue* fields[eFieldCount] = {}; // not owned; all null: no set read

    // The record named `name` of the collection (prefix, "chaseparams2"); false when no record
    // has that name (the fields then read as empty).
    static bool read(const char* prefix, const char* name, ChaseParams* out);
    // Same references (a field missing from both counts as the same), the blend-out
    // duration's aside.
    bool equals(const ChaseParams& other) const;

    float number(Field field) const { return chaseValueFloat(fields[field]); }
    bool flag(Field field) const { return chaseValueBool(fields[field]); }
    ValueGraph graph(Field field) const { return ValueGraph{fields[field]}; }
};

struct DeltaMovement {
    // The channels, in record order; each a half length and a graph.
    enum Channel : uint32_t {
        eTargetOffsetX = 0,
        eTargetOffsetY,
        eTargetOffsetZ,
        eLookAtOffsetX,
        eLookAtOffsetY,
        eLookAtOffsetZ,
        eFov,
        eYawOffset,   // half length in degrees; offset in radians
        ePitchOffset,
        eRollOffset,
        eBoomLength,
        eChannelCount
    };

    const GameValue* halfLength[eChannelCount] = {}; // not owned
    ValueGraph graph[eChannelCount];
    const GameValue* duration = nullptr; // seconds

    // The record named `name` of the collection (prefix, "deltamovement"); false when missing.
    static bool read(const char* prefix, const char* name, DeltaMovement* out);
    float getDuration() const { return chaseValueFloat(duration); }
    // (graph(t / duration) - 0.5) 2 halfLength: a graph value of 0.5 moves nothing. Position 0
    // along the graph for a zero duration.
    float offset(Channel channel, float t) const;
};

} // namespace game
