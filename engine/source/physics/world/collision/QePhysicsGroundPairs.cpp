// Convex against ground. Ground triangles never become geometries of their own: each gathered
// triangle is loaded in turn into the one scratch triangle of the cache entry (quad tree) or of
// the kd list, and GJK runs with the triangle as shape A at the origin (its vertices are already
// in world space) and the convex as shape B at its world matrix. The pair's cached direction
// carries from triangle to triangle.
#include "physics/world/collision/QePhysicsGroundPairs.h"

#include "physics/world/collision/QePhysicsCollisionWorker.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/collision/QePhysicsConvexPairs.h"
#include "physics/world/collision/QePhysicsGjk.h"
#include "physics/world/collision/QePhysicsIntersect.h"
#include "physics/world/collision/QePhysicsManifold.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/ground/QePhysicsGroundData.h"
#include "physics/world/ground/QePhysicsKdTree.h"
#include "physics/world/ground/QePhysicsQuadTree.h"
#include "physics/world/ground/QePhysicsTriangleCache.h"
#include "physics/world/shapes/QePhysicsConvexShape.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsGeomTriangle.h"
#include "physics/world/shapes/QePhysicsKindTables.h"

#include <cmath>

namespace qevo {

// m; a degenerate witness vector: closer points make no contact with a triangle. A body resting
// on several ground triangles lies within a millimetre of most of them; dropping those (as the
// convex pairs' 0.5 mm would) took half its contacts away every few steps and it never slept.
static constexpr float COINCIDING = 1e-5f;
// m the cores must lie apart for the closed-form sphere answer; nearer, GJK's fallback decides.
static constexpr float CORES_APART = 1e-4f;
// m added to a bounding sphere's reach before a triangle is passed over without GJK, so float
// error in the closest point never drops a touch.
static constexpr float REACH_SLACK = 1e-3f;

namespace {

// The triangles one query gathered from one ground, loaded one at a time.
struct GroundTriangles {
    QePhysicsGeometry* ground;
    const VCQuadTree* quad;              // exactly one of quad and kd
    const KdTree* kd;
    const QePhysicsTriangleCache* cache; // the quad tree's entry
    const QePhysicsKdTriangleList* list;
    const QeMatrix4* frame;              // the ground's world matrix, null for the identity
    QePhysicsGeomTriangle* scratch;

    uint32_t count() const { return quad != nullptr ? cache->acceptedCount : list->count; }

    // Loads triangle i into the scratch triangle; its edge flags (7 for the kd tree, which has
    // no edge rule) into *edges.
    void load(uint32_t i, uint32_t* edges) const
    {
        QeVector4 v[3];
        if (quad != nullptr) {
            quad->triangleVertices(cache->accepted[i], v);
            *edges = quad->triangleEdgeFlags(cache->accepted[i]);
        } else {
            kd->triangleVertices(list->triangles[i], v);
            *edges = 7;
        }
        if (frame != nullptr)
            for (QeVector4& p : v)
                p = qeMatrixTransformPoint(*frame, p);
        scratch->load(v[0], v[1], v[2]);
    }

    // Before a contact is made: the triangle stands for the ground, with its body and material.
    void standForGround(uint32_t i) const
    {
        QePhysicsMaterial* m = quad != nullptr ? quad->triangleMaterial(cache->accepted[i])
                                               : kd->triangleMaterial(list->triangles[i]);
        scratch->material = m != nullptr ? m : ground->material;
        scratch->body = ground->body;
        scratch->source = ground;
        // The contact rules (limits, slopes) read the flags of the geometry a record names.
        scratch->flagsA = ground->flagsA;
        scratch->flagsB = ground->flagsB;
        scratch->flagsC = ground->flagsC;
        scratch->contactLimit = ground->contactLimit;
        scratch->slopeLimitFactor = ground->slopeLimitFactor;
    }
};

// What GJK found between the loaded triangle and the convex.
enum class Touch { none, coinciding, found };

struct TouchResult {
    QeVector4 groundPoint;
    QeVector4 convexPoint;
    QeVector4 normal; // from the ground towards the convex
    float depth;
};

} // namespace

static GroundTriangles quadTriangles(QePhysicsGeometry* ground, const QePhysicsTriangleCache& cache)
{
    return GroundTriangles{ground, static_cast<const VCQuadTree*>(ground), nullptr, &cache, nullptr,
                           qePhysicsGroundFrame(*ground), cache.scratch};
}

static GroundTriangles kdTriangles(QePhysicsGeometry* ground, const QePhysicsKdTriangleList& list)
{
    return GroundTriangles{ground, nullptr, static_cast<const KdTree*>(ground), nullptr, &list,
                           qePhysicsGroundFrame(*ground), list.scratch};
}

static QePhysicsGjkShape triangleShape(QePhysicsGeomTriangle* t, QePhysicsSupportCache* cache)
{
    return QePhysicsGjkShape{t, &qePhysicsKindSupport[QE_PHYSICS_TRIANGLE_ROW], cache, t->margin};
}

static QePhysicsGjkShape convexShape(const QePhysicsGeometry* g, QePhysicsSupportCache* cache)
{
    return QePhysicsGjkShape{g, &qePhysicsKindSupport[g->kind], cache->init(*g), g->margin};
}

// The radius about the geometry's origin that holds its margin-grown shape; none (infinite) for
// the hull, whose points may lie anywhere about its origin.
static float boundingRadius(const QePhysicsGeometry& g)
{
    switch (g.kind) {
    case QE_PHYSICS_BOX: {
        const QeVector4& h = static_cast<const QePhysicsGeomBox&>(g).halfExtents;
        return std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z) + g.margin;
    }
    case QE_PHYSICS_SPHERE:
        return static_cast<const QePhysicsGeomSphere&>(g).radius + g.margin;
    case QE_PHYSICS_CAPSULE: {
        const QePhysicsGeomCapsule& c = static_cast<const QePhysicsGeomCapsule&>(g);
        return c.radius + c.halfLength + g.margin;
    }
    case QE_PHYSICS_CYLINDER: {
        const QePhysicsGeomCylinder& c = static_cast<const QePhysicsGeomCylinder&>(g);
        return std::sqrt(c.radius * c.radius + c.halfHeight * c.halfHeight) + g.margin;
    }
    case QE_PHYSICS_CONE: {
        const QePhysicsGeomCone& c = static_cast<const QePhysicsGeomCone&>(g);
        return qeMaxFloat(std::fabs(c.apexHeight), std::sqrt(c.baseHeight * c.baseHeight + c.radius * c.radius)) +
               g.margin;
    }
    default:
        return INFINITY;
    }
}

// Whether the loaded triangle lies beyond `reach` of `centre`: most triangles a query box
// gathers beside a body resting on the ground are, and GJK would spend a full run on each to
// find them apart.
static bool beyondReach(const GroundTriangles& tris, const QeVector4& centre, float reach)
{
    if (!(reach < INFINITY))
        return false;
    const QeVector4* v = tris.scratch->vertices;
    QeVector4 c = centre, q;
    c.w = 1.0f;
    float limit = reach + tris.scratch->margin + REACH_SLACK;
    return qePhysicsClosestPointOnTriangle(c, v[0], v[1], v[2], &q) > limit * limit;
}

// m a convex must stand clear of a triangle's plane beyond the margins before the plane alone
// rules a touch out, and a landing point must lie inside the triangle's edges before the plane
// alone places the landing.
static constexpr float PLANE_SLACK = 1e-4f;

namespace {

// Where the convex's core comes nearest to the loaded triangle's plane: the plane's normal
// turned towards the convex's origin, the core's deepest point along it and that point's height
// over the plane. Heights past the margins rule out every touch with the triangle.
struct PlaneReach {
    QeVector4 normal;
    QeVector4 low;
    float height;
};

} // namespace

static PlaneReach planeReach(const GroundTriangles& tris, const QePhysicsGeometry& convex, const QeMatrix4& world,
                             QePhysicsSupportCache* cache)
{
    PlaneReach r;
    tris.scratch->computeNormal(&r.normal);
    const QeVector4& v0 = tris.scratch->vertices[0];
    if (qeVec3Dot(qeVec4Subtract(world.row[3], v0), r.normal) < 0.0f)
        r.normal = qeVec4Scale(r.normal, -1.0f);
    qePhysicsKindSupport[convex.kind].world(&r.low, qeVec4Scale(r.normal, -1.0f), world, cache, convex);
    r.height = qeVec3Dot(qeVec4Subtract(r.low, v0), r.normal);
    return r;
}

// Whether q, on the loaded triangle's plane (unit normal n), lies inside its three edges by
// `clearance` at least.
static bool insideEdges(const GroundTriangles& tris, const QeVector4& q, const QeVector4& n,
                        float clearance = PLANE_SLACK)
{
    const QeVector4* v = tris.scratch->vertices;
    int32_t positive = 0, negative = 0;
    for (int32_t i = 0; i < 3; ++i) {
        QeVector4 edge = qeVec4Subtract(v[(i + 1) % 3], v[i]);
        float side = qeVec3Dot(qeVec3Cross(edge, qeVec4Subtract(q, v[i])), n);
        float least = clearance * qeVec3Length(edge);
        positive += side > least ? 1 : 0;
        negative += side < -least ? 1 : 0;
    }
    return positive == 3 || negative == 3;
}

// The quad tree's edge rule: near an edge shared with a neighbour (flagged) the face normal
// stands, near an open edge the direction towards the convex across it.
static QeVector4 edgeRuleNormal(const GroundTriangles& tris, uint32_t edges, const QeVector4& normal,
                                const QeVector4& groundPoint, const QeVector4& convexPosition)
{
    QeVector4 face, n = normal;
    tris.scratch->computeNormal(&face);
    uint8_t steep = 0;
    qePhysicsTriangleEdgeNormal(edges, face, &n, groundPoint, *tris.scratch, convexPosition, &steep);
    return n;
}

// The sweep hit of a convex that set out from `start` and touched the loaded triangle along
// `normal` at `fraction` of its motion; on a quad tree the edge rule reads where on the
// triangle's plane (unit normal `face`, either side) the convex arrived.
static QePhysicsSweepHit arrival(const GroundTriangles& tris, uint32_t edges, const QeVector4& face,
                                 const QeVector4& start, const QeVector4& motion, float fraction, QeVector4 normal)
{
    QeVector4 at = qeVec4AddPoint(start, qeVec4Scale(motion, fraction));
    if (tris.quad != nullptr) {
        float height = qeVec3Dot(qeVec4Subtract(at, tris.scratch->vertices[0]), face);
        normal = edgeRuleNormal(tris, edges, normal, qeVec4Subtract(at, qeVec4Scale(face, height)), at);
    }
    return QePhysicsSweepHit{at, normal, fraction, 0};
}

// A sphere whose centre lies farther from the triangle than its radius, in closed form with
// GJK's contract (points on the margin-grown shapes, the cache from the sphere towards the
// triangle): none when the gap reaches the margins, found with the points, coinciding (meaning:
// ask GJK) when the cores overlap, where the penetration fallback decides. Spheres on terrain
// spend most of their pair time here.
static Touch sphereTouch(const GroundTriangles& tris, const QePhysicsGjkShape& triangle, const QePhysicsGjkShape& sphere,
                         const QeMatrix4& world, QeVector4* cache, QeVector4* pa, QeVector4* pb)
{
    const QeVector4* v = tris.scratch->vertices;
    QeVector4 centre = world.row[3];
    centre.w = 1.0f;
    QeVector4 q;
    float distance = std::sqrt(qePhysicsClosestPointOnTriangle(centre, v[0], v[1], v[2], &q));
    float r = static_cast<const QePhysicsGeomSphere*>(sphere.geometry)->radius;
    if (!std::isfinite(distance) || !(distance > r + CORES_APART))
        return Touch::coinciding;
    if (!(distance - r < triangle.margin + sphere.margin))
        return Touch::none;
    QeVector4 n = qeVec4Scale(qeVec4Subtract(centre, q), 1.0f / distance);
    n.w = 0.0f;
    *cache = qeVec4Scale(n, -1.0f);
    *pa = qeVec4AddPoint(q, qeVec4Scale(n, triangle.margin));
    *pb = qeVec4AddPoint(centre, qeVec4Scale(n, -(r + sphere.margin)));
    pa->w = pb->w = 1.0f;
    return Touch::found;
}

// A convex sunk into the face of the loaded triangle from above, in the answer GJK's fallback
// comes to there: the face normal, and the deepest point of the convex against the face under
// it. Only where that point lies inside the edges by more than the depth and the convex's origin
// stands above the plane by more than the depth, so no way out across an edge or down through
// the triangle is shorter. Resting bodies lie a few centimetres into the ground (the position
// pass leaves its slop), so most ground contacts are of this kind.
static bool faceTouch(const GroundTriangles& tris, const QePhysicsGjkShape& triangle,
                      const QePhysicsGjkShape& convex, const QeMatrix4& world, const PlaneReach& plane,
                      QeVector4* cache, QeVector4* pa, QeVector4* pb)
{
    float depth = triangle.margin + convex.margin - plane.height;
    if (!(depth > COINCIDING))
        return false;
    float centre = qeVec3Dot(qeVec4Subtract(world.row[3], tris.scratch->vertices[0]), plane.normal);
    if (!(centre > depth))
        return false;
    QeVector4 onPlane = qeVec4Subtract(plane.low, qeVec4Scale(plane.normal, plane.height));
    if (!insideEdges(tris, onPlane, plane.normal, qeMaxFloat(depth, PLANE_SLACK)))
        return false;
    *pa = qeVec4AddPoint(onPlane, qeVec4Scale(plane.normal, triangle.margin));
    *pb = qeVec4AddPoint(*pa, qeVec4Scale(plane.normal, -depth));
    pa->w = pb->w = 1.0f;
    *cache = qeVec4Scale(plane.normal, -1.0f);
    return true;
}

// GJK and the penetration fallback of the loaded triangle against the convex at `world`; the
// face's own answer first where `plane` (the convex's reach to the triangle's plane) gives it.
static Touch touchTriangle(QePhysicsCollisionWorker* worker, const GroundTriangles& tris,
                           const QePhysicsGjkShape& triangle, const QePhysicsGjkShape& convex, uint32_t edges,
                           const QeMatrix4& world, const PlaneReach& plane, QeVector4* cache, TouchResult* out)
{
    QeVector4 pa, pb;
    Touch near = convex.geometry->kind == QE_PHYSICS_SPHERE ? sphereTouch(tris, triangle, convex, world, cache, &pa, &pb)
                                                            : Touch::coinciding;
    if (near == Touch::none)
        return Touch::none;
    if (near == Touch::coinciding && faceTouch(tris, triangle, convex, world, plane, cache, &pa, &pb))
        near = Touch::found;
    if (near == Touch::coinciding && !worker->gjk.closestPoints(triangle, convex, nullptr, world, cache, &pa, &pb))
        return Touch::none;
    QeVector4 d = qeVec4Subtract(pa, pb);
    float length = qeVec3Length(d);
    if (!(length > COINCIDING))
        return Touch::coinciding;
    out->groundPoint = pa;
    out->convexPoint = pb;
    out->depth = length;
    QeVector4 n = qeVec4Scale(d, 1.0f / length), wa = pa, wb = pb;
    qePhysicsOrientContact(tris.scratch->vertices[0], world.row[3], &n, &wa, &wb);
    out->normal = tris.quad != nullptr ? edgeRuleNormal(tris, edges, n, pa, world.row[3]) : n;
    return Touch::found;
}

static uint32_t groundContacts(QePhysicsGeometry* convex, const GroundTriangles& tris, QePhysicsContact* contacts,
                               uint32_t limit, QeVector4* cache, const QeMatrix4& world,
                               QePhysicsCollisionWorker* worker)
{
    uint8_t hard = qePhysicsHardPair(*convex, *convex); // the ground's material plays no part
    QePhysicsSupportCache convexCache = {}, triangleCache = {};
    QePhysicsGjkShape b = convexShape(convex, &convexCache);
    QePhysicsGjkShape a = triangleShape(tris.scratch, &triangleCache);
    QePhysicsContactFaceRoutine convexFace = qePhysicsKindContactFace[convex->kind];
    QePhysicsContactFaceRoutine triangleFace = qePhysicsKindContactFace[QE_PHYSICS_TRIANGLE_ROW];
    float reach = boundingRadius(*convex);
    uint32_t made = 0;
    for (uint32_t i = 0; i < tris.count() && made < limit; ++i) {
        uint32_t edges = 7;
        tris.load(i, &edges);
        // The plane first: it turns most triangles away at half the cost of the closest point.
        PlaneReach plane = planeReach(tris, *convex, world, &convexCache);
        if (plane.height > a.margin + b.margin + PLANE_SLACK)
            continue;
        if (beyondReach(tris, world.row[3], reach))
            continue;
        TouchResult touch;
        if (touchTriangle(worker, tris, a, b, edges, world, plane, cache, &touch) != Touch::found)
            continue;
        tris.standForGround(i);
        // The quad tree's contacts sit on the convex, the kd tree's on the triangle.
        const QeVector4& at = tris.quad != nullptr ? touch.convexPoint : touch.groundPoint;
        int32_t k = qePhysicsFeatureContacts(convex, tris.scratch, convexFace, triangleFace, at, touch.normal,
                                             touch.depth, contacts + made, int32_t(limit - made), contacts,
                                             &convexCache, &triangleCache, hard);
        made += k > 0 ? uint32_t(k) : 0u;
    }
    return made < limit ? made : limit;
}

void qePhysicsKdTreeGather(const KdTree& ground, const QePhysicsGeometry& convex, const QeMatrix4& matrix,
                           QeMatrix4* relative, const QeVector4* motion, QePhysicsCollisionWorker& worker)
{
    QePhysicsKdTriangleList* list = worker.kdTriangles;
    if (list == nullptr)
        return;
    list->clear();
    if (list->scratch != nullptr)
        list->scratch->margin = ground.margin;
    QePhysicsBounds box;
    qePhysicsGroundQueryBox(ground, convex, matrix, relative, motion, &box);
    ground.collectNode(box.min, box.max, ground.nodes, *list);
}

// The quad tree's triangles near the convex (placed by `matrix`, widened by `motion`) in a
// cache of the worker, every cache freed first; null when none is left or nothing was found.
static const QePhysicsTriangleCache* gatherQuad(QePhysicsGeometry* ground, const QePhysicsGeometry& convex,
                                                const QeMatrix4& matrix, const QeVector4* motion,
                                                QePhysicsCollisionWorker* worker)
{
    if (worker->triangleCacheCapacity == 0)
        return nullptr;
    worker->emptyTriangleCaches();
    static_cast<const VCQuadTree*>(ground)->queryGeometry(convex, matrix, nullptr, motion, *worker, false);
    const QePhysicsTriangleCache* entry = worker->findTriangleCache(ground);
    return entry != nullptr && entry->acceptedCount != 0 ? entry : nullptr;
}

uint32_t qePhysicsConvexQuadTreeContacts(QePhysicsGeometry* convex, QePhysicsGeometry* ground,
                                         QePhysicsContact* contacts, uint32_t limit, QeVector4* cache,
                                         const QeMatrix4&, const QeMatrix4& worldConvex, const QeMatrix4&,
                                         const QeMatrix4&, QePhysicsCollisionWorker* worker)
{
    const QePhysicsTriangleCache* entry = gatherQuad(ground, *convex, worldConvex, nullptr, worker);
    if (entry == nullptr || limit == 0)
        return 0;
    return groundContacts(convex, quadTriangles(ground, *entry), contacts, limit, cache, worldConvex, worker);
}

uint32_t qePhysicsConvexKdTreeContacts(QePhysicsGeometry* convex, QePhysicsGeometry* ground,
                                       QePhysicsContact* contacts, uint32_t limit, QeVector4* cache,
                                       const QeMatrix4&, const QeMatrix4& worldConvex, const QeMatrix4&,
                                       const QeMatrix4&, QePhysicsCollisionWorker* worker)
{
    if (worker->kdTriangles == nullptr || limit == 0)
        return 0;
    qePhysicsKdTreeGather(*static_cast<const KdTree*>(ground), *convex, worldConvex, nullptr, nullptr, *worker);
    return groundContacts(convex, kdTriangles(ground, *worker->kdTriangles), contacts, limit, cache, worldConvex,
                          worker);
}

static bool anyTriangleOverlaps(QePhysicsGeometry* convex, const GroundTriangles& tris, QeVector4* cache,
                                QePhysicsCollisionWorker* worker)
{
    QePhysicsSupportCache convexCache = {}, triangleCache = {};
    QePhysicsGjkShape b = convexShape(convex, &convexCache);
    QePhysicsGjkShape a = triangleShape(tris.scratch, &triangleCache);
    static const QeMatrix4 origin = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    for (uint32_t i = 0; i < tris.count(); ++i) {
        uint32_t edges = 7;
        tris.load(i, &edges);
        if (qePhysicsGjkOverlap(&worker->gjk, a, b, origin, convex->worldMatrixRead(), cache))
            return true;
    }
    return false;
}

bool qePhysicsConvexQuadTreeOverlap(QePhysicsGeometry* convex, QePhysicsGeometry* ground, QeVector4* cache,
                                    QePhysicsCollisionWorker* worker)
{
    const QePhysicsTriangleCache* entry = worker->findTriangleCache(ground);
    if (entry == nullptr || entry->acceptedCount == 0)
        return false;
    return anyTriangleOverlaps(convex, quadTriangles(ground, *entry), cache, worker);
}

bool qePhysicsConvexKdTreeOverlap(QePhysicsGeometry* convex, QePhysicsGeometry* ground, QeVector4* cache,
                                  QePhysicsCollisionWorker* worker)
{
    if (worker->kdTriangles == nullptr || worker->kdTriangles->scratch == nullptr)
        return false;
    return anyTriangleOverlaps(convex, kdTriangles(ground, *worker->kdTriangles), cache, worker);
}

uint32_t qePhysicsConvexGroundSweep(QePhysicsGeometry* convex, QePhysicsGeometry* ground,
                                    const QeMatrix4& startConvex, const QeMatrix4& worldConvex, const QeMatrix4&,
                                    const QeMatrix4&, QePhysicsSweepHit* hits, uint32_t room, QeVector4* cache,
                                    QePhysicsCollisionWorker* worker)
{
    if (room == 0 || qePhysicsHardPair(*convex, *convex) == 0)
        return 0;
    QeVector4 motion = qeVec4Subtract(worldConvex.row[3], startConvex.row[3]);
    motion.w = 0.0f;
    GroundTriangles tris;
    if (ground->kind == QE_PHYSICS_QUAD_TREE) {
        const QePhysicsTriangleCache* entry = gatherQuad(ground, *convex, startConvex, &motion, worker);
        if (entry == nullptr)
            return 0;
        tris = quadTriangles(ground, *entry);
    } else {
        if (worker->kdTriangles == nullptr || worker->kdTriangles->scratch == nullptr)
            return 0;
        qePhysicsKdTreeGather(*static_cast<const KdTree*>(ground), *convex, startConvex, nullptr, &motion, *worker);
        tris = kdTriangles(ground, *worker->kdTriangles);
    }
    QePhysicsSupportCache convexCache = {}, triangleCache = {};
    QePhysicsGjkShape b = convexShape(convex, &convexCache);
    QePhysicsGjkShape a = triangleShape(tris.scratch, &triangleCache);
    QeVector4 castEnd = motion;
    castEnd.w = 1.0f;
    // From the middle of the motion, the sphere must reach half the motion further.
    QeVector4 middle = qeVec4AddPoint(startConvex.row[3], qeVec4Scale(motion, 0.5f));
    float reach = boundingRadius(*convex) + 0.5f * qeVec3Length(motion);
    uint32_t n = 0;
    for (uint32_t i = 0; i < tris.count() && n < room; ++i) {
        uint32_t edges = 7;
        tris.load(i, &edges);
        // Clear of the plane at the start: the plane tells when the core comes within the
        // margins of it, and where that lies inside the triangle the convex lands on its face
        // then; a landing by an edge or a corner is left to the cast. The plane is asked before
        // the reach, as it turns away more triangles for less.
        PlaneReach plane = planeReach(tris, *convex, startConvex, &convexCache);
        const float margins = a.margin + b.margin;
        const bool aboveAtStart = plane.height > margins + PLANE_SLACK;
        const float closing = -qeVec3Dot(motion, plane.normal);
        if (aboveAtStart && !(plane.height - closing <= margins))
            continue; // never within the margins of the plane during the motion
        if (beyondReach(tris, middle, reach))
            continue;
        if (aboveAtStart) {
            float fraction = (plane.height - margins) / closing;
            QeVector4 landing = qeVec4AddPoint(plane.low, qeVec4Scale(motion, fraction));
            QeVector4 onFace = qeVec4Subtract(landing, qeVec4Scale(plane.normal, margins));
            if (fraction > 0.0f && fraction <= 1.0f && insideEdges(tris, onFace, plane.normal)) {
                hits[n++] = arrival(tris, edges, plane.normal, startConvex.row[3], motion, fraction, plane.normal);
                continue;
            }
        }
        TouchResult touch;
        Touch t = touchTriangle(worker, tris, a, b, edges, startConvex, plane, cache, &touch);
        if (t == Touch::found) {
            hits[n++] = QePhysicsSweepHit{touch.convexPoint, touch.normal, 0.0f, 0};
            continue;
        }
        QeVector4 point, normal;
        float fraction = 0.0f;
        int32_t found = t == Touch::coinciding ? -1
                                               : worker->gjk.castShape(a, nullptr, QeVector4{0.0f, 0.0f, 0.0f, 1.0f},
                                                                       castEnd, &point, &normal, &fraction, &b,
                                                                       &startConvex);
        if (found == -1) {
            // Touching at the start, on the surface or a skin away (where the last sweep left
            // it): still a hit along the face, or a fast body would pass through this step,
            // since the contact pass makes no contact that close either.
            QeVector4 face;
            tris.scratch->computeNormal(&face);
            if (qeVec3Length(face) > 0.0f)
                hits[n++] = QePhysicsSweepHit{startConvex.row[3], face, 0.0f, 0};
            continue;
        }
        if (found != 1 || !(fraction > 0.0f))
            continue;
        hits[n++] = arrival(tris, edges, plane.normal, startConvex.row[3], motion, fraction, qePhysicsNormalise(normal));
    }
    return n;
}

void qePhysicsSetGroundCells(QePhysicsCollisionWorld* world)
{
    const uint32_t kinds[] = {QE_PHYSICS_BOX,      QE_PHYSICS_SPHERE, QE_PHYSICS_CAPSULE,
                              QE_PHYSICS_CYLINDER, QE_PHYSICS_CONE,   QE_PHYSICS_CONVEX};
    for (uint32_t c : kinds) {
        QePhysicsPairCell quad = {qePhysicsConvexQuadTreeContacts, qePhysicsConvexQuadTreeOverlap,
                                  qePhysicsConvexGroundSweep, 0};
        QePhysicsPairCell kd = {qePhysicsConvexKdTreeContacts, qePhysicsConvexKdTreeOverlap,
                                qePhysicsConvexGroundSweep, 0};
        world->setPairCell(c, QE_PHYSICS_QUAD_TREE, quad);
        world->setPairCell(c, QE_PHYSICS_KD_TREE, kd);
        quad.swap = kd.swap = 1;
        world->setPairCell(QE_PHYSICS_QUAD_TREE, c, quad);
        world->setPairCell(QE_PHYSICS_KD_TREE, c, kd);
    }
}

} // namespace qevo
