// What a collision worker keeps of ground triangles during a pass: triangle caches filled by
// quad-tree queries (one per ground the worker collides with) and the kd triangle list filled
// by kd-tree queries. Each worker owns its own; no locks.
#pragma once
#include <cstdint>

#include "physics/world/shapes/QePhysicsGeometry.h"

namespace qevo {

class QePhysicsGeomTriangle;

static constexpr uint32_t QE_PHYSICS_STAMPED_TRIANGLES = 4096;
static constexpr uint16_t QE_PHYSICS_STAMP_LIMIT = 60001;

struct QePhysicsTriangleCache {
    QePhysicsBounds box;       // the query box, in the ground's frame
    uint32_t* accepted;        // triangle indices that touch the box; capacity entries
    uint32_t* candidates;      // every triangle the query looked at; capacity entries
    uint32_t capacity;
    uint32_t acceptedCount;
    uint32_t candidateCount;
    uint8_t twoD;              // X/Z overlap is enough
    QePhysicsGeomTriangle* scratch; // owned by the worker; margin set to the ground's
    const QePhysicsGeometry* owner; // the ground, the key of findTriangleCache
    uint16_t stamps[QE_PHYSICS_STAMPED_TRIANGLES]; // equal to stamp: handled in this use
    uint16_t stamp;

    // A new use: counts 0 and the next stamp; at the limit every stamp is cleared first, so a
    // stale entry never matches.
    void beginUse();
};

static constexpr uint32_t QE_PHYSICS_KD_LIST_CAPACITY = 1024;

struct QePhysicsKdTriangleList {
    const uint8_t* triangles[QE_PHYSICS_KD_LIST_CAPACITY]; // 16-byte records of the kd data
    const uint8_t* vertices; // the kd tree's vertex array the records index
    QePhysicsGeomTriangle* scratch; // the worker's own, loaded with one listed triangle at a time
    uint32_t count;
    uint32_t rejected[QE_PHYSICS_KD_LIST_CAPACITY]; // triangle indices found to miss the box
    uint32_t rejectedFill; // at most the capacity
    uint32_t rejectedPos;  // next write, modulo the capacity

    void clear() { count = rejectedFill = rejectedPos = 0; vertices = nullptr; }
};

} // namespace qevo
