// The chassis hull cells: the body's planes, cut into a grid of cells along its width and
// length, each cell's corners held to the collision mesh, the description's flattening
// features, the inflation, and the cell's final polyhedron.
#include "engine/systems/vehicle/QeCar.h"

#include "base/core/QeTrace.h"
#include "engine/systems/vehicle/QeCarDescription.h"
#include "engine/systems/vehicle/QeCarHull.h"
#include "physics/world/collision/QePhysicsIntersect.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace qevo {

namespace {

// Turns the car's planes or collision points into a grid of convex hulls. buildHullCells gathers
// the body planes, lifts the floor, measures the body's extent and rebuilds the cells marked
// dirty; buildHullCell adds a cell's walls, flattens and inflates its planes and intersects them
// again. subdivisionInUse fixes the cell count, the index order and the walls, so
// takeSubdivisionSource must run before cells are counted or built for a new division. Planes and
// corners both draw on the points collisionPoints returns, so they see the same deformation.
constexpr float kDownwardCosine = 0.99f;   // a plane this near straight down is the floor
// For a unit normal this is the tighter test: two components below 0.017 already put y beyond
// 0.999, so the cosine mainly rejects planes facing up.
constexpr float kFloorTilt = 0.017f;       // and its other components stay below this
constexpr float kFloorClearance = 0.176f;  // m the floor is kept above the lowest point
constexpr float kHighestFloor = 9999.0f;
constexpr float kFlatBottomCosine = 0.70710677f; // within 45 degrees of straight down
constexpr float kVerticalSideLimit = 0.70710677f;
constexpr float kLevelBackCosine = 0.9063078f;   // within 25 degrees of straight back
constexpr uint32_t kFrontRow = 2;                // the third row along z has vertical sides
constexpr uint32_t kBodyPlanesFromPoints = QE_CAR_MAX_PLANES * 4;
// addWall checks no bound: it relies on the body list stopping at kBodyPlanesFromPoints, which
// leaves four slots for the walls of a middle cell.
constexpr uint32_t kMaxCellPlanes = kBodyPlanesFromPoints + 4; // and the four walls

struct CellPlanes {
    QeCarPlane planes[kMaxCellPlanes];
    // 1 for a wall at a cut, 0 for a body plane; walls are never flattened and take the full
    // inflation.
    uint8_t boundary[kMaxCellPlanes];
    uint32_t count = 0;
};

// The plane's distance is left out, so the result is a position along the normal, not a height
// over the plane.
float project(const QeCarPlane& p, const QeVector4& v)
{
    return p.normal[0] * v.x + p.normal[1] * v.y + p.normal[2] * v.z;
}

// The plane moved along its normal until every corner of the cell is behind it.
void reseat(QeCarPlane& p, const QeCarHullCell& cell)
{
    float largest = -FLT_MAX;
    for (uint32_t v = 0; v < cell.vertexCount; ++v)
        largest = std::fmax(largest, project(p, cell.vertices[v]));
    // Corners reaching 0.2 and 0.5 along the normal give -0.5, which puts the farthest one exactly
    // on the plane.
    p.distance = -largest;
}

// A zero normal stays zero instead of dividing by zero.
void renormalise(QeCarPlane& p)
{
    const float length = std::sqrt(p.normal[0] * p.normal[0] + p.normal[1] * p.normal[1] + p.normal[2] * p.normal[2]);
    if (length > 0.0f)
        for (float& c : p.normal)
            c /= length;
}

} // namespace

uint32_t QeCar::hullCellCount() const
{
    if (subdivisionMemory == nullptr || descriptionBlock == nullptr)
        return 0;
    // 1, 3 or 9 for the divisions the description can ask for.
    return uint32_t(subdivisionInUse.x) * subdivisionInUse.z;
}

QeCarSubdivision QeCar::subdivisionSource() const
{
    QeCarSubdivision source;
    const QeCarDescription& d = *descriptionBlock;
    // A count the reader would refuse (the block is written again in place) gives one cell.
    const bool divides = (d.subdivX == 1 || d.subdivX == 3) && (d.subdivZ == 1 || d.subdivZ == 3);
    // A simplified car keeps the default division whatever the description asks.
    if (simplified != 0 || !divides)
        return source;
    source.x = uint8_t(d.subdivX);
    source.z = uint8_t(d.subdivZ);
    std::memcpy(source.xPositions, d.subdivXPositions, sizeof source.xPositions);
    std::memcpy(source.zPositions, d.subdivZPositions, sizeof source.zPositions);
    return source;
}

// Tells the caller whether the grid differs, moved cut positions included. It marks no cell dirty
// itself.
bool QeCar::takeSubdivisionSource()
{
    const QeCarSubdivision source = subdivisionSource();
    const bool changed = source.x != subdivisionInUse.x || source.z != subdivisionInUse.z ||
                         std::memcmp(source.xPositions, subdivisionInUse.xPositions, sizeof source.xPositions) != 0 ||
                         std::memcmp(source.zPositions, subdivisionInUse.zPositions, sizeof source.zPositions) != 0;
    subdivisionInUse = source;
    return changed;
}

// Points keep their index, since the hull triangles refer to them by it; `out` needs room for
// `maxPoints`.
uint32_t QeCar::collisionPoints(QeVector4* out, uint32_t maxPoints) const
{
    const QeCarDescription& d = *descriptionBlock;
    const uint32_t count = d.hullPointCount < maxPoints ? d.hullPointCount : maxPoints;
    // Taken from the undeformed points, so a dent can't push the body lower than it was built:
    // with a lowest point at 0.2, one displaced to 0.15 goes back to 0.2.
    float lowest = FLT_MAX;
    for (uint32_t i = 0; i < count; ++i)
        lowest = std::fmin(lowest, d.hullPoints[i][1]);
    for (uint32_t i = 0; i < count; ++i) {
        const QeVector4 source{d.hullPoints[i][0], d.hullPoints[i][1], d.hullPoints[i][2], 1.0f};
        QeVector4 moved = deformation.isEnabled() ? deformation.displace(source) : source;
        if (moved.y < lowest)
            moved.y = lowest;
        moved.w = 1.0f;
        out[i] = moved;
    }
    return count;
}

void QeCar::markHullDirty()
{
    QeCarHullCell* cells = hullCells();
    for (uint32_t i = 0; i < hullCellCount(); ++i)
        cells[i].dirty = 1;
}

// A failing cell doesn't stop the others; the first error is returned once all are done. If the
// whole body has no hull, it returns before any dirty flag is cleared.
QEerrno QeCar::buildHullCells(float inflate, float deflate)
{
    QeCarHullCell* cells = hullCells();
    const uint32_t cellCount = hullCellCount();
    if (cells == nullptr || cellCount == 0)
        return QE_OK;
    const QeCarDescription& d = *descriptionBlock;

    // The body's planes: the simple planes when active, else those of the moved collision points.
    QeCarPlane body[kMaxCellPlanes];
    uint32_t bodyCount = 0;
    QeVector4 points[QE_CAR_MAX_HULL_POINTS];
    // Needed even when the simple planes are active, because the floor and roof heights come from
    // these points.
    const uint32_t pointCount = collisionPoints(points, QE_CAR_MAX_HULL_POINTS);
    if (d.planesActive != 0 && d.planeCount > 0) {
        for (uint32_t i = 0; i < d.planeCount && i < kBodyPlanesFromPoints; ++i)
            body[bodyCount++] = d.planes[i];
    } else {
        bodyCount = qeCarPlanesFromPoints(points, pointCount, body, kBodyPlanesFromPoints);
    }
    float lowest = FLT_MAX, roof = -FLT_MAX;
    for (uint32_t i = 0; i < pointCount; ++i) {
        lowest = std::fmin(lowest, points[i].y);
        roof = std::fmax(roof, points[i].y);
    }
    // Without points the lowest height would still be FLT_MAX and the floor would land at
    // kHighestFloor.
    if (pointCount == 0) {
        lowest = d.cage[QE_CAGE_BOTTOM_Y];
        roof = d.cage[QE_CAGE_ROOF_Y];
    }
    // The floor stays clear of the ground: a plane facing straight down sits no lower than it.
    const float floor = std::fmin(std::fmax(lowest + kFloorClearance, 0.0f), kHighestFloor);
    for (uint32_t i = 0; i < bodyCount; ++i) {
        QeCarPlane& p = body[i];
        const bool downward =
            -p.normal[1] > kDownwardCosine && std::fabs(p.normal[0]) < kFloorTilt && std::fabs(p.normal[2]) < kFloorTilt;
        // -distance / normal y is the plane's height at x = z = 0. A normal of (0, -1, 0) with
        // distance 0.1 lies at 0.1; a floor of 0.276 changes the distance to 0.276.
        if (downward && -p.distance / p.normal[1] < floor)
            p.distance = -p.normal[1] * floor;
    }

    // The body's extent, which the division fractions cut: the outer cells of three end at the
    // first and the last position.
    QeCarHullCell whole;
    QEerrno err = qeCarHullFromPlanes(body, bodyCount, &whole);
    if (err != QE_OK)
        return err;
    QeVector4 lo{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    for (uint32_t v = 0; v < whole.vertexCount; ++v) {
        const QeVector4& p = whole.vertices[v];
        lo = QeVector4{std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z), 0.0f};
        hi = QeVector4{std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z), 0.0f};
    }
    const QeCarSubdivision& division = subdivisionInUse;
    QeCarHullCuts cuts;
    // An extent from -1 to 1 with a fraction of 0.3 cuts at -0.4. A single column computes cuts
    // too but adds no wall from them.
    cuts.x[0] = lo.x + division.xPositions[0] * (hi.x - lo.x);
    cuts.x[1] = lo.x + division.xPositions[2] * (hi.x - lo.x);
    cuts.z[0] = lo.z + division.zPositions[0] * (hi.z - lo.z);
    cuts.z[1] = lo.z + division.zPositions[2] * (hi.z - lo.z);
    cuts.floor = floor;
    cuts.roof = roof;

    const uint32_t cx = division.x;
    QEerrno first = QE_OK;
    for (uint32_t i = 0; i < cellCount; ++i) {
        QeCarHullCell& cell = cells[i];
        if (cell.dirty == 0)
            continue;
        // Cleared before the build, so a cell that fails stays empty and isn't retried until it is
        // marked again.
        cell.dirty = 0;
        // x runs fastest: in a 3 x 3 grid, cell 5 is ix 2, iz 1.
        err = buildHullCell(cell, body, bodyCount, i % cx, i / cx, cuts, inflate, deflate);
        if (err != QE_OK) {
            qeTraceChannel("VEHICLE", "hull cell %u has no hull (%d)\n", i, int(err));
            first = first != QE_OK ? first : err;
        }
    }
    return first;
}

// Builds the polyhedron twice: the first gives the corners that flattened planes are reseated on,
// the second is the result.
QEerrno QeCar::buildHullCell(QeCarHullCell& cell, const QeCarPlane* body, uint32_t bodyCount, uint32_t ix, uint32_t iz,
                             const QeCarHullCuts& cuts, float inflate, float deflate)
{
    const QeCarDescription& d = *descriptionBlock;
    CellPlanes set;
    for (uint32_t i = 0; i < bodyCount && set.count < kMaxCellPlanes; ++i) {
        set.planes[set.count] = body[i];
        set.boundary[set.count++] = 0;
    }
    // The walls at the cuts on either side of the cell: n . p - n . at <= 0.
    auto addWall = [&set](float nx, float nz, float at) {
        // Only one of nx and nz is set, so their sum is the wall's sign: nx = -1 at -0.4 gives
        // distance -0.4, which keeps x >= -0.4.
        set.planes[set.count] = QeCarPlane{{nx, 0.0f, nz}, -(nx + nz) * at};
        set.boundary[set.count++] = 1;
    };
    if (ix > 0)
        addWall(-1.0f, 0.0f, cuts.x[ix - 1]);
    if (ix + 1 < subdivisionInUse.x)
        addWall(1.0f, 0.0f, cuts.x[ix]);
    if (iz > 0)
        addWall(0.0f, -1.0f, cuts.z[iz - 1]);
    if (iz + 1 < subdivisionInUse.z)
        addWall(0.0f, 1.0f, cuts.z[iz]);

    QEerrno err = qeCarHullFromPlanes(set.planes, set.count, &cell);
    if (err != QE_OK)
        return err;
    // The second build replaces these corners, so they affect the result only through the planes
    // reseat moves.
    holdToCollisionMesh(cell, cuts.floor, cuts.roof);

    for (uint32_t i = 0; i < set.count; ++i) {
        if (set.boundary[i] != 0)
            continue;
        QeCarPlane& p = set.planes[i];
        bool changed = false;
        // The cases exclude each other and the bottom comes first, so a plane is flattened at most
        // once.
        if (d.flattenBottom != 0 && -p.normal[1] > kFlatBottomCosine) {
            p.normal[0] = p.normal[2] = 0.0f;
            p.normal[1] = -1.0f;
            changed = true;
        } else if (d.flattenFront != 0 && iz == kFrontRow && std::fabs(p.normal[1]) < kVerticalSideLimit) {
            // A normal of (0, 0.6, 0.8) becomes (0, 0, 1). The limit on y keeps the horizontal
            // part from vanishing.
            p.normal[1] = 0.0f;
            renormalise(p);
            changed = true;
        } else if (d.flattenBack != 0 && iz == 0 && -p.normal[2] > kLevelBackCosine) {
            p.normal[1] = 0.0f;
            renormalise(p);
            changed = true;
        }
        // The old distance belonged to the old normal; a flattened bottom over a lowest corner at
        // 0.3 gets distance 0.3.
        if (changed)
            reseat(p, cell);
    }
    for (uint32_t i = 0; i < set.count; ++i)
        set.planes[i].distance -= set.boundary[i] != 0 ? inflate : inflate - deflate;
    return qeCarHullFromPlanes(set.planes, set.count, &cell);
}

// Moves each corner to the nearest point of the deformed mesh. Triangle indices must stay below
// the count collisionPoints fills.
void QeCar::holdToCollisionMesh(QeCarHullCell& cell, float floor, float roof) const
{
    const QeCarDescription& d = *descriptionBlock;
    if (d.hullTriangleCount == 0 || d.hullPointCount == 0)
        return;
    QeVector4 points[QE_CAR_MAX_HULL_POINTS];
    collisionPoints(points, QE_CAR_MAX_HULL_POINTS);
    for (uint32_t v = 0; v < cell.vertexCount; ++v) {
        QeVector4 nearest = cell.vertices[v];
        float best = FLT_MAX;
        for (uint32_t t = 0; t < d.hullTriangleCount; ++t) {
            const uint16_t* tri = d.hullTriangles[t];
            QeVector4 onTriangle;
            const float distance =
                qePhysicsClosestPointOnTriangle(cell.vertices[v], points[tri[0]], points[tri[1]], points[tri[2]], &onTriangle);
            if (distance < best) {
                best = distance;
                nearest = onTriangle;
            }
        }
        // Clamped after the search, as the nearest point may lie below the raised floor.
        nearest.y = std::fmin(std::fmax(nearest.y, floor), roof);
        nearest.w = 1.0f;
        cell.vertices[v] = nearest;
    }
}

} // namespace qevo
