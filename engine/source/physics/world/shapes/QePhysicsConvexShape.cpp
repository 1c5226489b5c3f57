// The convex kind's shape routines over its native hull.
#include "physics/world/shapes/QePhysicsConvexShape.h"

#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsContactFace.h"
#include "physics/world/shapes/QePhysicsConvexHull.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsLeastOverlap.h"

#include <algorithm>
#include <cfloat>

namespace qevo {

// Compared with raw dot products, so its meaning scales with the length of the direction. Once
// best reaches about 32 the sum rounds back to best in float and the test becomes a plain
// greater-than, which still ends a climb because best must rise on each move.
static constexpr float CLIMB_GAIN = 1e-6f; // a move must gain more than this, so climbs end

// The cast is unchecked, so callers must already know that the geometry is of the convex kind. The
// reference lives only as long as the geometry's hull.
static const QePhysicsHull& hullOf(const QePhysicsGeometry& g)
{
    return *static_cast<const QePhysicsGeomConvex&>(g).hull;
}

// Needs a hull with at least one vertex. The stored pointers point into the hull's vertex array,
// so the record must not outlive that hull. Returning this lets a caller initialise the cache and
// pass it on in one expression.
QePhysicsSupportCache* QePhysicsSupportCache::init(const QePhysicsGeometry& g)
{
    if (g.kind != QE_PHYSICS_CONVEX)
        return this;
    geometry = &g;
    const QePhysicsHullVertex* first = &hullOf(g).vertices[0];
    for (const QePhysicsHullVertex*& s : start)
        s = first;
    last = first;
    return this;
}

static float along(const QePhysicsHullVertex* v, const QeVector4& d)
{
    return qeVec3Dot(v->position, d);
}

// First-improvement moves over the neighbours at `level` until none gains; true when it moved.
static bool climbLevel(const QePhysicsHull& hull, const QePhysicsHullVertex** current, float* best, uint32_t level,
                       const QeVector4& d)
{
    bool movedAny = false;
    for (bool moved = true; moved;) {
        moved = false;
        // Looked up again on every pass, because a move changes the vertex whose neighbours must
        // be scanned.
        const QePhysicsHullLevel& l = (*current)->levels[level];
        for (uint32_t i = 0; i < l.neighbourCount; ++i) {
            const QePhysicsHullVertex* next = &hull.vertices[l.neighbours[i]];
            float dot = along(next, d);
            if (dot > *best + CLIMB_GAIN) {
                *current = next, *best = dot;
                moved = movedAny = true;
                break;
            }
        }
    }
    return movedAny;
}

// Returns the hull vertex farthest along a direction in the hull's own space; the direction need
// not be unit length. All the support routines and the contact face go through here. The cache is
// used, and written, only when it was initialised for this same geometry object; otherwise the
// climb starts at vertex 0.
static const QePhysicsHullVertex* supportVertex(const QePhysicsGeometry& g, const QeVector4& direction,
                                                QePhysicsSupportCache* cache)
{
    const QePhysicsHull& hull = hullOf(g);
    QeVector4 d{direction.x, direction.y, direction.z, 0.0f};
    const QePhysicsHullVertex* current = &hull.vertices[0];
    float best = along(current, d);
    // Stays -1 when no cache applies, which also suppresses the write-back at the end.
    int slot = -1;
    if (cache != nullptr && cache->geometry == &g) {
        // Picks the best of the six starts, the lowest index winning ties. After init all are
        // vertex 0, so the first query uses slot 0 and moves it. If the next direction is
        // opposite, say slot 0 now scores -1 and vertex 0 scores 0.5, slot 1 is taken instead, so
        // the starts gradually spread over the hull.
        current = cache->start[0], best = along(current, d), slot = 0;
        for (int i = 1; i < 6; ++i) {
            float dot = along(cache->start[i], d);
            if (dot > best)
                current = cache->start[i], best = dot, slot = i;
        }
    }
    // Climb: a level up after each move while the next level has neighbours, then back down.
    uint32_t level = 0;
    // Each pass makes at most one move. With three levels, a move at level 0 leads to level 1, a
    // move there to level 2, and a pass without gain ends the loop. A hull with no levels skips
    // the climb and returns the start vertex.
    while (hull.levelCount > 0) {
        const QePhysicsHullLevel& l = current->levels[level];
        if (l.neighbourCount == 0)
            break;
        const QePhysicsHullVertex* before = current;
        for (uint32_t i = 0; i < l.neighbourCount; ++i) {
            const QePhysicsHullVertex* next = &hull.vertices[l.neighbours[i]];
            float dot = along(next, d);
            if (dot > best + CLIMB_GAIN) {
                current = next, best = dot;
                break;
            }
        }
        if (current == before)
            break;
        // Checked on the vertex just reached, since vertices can differ in how many levels they
        // have; without a higher level the search goes on at the current one.
        if (level + 1 < hull.levelCount && current->levels[level + 1].neighbourCount > 0)
            ++level;
    }
    // The level where the loop stopped offers no further gain, so descent begins one below it.
    // Level 0 comes last, so the result has no level 0 neighbour that gains more than CLIMB_GAIN.
    for (uint32_t l = level; l-- > 0;)
        climbLevel(hull, &current, &best, l, d);
    if (slot >= 0) {
        cache->last = current;
        // Only the slot the climb started from is replaced; the other five keep their vertices as
        // alternative starts for later directions.
        cache->start[slot] = current;
    }
    return current;
}

void qePhysicsConvexSupportLocal(QeVector4* out, const QeVector4& d, QePhysicsSupportCache* cache,
                                 const QePhysicsGeometry& g)
{
    *out = supportVertex(g, d, cache)->position;
}

void qePhysicsConvexSupportWorld(QeVector4* out, const QeVector4& d, const QeMatrix4& m, QePhysicsSupportCache* cache,
                                 const QePhysicsGeometry& g)
{
    *out = qeMatrixTransformPoint(m, supportVertex(g, qePhysicsToLocal(m, d), cache)->position);
}

void qePhysicsConvexMinProjections(float* values, const QeVector4* dirs, uint32_t count, QePhysicsSupportCache* cache,
                                   const QePhysicsGeometry& g)
{
    // The minimum along a direction is reached at the support vertex of the opposite direction.
    // For a hull spanning x from -1 to 1, direction +x finds the vertex at x = -1 and stores -1.
    // The margin is not included.
    for (uint32_t i = 0; i < count; ++i)
        values[i] = qeVec3Dot(dirs[i], supportVertex(g, qeVec4Scale(dirs[i], -1.0f), cache)->position);
}

int32_t qePhysicsConvexLeastOverlap(float* values, const QeVector4* dirs, uint32_t count, float* least,
                                    const QeMatrix4& m, QePhysicsSupportCache* cache, const QePhysicsGeometry& g)
{
    // Gives the hull's greatest projection on a world direction without moving the vertex to
    // world: the local projection plus that of the translation. A local reach of 2 and a
    // translation of 5 along n give 7.
    return qePhysicsLeastOverlap(values, dirs, count, least, [&](const QeVector4& n) {
        QeVector4 f = qePhysicsToLocal(m, n);
        return qeVec3Dot(f, supportVertex(g, f, cache)->position) + qeVec4Dot4(m.row[3].toPoint(), n);
    });
}

void qePhysicsConvexSupportRadius(const QePhysicsGeometry& geometry, QeVector4* out, const QeVector4& d,
                                  const QeMatrix4& m, QePhysicsSupportCache* cache)
{
    qePhysicsConvexSupportWorld(out, d, m, cache, geometry);
    qePhysicsPushAlong(out, d, geometry.margin);
}

void qePhysicsConvexBounds(const QePhysicsGeometry& geometry, const QeMatrix4* matrix, QePhysicsBounds* out)
{
    const QePhysicsHull& hull = hullOf(geometry);
    QeMatrix4 identity;
    qeMatrixIdentity(&identity);
    const QeMatrix4& m = matrix != nullptr ? *matrix : identity;
    // Inverted limits, so the first vertex sets both ends.
    QeVector4 lo{FLT_MAX, FLT_MAX, FLT_MAX, 1.0f}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX, 1.0f};
    for (uint32_t v = 0; v < hull.vertexCount; ++v) {
        QeVector4 p = qeMatrixTransformPoint(m, hull.vertices[v].position);
        lo = QeVector4{qeMinFloat(lo.x, p.x), qeMinFloat(lo.y, p.y), qeMinFloat(lo.z, p.z), 1.0f};
        hi = QeVector4{qeMaxFloat(hi.x, p.x), qeMaxFloat(hi.y, p.y), qeMaxFloat(hi.z, p.z), 1.0f};
    }
    float mg = geometry.margin;
    // The margin is added along the world axes after the transform, so the matrix does not scale
    // it. Vertices from -1 to 1 in x, moved by 5 with margin 0.1, give 3.9 to 6.1.
    out->min = QeVector4{lo.x - mg, lo.y - mg, lo.z - mg, 1.0f};
    out->max = QeVector4{hi.x + mg, hi.y + mg, hi.z + mg, 1.0f};
}

bool qePhysicsRayCastConvex(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                            QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material)
{
    // Material and depth are written even on a miss; normal and fraction only on a hit.
    if (material != nullptr)
        *material = geometry.material;
    *depth = 0.0f;
    const QePhysicsHull& hull = hullOf(geometry);
    const QeMatrix4& m = geometry.worldMatrixRead();
    QeVector4 a = qePhysicsToLocal(m, qeVec4Subtract(from, m.row[3]));
    QeVector4 e = qePhysicsToLocal(m, qeVec4Subtract(to, m.row[3]));
    // Left unnormalised, so t runs from 0 at the start to 1 at the end and can serve as the
    // fraction.
    QeVector4 d = qeVec4Subtract(e, a);
    const QePhysicsHullFace* answer = nullptr;
    bool outside = false;
    float nearest = 0.0f, t = 0.0f;
    for (uint32_t f = 0; f < hull.faceCount; ++f) {
        const QePhysicsHullFace& face = hull.faces[f];
        const QeVector4& v0 = hull.vertices[face.index[0]].position;
        float sa = qeVec3Dot(qeVec4Subtract(a, v0), face.normal);
        // Being in front of one face plane puts the start outside a convex hull. The first face
        // entered from the front can then be returned at once, because a segment enters a convex
        // hull only once. With a face at x = 1, going from x = 3 to x = -1 gives distances 2 and
        // -2 and a fraction of 0.5.
        if (sa > 0.0f) {
            outside = true;
            float u, v;
            if (qeVec3Dot(qeVec4Subtract(e, v0), face.normal) < 0.0f &&
                qePhysicsRayTriangle(a, d, v0, hull.vertices[face.index[1]].position,
                                     hull.vertices[face.index[2]].position, &t, &u, &v)) {
                *fraction = t;
                *normal = qePhysicsNormalise(qeMatrixTransformVector(m, face.normal));
                return true;
            }
        } else if (!outside && (answer == nullptr || -sa < nearest)) {
            // Inside so far: keeps the plane closest to the start. From x = 0.7 under a face at x
            // = 1, sa is -0.3 and the candidate depth 0.3. A start exactly on a plane counts as
            // inside, with depth 0.
            answer = &face;
            nearest = -sa;
        }
    }
    // A start found outside by a later face discards any inside candidate collected earlier.
    if (outside || answer == nullptr)
        return false;
    *fraction = 0.0f;
    *depth = nearest;
    *normal = qePhysicsNormalise(qeMatrixTransformVector(m, answer->normal));
    return true;
}

bool qePhysicsContactFaceConvex(const QePhysicsGeometry& geometry, const QeVector4& d, QePhysicsContactFace* out,
                                QePhysicsSupportCache* cache)
{
    const QePhysicsHull& hull = hullOf(geometry);
    const QeMatrix4& m = geometry.worldMatrixRead();
    QeVector4 local = qePhysicsToLocal(m, d);
    const QePhysicsHullVertex* vertex = supportVertex(geometry, local, cache);
    const QePhysicsHullFace* best = nullptr;
    float bestDot = 0.0f;
    // Only faces touching the support vertex are compared, not the whole hull.
    for (uint32_t i = 0; i < vertex->faceRefCount; ++i) {
        const QePhysicsHullFace& face = hull.faces[vertex->faceRefs[i]];
        float dot = qeVec3Dot(face.normal, local);
        if (best == nullptr || dot > bestDot)
            best = &face, bestDot = dot;
    }
    // The output record is untouched here, though the cache may already have been updated.
    if (best == nullptr)
        return false;
    out->axis = qeMatrixTransformVector(m, best->normal);
    out->axis.w = 0.0f;
    out->direction = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3; ++k)
        out->points[k] = qeMatrixTransformPoint(m, hull.vertices[best->index[k]].position);
    out->pointCount = 3;
    out->radius = 0.0f;
    out->length = 0.0f;
    out->margin = geometry.margin;
    // The dot product is a cosine only when d is unit length; 0.99 then means within about 8
    // degrees.
    out->aligned = bestDot > 0.99f || bestDot < -0.99f ? 1 : 0;
    out->edgeNormalsValid = 0;
    out->type = polygonFace;
    return true;
}

// Distances are along the line in the hull's own space, as no world matrix is applied. Faces are
// tested in index order and the scan stops once room values are stored, so the sort orders only
// those kept.
uint32_t QePhysicsGeomConvex::intersectRay(const QeVector4& start, const QeVector4& dir, float* out,
                                           uint32_t room) const
{
    uint32_t found = 0;
    for (uint32_t f = 0; f < hull->faceCount && found < room; ++f) {
        const QePhysicsHullFace& face = hull->faces[f];
        float t, u, v;
        uint8_t back;
        if (qePhysicsLineTriangle(start, dir, hull->vertices[face.index[0]].position,
                                  hull->vertices[face.index[1]].position, hull->vertices[face.index[2]].position, &t,
                                  &u, &v, &back))
            out[found++] = t;
    }
    std::sort(out, out + found);
    return found;
}

// The caller must provide room for vertexCount entries.
uint32_t QePhysicsGeomConvex::getHullVertices(QeVector4* out, float scale) const
{
    for (uint32_t v = 0; v < hull->vertexCount; ++v)
        out[v] = qeVec4Scale4(hull->vertices[v].position, scale);
    return hull->vertexCount;
}

void QePhysicsGeomConvex::getHullMesh(QeVector4* vertices, uint32_t* triangles, uint32_t* vertexCount,
                                      uint32_t* triangleCount, float scale, uint32_t) const
{
    *vertexCount = getHullVertices(vertices, scale);
    // Indices are copied unchanged because the vertices were written in hull order. Face 2 fills
    // entries 6 to 8, so the array needs three entries per face.
    for (uint32_t f = 0; f < hull->faceCount; ++f)
        for (int k = 0; k < 3; ++k)
            triangles[3 * f + k] = hull->faces[f].index[k];
    *triangleCount = hull->faceCount;
}

} // namespace qevo
