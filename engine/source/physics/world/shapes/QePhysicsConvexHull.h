// Convex hulls in their native form, as the convex kind reads them: vertices with their
// neighbour levels and the faces that use them, triangular faces with outward normals, and the
// mass values for unit mass. A hull comes either from a stored block (the relocatable form that
// assets carry, 32-bit offsets) that qePhysicsHullFromBlock checks and converts without writing
// it, or from qePhysicsBuildMeshData, which builds the native form directly. One allocation
// holds the whole hull; whoever made it frees it through the same pool.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

namespace qevo {

class QeIAllocPool;

struct QePhysicsHullLevel {
    uint32_t neighbourCount;
    const uint32_t* neighbours; // vertex indices
};

struct QePhysicsHullVertex {
    QeVector4 position;                // w = 1
    const QePhysicsHullLevel* levels;  // levelCount entries; a count of 0 ends them
    const uint32_t* faceRefs;          // face indices
    uint32_t faceRefCount;
};

struct QePhysicsHullFace {
    QeVector4 normal;  // outward once bound, w = 0
    uint32_t index[3]; // vertex indices
};

struct QePhysicsHull {
    uint32_t vertexCount;
    uint32_t faceCount;
    uint32_t levelCount;
    float volume;          // m^3
    float innerRadius;     // smallest dimension, m
    QeMatrix4 unitInertia; // inertia for unit mass about the hull's origin
    QePhysicsHullVertex* vertices;
    QePhysicsHullFace* faces;
    QePhysicsHull* nextOwned; // in the core world's list of hulls its geometries own
    QePhysicsHull* previousOwned;
};

// Sizes of the stored block's records (little-endian; offsets from the block's first byte).
static constexpr uint32_t QE_PHYSICS_HULL_HEADER_BYTES = 96;
static constexpr uint32_t QE_PHYSICS_HULL_VERTEX_BYTES = 32;
static constexpr uint32_t QE_PHYSICS_HULL_LEVEL_BYTES = 16;
static constexpr uint32_t QE_PHYSICS_HULL_FACE_BYTES = 32;

// Checks a stored block of `size` bytes (counts against the size, every offset inside the block
// and aligned, face vertex indices below the vertex count, neighbour and face references on
// records of their areas, finite values) and converts it into a native hull allocated from
// `pool`. The block is only read. QE_EINVAL with a trace line for a malformed block,
// QE_ENOMEM without memory; *out is untouched on failure.
QEerrno qePhysicsHullFromBlock(QeIAllocPool& pool, const void* block, uint32_t size, QePhysicsHull** out);

// A hull over `vertices` (w taken as 1) and `triangles` (three indices each), its adjacency built
// from the triangles: volume 1 and identity unit inertia (the caller sets the mass), the
// innerRadius of the vertices' extremes. Null when an index is out of range, the triangles have
// more distinct edges than the neighbour area holds (5 per vertex), or without memory;
// *outSize is the allocation's size in bytes.
QePhysicsHull* qePhysicsBuildMeshData(QeIAllocPool& pool, const QeVector4* vertices, uint32_t vertexCount,
                                      const uint32_t* triangles, uint32_t triangleCount, uint32_t* outSize);

// Outward normals from the hull's centroid, whatever the triangles' winding; runs at every
// binding and changes nothing else.
void qePhysicsHullBindNormals(QePhysicsHull* hull);

// The core world's list of converted hulls: a geometry's hull joins it when bound and leaves it
// (freed) with the geometry; whatever is left when the world goes, because free geometries
// vanish with their pool, is freed with the list. Geometries are made and destroyed on one
// thread, so the list takes no lock.
void qePhysicsHullAdopt(QePhysicsHull** list, QePhysicsHull* hull);
void qePhysicsHullRelease(QeIAllocPool& pool, QePhysicsHull** list, QePhysicsHull* hull);
void qePhysicsHullReleaseAll(QeIAllocPool& pool, QePhysicsHull** list);

float qePhysicsHullVolume(const QePhysicsHull* hull);
void qePhysicsHullInertia(const QePhysicsHull* hull, QeMatrix4* out); // for unit mass
float qePhysicsHullMinExtent(const QePhysicsHull* hull);

} // namespace qevo
