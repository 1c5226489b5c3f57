// Convex hull pieces of the chassis: the planes of a point set's convex hull, and the vertices
// and faces of the convex polyhedron a set of planes bounds. A plane is n . p + d = 0 with a
// unit normal n pointing out: the inside is n . p + d <= 0. Plain functions over the caller's
// records; any thread.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

struct QeCarPlane;

static constexpr uint32_t QE_CAR_HULL_MAX_VERTICES = 384;
static constexpr uint32_t QE_CAR_HULL_MAX_PLANES = 256;
// A convex polyhedron has fewer than 2 x 3 x V face corners (Euler): room for every face.
static constexpr uint32_t QE_CAR_HULL_MAX_FACE_VERTICES = 6 * QE_CAR_HULL_MAX_VERTICES;
// Tolerances of the half-space intersection: corners closer than this are one vertex (m), and
// three planes whose normals' triple product is below this meet in no single point.
static constexpr float QE_CAR_HULL_DUPLICATE_DISTANCE = 1e-5f;
static constexpr float QE_CAR_HULL_PARALLEL = 1e-6f;

// One face: the plane it lies in and its corners, in order counter-clockwise seen from outside.
struct QeCarHullFace {
    uint16_t plane;
    uint16_t first; // into QeCarHullCell::faceVertices
    uint16_t count;
};

struct QeCarHullCell {
    QeVector4 vertices[QE_CAR_HULL_MAX_VERTICES]; // w 1
    uint32_t vertexCount = 0;
    QeCarHullFace faces[QE_CAR_HULL_MAX_PLANES];
    uint32_t faceCount = 0;
    uint16_t faceVertices[QE_CAR_HULL_MAX_FACE_VERTICES];
    uint32_t faceVertexCount = 0;
    uint8_t dirty = 1; // the lattice moved since the cell was built
};

// The hull planes of `count` points: for every triple i < j < k the plane through them, facing
// away from the points' centroid, kept when no point lies more than 0.01 m in front of it and
// no plane kept before has a normal within acos 0.999 of its own. Returns how many were
// written, at most `maxPlanes` (later ones are dropped).
uint32_t qeCarPlanesFromPoints(const QeVector4* points, uint32_t count, QeCarPlane* outPlanes, uint32_t maxPlanes);

// The polyhedron inside every plane: its corners (each where three planes meet, inside all the
// others) and one face per plane that holds three corners or more. 22 for more than
// QE_CAR_HULL_MAX_PLANES planes or corners that span no solid (an empty or flat region, or an
// open one with too few corners), 12 for more than QE_CAR_HULL_MAX_VERTICES corners; `out` is
// then empty.
QEerrno qeCarHullFromPlanes(const QeCarPlane* planes, uint32_t count, QeCarHullCell* out);

} // namespace qevo
