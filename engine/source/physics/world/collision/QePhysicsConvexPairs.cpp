// Convex pair routines.
#include "physics/world/collision/QePhysicsConvexPairs.h"

#include "physics/world/collision/QePhysicsCollisionWorker.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/collision/QePhysicsGjk.h"
#include "physics/world/collision/QePhysicsIntersect.h"
#include "physics/world/collision/QePhysicsManifold.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsCapsuleCone.h"
#include "physics/world/shapes/QePhysicsConvexShape.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/shapes/QePhysicsKindTables.h"
#include "physics/world/world/QePhysicsMaterial.h"

#include <cmath>

namespace qevo {

static constexpr float NO_SEPARATION = -999.0f;
static constexpr float LEAST_AXIS = 1e-6f;     // shorter edge axes come from parallel edges
static constexpr int REFERENCE_ROUNDS = 6;

static bool soft(const QePhysicsMaterial* m)
{
    return m != nullptr && (m->minSoftK != 0.0f || m->minSoftS != 0.0f || m->maxSoftK != 0.0f || m->maxSoftS != 0.0f);
}

uint8_t qePhysicsHardPair(const QePhysicsGeometry& a, const QePhysicsGeometry& b)
{
    return uint8_t(soft(a.material) || soft(b.material) ? 0 : 1);
}

// The shape with its support cache, made ready for this query (only a hull reads it).
static QePhysicsGjkShape shapeOf(const QePhysicsGeometry* g, QePhysicsSupportCache* cache)
{
    return QePhysicsGjkShape{g, &qePhysicsKindSupport[g->kind], cache->init(*g), g->margin};
}

static QePhysicsContactFaceRoutine faceOf(const QePhysicsGeometry* g)
{
    return g->kind < QE_PHYSICS_SUPPORT_ROWS ? qePhysicsKindContactFace[g->kind] : nullptr;
}

static QeVector4 fromLocal(const QeMatrix4& m, const QeVector4& local)
{
    return qeVec4Add(qeVec4Add(qeVec4Scale(m.row[0], local.x), qeVec4Scale(m.row[1], local.y)),
                     qeVec4Scale(m.row[2], local.z));
}

// The point clamped into the box of centre and axes m and half extents h.
static QeVector4 clampIntoBox(const QeMatrix4& m, const QeVector4& h, const QeVector4& p)
{
    QeVector4 l = qePhysicsToLocal(m, qeVec4Subtract(p, m.row[3]));
    l.x = qeMaxFloat(-h.x, qeMinFloat(l.x, h.x));
    l.y = qeMaxFloat(-h.y, qeMinFloat(l.y, h.y));
    l.z = qeMaxFloat(-h.z, qeMinFloat(l.z, h.z));
    return qeVec4AddPoint(m.row[3], fromLocal(m, l));
}

uint32_t qePhysicsBoxBoxContacts(QePhysicsGeometry* first, QePhysicsGeometry* second, QePhysicsContact* contacts,
                                 uint32_t limit, QeVector4* cache, const QeMatrix4&, const QeMatrix4& worldFirst,
                                 const QeMatrix4&, const QeMatrix4& worldSecond, QePhysicsCollisionWorker*)
{
    const QeVector4& hA = static_cast<const QePhysicsGeomBox*>(first)->halfExtents;
    const QeVector4& hB = static_cast<const QePhysicsGeomBox*>(second)->halfExtents;
    float m = first->margin + second->margin;
    float best = NO_SEPARATION;
    QeVector4 bestAxis = {0.0f, 1.0f, 0.0f, 0.0f};
    QeVector4 t = qePhysicsToLocal(worldFirst, qeVec4Subtract(worldSecond.row[3], worldFirst.row[3]));
    QeVector4 b[3];
    for (int j = 0; j < 3; ++j)
        b[j] = qePhysicsToLocal(worldFirst, worldSecond.row[j]);
    const float* ha = &hA.x;
    const float* hb = &hB.x;
    // False once an axis separates the boxes by more than the margins.
    auto test = [&](const QeVector4& n) {
        const float* nl = &n.x;
        float reach = 0.0f;
        for (int i = 0; i < 3; ++i)
            reach += ha[i] * std::fabs(nl[i]) + hb[i] * std::fabs(qeVec3Dot(b[i], n));
        float separation = std::fabs(qeVec3Dot(t, n)) - reach;
        if (separation > best) {
            best = separation;
            bestAxis = n;
            *cache = fromLocal(worldFirst, n);
        }
        return !(separation > m);
    };
    QeVector4 cached = qePhysicsToLocal(worldFirst, *cache);
    if (qeVec3Length(cached) > 0.0f && !test(qePhysicsNormalise(cached)))
        return 0;
    for (int i = 0; i < 3; ++i) {
        QeVector4 e = {0.0f, 0.0f, 0.0f, 0.0f};
        (&e.x)[i] = 1.0f;
        if (!test(b[i]) || !test(e))
            return 0;
    }
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            QeVector4 e = {0.0f, 0.0f, 0.0f, 0.0f};
            (&e.x)[i] = 1.0f;
            QeVector4 axis = qeVec3Cross(e, b[j]);
            float length = qeVec3Length(axis);
            if (!(length > LEAST_AXIS))
                continue;
            if (!test(qeVec4Scale(axis, 1.0f / length)))
                return 0;
        }
    if (!(best > NO_SEPARATION))
        return 0; // only NaN reaches here: nothing sound to report
    QeVector4 point = qeVec4Scale(qeVec4Add(worldFirst.row[3], worldSecond.row[3]), 0.5f);
    point.w = 1.0f;
    for (int round = 0; round < REFERENCE_ROUNDS; ++round) {
        QeVector4 p = clampIntoBox(worldFirst, hA, point);
        QeVector4 q = clampIntoBox(worldSecond, hB, p);
        point = qeVec4Scale(qeVec4Add(p, q), 0.5f);
        point.w = 1.0f;
    }
    QeVector4 normal = fromLocal(worldFirst, bestAxis);
    if (qeVec3Dot(qeVec4Subtract(worldSecond.row[3], worldFirst.row[3]), normal) < 0.0f)
        normal = qeVec4Scale(normal, -1.0f);
    return uint32_t(qePhysicsFeatureContacts(second, first, faceOf(second), faceOf(first), point, normal, m - best,
                                             contacts, int32_t(limit), contacts, nullptr, nullptr,
                                             qePhysicsHardPair(*first, *second)));
}

// The unit normal between GJK's two points, from the first towards the second; false when the
// points coincide (within 1 mm), which makes no contact.
static bool contactNormal(const QeMatrix4& first, const QeMatrix4& second, QeVector4* pa, QeVector4* pb, QeVector4* n,
                          float* length)
{
    QeVector4 d = qeVec4Subtract(*pa, *pb);
    *length = qeVec3Length(d);
    if (!(*length > QE_PHYSICS_COINCIDING_POINTS))
        return false;
    *n = qeVec4Scale(d, 1.0f / *length);
    qePhysicsOrientContact(first.row[3], second.row[3], n, pa, pb);
    return true;
}

// Two spheres in closed form, with GJK's contract: true when the cores lie less than the margins
// apart or overlap, each point on its sphere grown by its margin, facing the other; the cache
// gets the direction from the second to the first. Concentric spheres part along the cache, or
// along X without one. A pit of spheres spends most of its pair time here, and the answer is
// exact where GJK's is within its tolerance.
static bool sphereClosestPoints(const QePhysicsGeometry& first, const QePhysicsGeometry& second,
                                const QeMatrix4& worldFirst, const QeMatrix4& worldSecond, QeVector4* cache,
                                QeVector4* pa, QeVector4* pb)
{
    float ra = static_cast<const QePhysicsGeomSphere&>(first).radius;
    float rb = static_cast<const QePhysicsGeomSphere&>(second).radius;
    QeVector4 d = qeVec4Subtract(worldFirst.row[3], worldSecond.row[3]);
    d.w = 0.0f;
    float distance = qeVec3Length(d);
    float reach = ra + rb + first.margin + second.margin;
    if (!(distance < reach) || !std::isfinite(reach))
        return false; // apart, or NaN somewhere
    QeVector4 u;
    if (distance > 0.0f) {
        u = qeVec4Scale(d, 1.0f / distance);
    } else {
        u = qePhysicsNormalise(*cache);
        if (!(qeVec3Length(u) > 0.0f))
            u = QeVector4{1.0f, 0.0f, 0.0f, 0.0f};
    }
    *cache = u;
    *pa = qeVec4AddPoint(worldFirst.row[3], qeVec4Scale(u, -(ra + first.margin)));
    *pb = qeVec4AddPoint(worldSecond.row[3], qeVec4Scale(u, rb + second.margin));
    pa->w = pb->w = 1.0f;
    return true;
}

// The two closest points of a pair (see QePhysicsGjk::closestPoints).
static bool closestPoints(QePhysicsCollisionWorker* worker, const QePhysicsGjkShape& a, const QePhysicsGjkShape& b,
                          const QeMatrix4& worldFirst, const QeMatrix4& worldSecond, QeVector4* cache, QeVector4* pa,
                          QeVector4* pb)
{
    if (a.geometry->kind == QE_PHYSICS_SPHERE && b.geometry->kind == QE_PHYSICS_SPHERE)
        return sphereClosestPoints(*a.geometry, *b.geometry, worldFirst, worldSecond, cache, pa, pb);
    return worker->gjk.closestPoints(a, b, &worldFirst, worldSecond, cache, pa, pb);
}

uint32_t qePhysicsConvexContacts(QePhysicsGeometry* first, QePhysicsGeometry* second, QePhysicsContact* contacts,
                                 uint32_t limit, QeVector4* cache, const QeMatrix4&, const QeMatrix4& worldFirst,
                                 const QeMatrix4&, const QeMatrix4& worldSecond, QePhysicsCollisionWorker* worker)
{
    uint8_t hard = qePhysicsHardPair(*first, *second);
    QePhysicsSupportCache cacheFirst = {}, cacheSecond = {};
    QeVector4 pa, pb;
    if (!closestPoints(worker, shapeOf(first, &cacheFirst), shapeOf(second, &cacheSecond), worldFirst, worldSecond,
                       cache, &pa, &pb))
        return 0;
    QeVector4 n;
    float length = 0.0f;
    if (!contactNormal(worldFirst, worldSecond, &pa, &pb, &n, &length))
        return 0;
    return uint32_t(qePhysicsFeatureContacts(second, first, faceOf(second), faceOf(first), pb, n, length, contacts,
                                             int32_t(limit), contacts, &cacheSecond, &cacheFirst, hard));
}

bool qePhysicsConvexOverlap(QePhysicsGeometry* first, QePhysicsGeometry* second, QeVector4* cache,
                            QePhysicsCollisionWorker* worker)
{
    QePhysicsSupportCache cacheFirst = {}, cacheSecond = {};
    return qePhysicsGjkOverlap(&worker->gjk, shapeOf(first, &cacheFirst), shapeOf(second, &cacheSecond),
                               first->worldMatrixRead(), second->worldMatrixRead(), cache);
}

uint32_t qePhysicsConvexSweep(QePhysicsGeometry* first, QePhysicsGeometry* second, const QeMatrix4& startFirst,
                              const QeMatrix4& worldFirst, const QeMatrix4& startSecond,
                              const QeMatrix4& worldSecond, QePhysicsSweepHit* hits, uint32_t room, QeVector4* cache,
                              QePhysicsCollisionWorker* worker)
{
    if (room == 0 || qePhysicsHardPair(*first, *second) == 0)
        return 0;
    QePhysicsSupportCache cacheFirst = {}, cacheSecond = {};
    QePhysicsGjkShape a = shapeOf(first, &cacheFirst), b = shapeOf(second, &cacheSecond);
    QeVector4 pa, pb;
    if (closestPoints(worker, a, b, startFirst, startSecond, cache, &pa, &pb)) {
        QeVector4 n;
        float length = 0.0f;
        if (!contactNormal(startFirst, startSecond, &pa, &pb, &n, &length))
            return 0;
        // Hits carry their normal from the second towards the first, as the sweep pass reads it.
        hits[0] = QePhysicsSweepHit{pb, qeVec4Scale(n, -1.0f), 0.0f, 0};
        return 1;
    }
    // The second moves against the first held at its start; the first's own motion is put
    // back on the hit point.
    QeMatrix4 relativeStart, relativeEnd;
    qePhysicsRelativeMatrix(&relativeStart, &startSecond, startFirst);
    qePhysicsRelativeMatrix(&relativeEnd, &worldSecond, worldFirst);
    QeVector4 motion = qeVec4Subtract(relativeEnd.row[3], relativeStart.row[3]);
    motion.w = 1.0f;
    QeVector4 point, normal;
    float fraction = 0.0f;
    int32_t found = worker->gjk.castShape(a, nullptr, QeVector4{0.0f, 0.0f, 0.0f, 1.0f}, motion, &point, &normal,
                                          &fraction, &b, &relativeStart);
    if (found == -1) {
        // Touching at the start, yet beyond the margins GJK counts: still a hit, or a body
        // resting a skin away would pass through on the next step.
        QeVector4 n = qePhysicsNormalise(*cache);
        if (!(qeVec3Length(n) > 0.0f))
            return 0;
        hits[0] = QePhysicsSweepHit{startSecond.row[3], n, 0.0f, 0};
        return 1;
    }
    if (found != 1 || !(fraction > 0.0f))
        return 0;
    QeVector4 moved = qeVec4Scale(qeVec4Subtract(worldFirst.row[3], startFirst.row[3]), fraction);
    QeVector4 worldPoint = qeVec4AddPoint(qeMatrixTransformPoint(startFirst, QeVector4{point.x, point.y, point.z, 1}),
                                          moved);
    QeVector4 worldNormal = qePhysicsNormalise(fromLocal(startFirst, qeVec4Scale(normal, -1.0f)));
    hits[0] = QePhysicsSweepHit{worldPoint, worldNormal, fraction, 0};
    return 1;
}

static bool overlapBoxBox(QePhysicsGeometry* first, QePhysicsGeometry* second, QeVector4*, QePhysicsCollisionWorker*)
{
    return qePhysicsOverlapBoxBox(*first, *second);
}

void qePhysicsSetConvexCells(QePhysicsCollisionWorld* world)
{
    const uint32_t kinds[] = {QE_PHYSICS_BOX,      QE_PHYSICS_SPHERE, QE_PHYSICS_CAPSULE,
                              QE_PHYSICS_CYLINDER, QE_PHYSICS_CONE,   QE_PHYSICS_CONVEX};
    for (uint32_t a : kinds)
        for (uint32_t b : kinds) {
            QePhysicsPairCell cell = world->pairCell(a, b);
            bool boxes = a == QE_PHYSICS_BOX && b == QE_PHYSICS_BOX;
            cell.collide = boxes ? qePhysicsBoxBoxContacts : qePhysicsConvexContacts;
            cell.sweep = qePhysicsConvexSweep;
            // Box and sphere pairs have overlap tests of their own (a mirrored cell hands the
            // sphere over first); the GJK one serves the other convex kinds.
            uint32_t high = a > b ? a : b, low = a > b ? b : a;
            cell.overlap = boxes                                                       ? overlapBoxBox
                           : high == QE_PHYSICS_SPHERE && low == QE_PHYSICS_SPHERE ? qePhysicsOverlapSphereSphere
                           : high == QE_PHYSICS_SPHERE && low == QE_PHYSICS_BOX    ? qePhysicsOverlapSphereBox
                                                                                    : qePhysicsConvexOverlap;
            world->setPairCell(a, b, cell);
        }
}

} // namespace qevo
