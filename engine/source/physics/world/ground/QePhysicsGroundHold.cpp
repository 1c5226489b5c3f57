// Holding a body above the ground grid: its lowest point against a downward cast.
#include "physics/world/ground/QePhysicsGroundHold.h"

#include "physics/world/ground/QeGroundRegistry.h"
#include "physics/world/ground/QePhysicsQuadTree.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/shapes/QePhysicsConvexShape.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/shapes/QePhysicsKindTables.h"
#include "physics/world/world/QePhysicsRigidBody.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cmath>

namespace qevo {

// Directions whose support points stand for a body's underside: straight down and four leaning
// ways, so a body tilted on a slope is measured at its uphill corners too.
static const QeVector4 UNDERSIDE[] = {
    {0.0f, -1.0f, 0.0f, 0.0f},       {0.6f, -0.8f, 0.0f, 0.0f},  {-0.6f, -0.8f, 0.0f, 0.0f},
    {0.0f, -0.8f, 0.6f, 0.0f},       {0.0f, -0.8f, -0.6f, 0.0f},
};

// The rise that brings `point` up to the ground under it, cast from `top` down; 0 when none.
// `ground`, when given, receives the upward unit normal of the ground hit (left alone on none).
static float riseOfPoint(const QeVector4& point, float top, QeVector4* ground = nullptr)
{
    if (!std::isfinite(point.y) || !(top > point.y))
        return 0.0f;
    QePhysicsRayHit hit;
    hit.fraction = 1.0f;
    QeVector4 from = {point.x, top, point.z, 1.0f};
    QeVector4 to = {point.x, point.y - 1.0f, point.z, 1.0f};
    if (!QePhysicsWorld::rayCastStatic(from, to, &hit))
        return 0.0f;
    float length = qeVec3Length(hit.normal);
    if (ground != nullptr && length > 0.0f && std::isfinite(length))
        *ground = qeVec4Scale(hit.normal, hit.normal.y < 0.0f ? -1.0f / length : 1.0f / length);
    if (!(hit.point.y > point.y))
        return 0.0f;
    return hit.point.y - point.y;
}

// v turned by |r| about r / |r| (right hand).
static QeVector4 turned(const QeVector4& v, const QeVector4& r)
{
    float t = qeVec3Length(r);
    if (!(t > 1e-17f) || !std::isfinite(t))
        return v;
    QeVector4 k = qeVec4Scale(r, 1.0f / t);
    float c = std::cos(t), s = std::sin(t);
    QeVector4 across = qeVec3Cross(k, v);
    float along = qeVec3Dot(k, v) * (1.0f - c);
    return QeVector4{v.x * c + across.x * s + k.x * along, v.y * c + across.y * s + k.y * along,
                     v.z * c + across.z * s + k.z * along, v.w};
}

// Whether v (x, y, z exactly) is among the first `count` of `list`.
static bool listed(const QeVector4* list, uint32_t count, const QeVector4& v)
{
    for (uint32_t k = 0; k < count; ++k)
        if (list[k].x == v.x && list[k].y == v.y && list[k].z == v.z)
            return true;
    return false;
}

// m a geometry's underside must clear the highest ground under it by before its casts are left
// out: more than a cast's rounding and its triangle test's edge tolerance can lift a hit.
static constexpr float CLEAR_SLACK = 1e-3f;
static constexpr float CLEAR_REACH = 1e-2f; // m the geometry's X/Z extent is widened by

// Whether every point of the margin-grown shape placed by m lies above any ground a cast
// straight down could meet under it, so that each of its casts would find no rise. Its own
// support cache, so the casts' points come out as they would without the look.
static bool clearOfGround(const QePhysicsGeometry& g, QePhysicsSupportRadiusRoutine support, const QeMatrix4& m)
{
    QePhysicsSupportCache cache = {};
    cache.init(g);
    QeVector4 lowest, west, east, south, north;
    support(g, &lowest, QeVector4{0.0f, -1.0f, 0.0f, 0.0f}, m, &cache);
    support(g, &west, QeVector4{-1.0f, 0.0f, 0.0f, 0.0f}, m, &cache);
    support(g, &east, QeVector4{1.0f, 0.0f, 0.0f, 0.0f}, m, &cache);
    support(g, &south, QeVector4{0.0f, 0.0f, -1.0f, 0.0f}, m, &cache);
    support(g, &north, QeVector4{0.0f, 0.0f, 1.0f, 0.0f}, m, &cache);
    // At least the reach of a cast's own test of the triangles' boxes.
    float reachX = CLEAR_REACH + 2e-4f * (1.0f + qeMaxFloat(std::fabs(west.x), std::fabs(east.x)));
    float reachZ = CLEAR_REACH + 2e-4f * (1.0f + qeMaxFloat(std::fabs(south.z), std::fabs(north.z)));
    float slack = CLEAR_SLACK + 1e-4f * (1.0f + 2.0f * std::fabs(lowest.y));
    float level = lowest.y - slack;
    if (!std::isfinite(level) || !std::isfinite(west.x) || !std::isfinite(east.x) || !std::isfinite(south.z) ||
        !std::isfinite(north.z))
        return false;
    QePhysicsGroundClearance shape = {&g, support, &m, slack};
    return QeGroundRegistry::instance().groundBelow(west.x - reachX, south.z - reachZ, east.x + reachX,
                                                    north.z + reachZ, level, &shape);
}

// The casts under one placed geometry: the fixed looks first, then the looks into the ground
// found, each point cast once.
namespace {

constexpr uint32_t FIXED_LOOKS = sizeof(UNDERSIDE) / sizeof(UNDERSIDE[0]);
constexpr uint32_t LOOKS = FIXED_LOOKS + 2;
constexpr uint32_t MOST_POINTS = 4 * LOOKS;

struct UndersideCasts {
    const QePhysicsGeometry& g;
    QePhysicsSupportRadiusRoutine support;
    const QeMatrix4& m;
    float top;
    QePhysicsSupportCache cache = {};
    QeVector4 points[MOST_POINTS];
    QeVector4 grounds[MOST_POINTS];    // the upward normal under each point; zero for none
    QeVector4 looked[MOST_POINTS + 2]; // the grounds already looked into
    uint32_t lookedCount = 0;
    uint32_t count = 0;
    QeVector4 ground = {0.0f, 0.0f, 0.0f, 0.0f};
    float deepest = -1.0f;
    float own = 0.0f; // the largest rise so far

    UndersideCasts(const QePhysicsGeometry& geometry, QePhysicsSupportRadiusRoutine routine, const QeMatrix4& placed,
                   float castTop)
        : g(geometry), support(routine), m(placed), top(castTop)
    {
        cache.init(g);
    }

    float measure(const QeVector4& d, QeVector4* under)
    {
        QeVector4 point;
        support(g, &point, d, m, &cache);
        if (listed(points, count, point))
            return -1.0f;
        points[count] = point;
        QeVector4 found = {0.0f, 0.0f, 0.0f, 0.0f};
        float r = riseOfPoint(point, top, &found);
        if (found.x != 0.0f || found.y != 0.0f || found.z != 0.0f)
            *under = found;
        grounds[count++] = found;
        own = qeMaxFloat(own, r);
        return r;
    }

    // Look `i` (0 to LOOKS - 1); false once the looks are done. A level box answers three of the
    // five directions with one corner, a lying cylinder two: each point is cast once. Then two
    // looks straight into the ground under the deepest point so far: on a slope the deepest
    // point is the support along the ground's normal, which no fixed direction need find, and on
    // a curved road the second look follows the ground the first one found.
    bool look(uint32_t i)
    {
        if (i >= LOOKS || (i >= FIXED_LOOKS && !(ground.y > 0.0f)))
            return false;
        QeVector4 d = i < FIXED_LOOKS ? UNDERSIDE[i] : qeVec4Scale(ground, -1.0f);
        if (i >= FIXED_LOOKS)
            looked[lookedCount++] = ground;
        QeVector4 under = ground;
        float r = measure(d, &under);
        if (r > deepest || (!(ground.y > 0.0f) && under.y > 0.0f)) {
            deepest = qeMaxFloat(deepest, r);
            ground = under;
        }
        return true;
    }

    // Near the caller's limit the leaning looks are not enough: they reach the rounded
    // underside off its deepest point (up to about the margin short on a slope of up to 50
    // degrees), and when several corners are nearly as deep (a car landing flat on a curved
    // road) the look into the ground under the deepest one misses the others, each under a
    // ground of its own. Then each point is looked at again along the ground under it.
    // Stops once the rise reaches `enough`.
    void lookAlongEachGround(float enough)
    {
        for (uint32_t k = 0; k < count && count < MOST_POINTS && own < enough; ++k) {
            QeVector4 n = grounds[k];
            if (!(n.y > 0.0f) || listed(looked, lookedCount, n))
                continue;
            looked[lookedCount++] = n;
            QeVector4 under = n;
            measure(qeVec4Scale(n, -1.0f), &under);
        }
    }
};

} // namespace

float qePhysicsGroundRise(const QePhysicsRigidBody& body, const QeVector4& place, float top, const QeVector4* turn,
                          float exactFrom, bool* exact, float enough)
{
    const QeVector4& centre = body.centreOfMassFrame.row[3];
    float rise = 0.0f;
    for (QePhysicsGeometry* g = body.firstGeometry; g != nullptr; g = g->nextInOwner) {
        QePhysicsSupportRadiusRoutine support =
            g->kind < QE_PHYSICS_KIND_TABLE_SIZE ? qePhysicsKindSupportRadius[g->kind] : nullptr;
        if (support == nullptr)
            continue;
        QeMatrix4 m = g->worldMatrixRead();
        QeVector4 arm = qeVec4Subtract(m.row[3], centre);
        arm.w = 0.0f;
        if (turn != nullptr) {
            for (int i = 0; i < 3; ++i)
                m.row[i] = turned(m.row[i], *turn);
            arm = turned(arm, *turn);
        }
        m.row[3] = qeVec4AddPoint(place, arm);
        m.row[3].w = 1.0f;
        UndersideCasts casts(*g, support, m, top);
        // The look at clearance is worth its cost for a geometry that was clear last time; one
        // that reached into the ground (a wheel on the road) most likely still does, and a first
        // cast finding a rise proves it without the look. Either order gives the same casts.
        uint32_t next = 0;
        if (g->hasFlagC(QE_GEOM_C_GROUND_HOLD_REACHED) && casts.look(0))
            next = 1;
        if (!(casts.own > 0.0f) && clearOfGround(*g, support, m)) {
            // Every cast would find the ground below its point: no rise, and the closer look
            // would find none either.
            g->setFlagC(QE_GEOM_C_GROUND_HOLD_REACHED, false);
            if (exact != nullptr && 0.0f > exactFrom - g->margin)
                *exact = true;
            continue;
        }
        g->setFlagC(QE_GEOM_C_GROUND_HOLD_REACHED, true);
        // `rise` is below `enough` here, so the rise reaching it is this geometry's own.
        while (casts.own < enough && casts.look(next))
            ++next;
        if (casts.own >= enough)
            return casts.own;
        if (casts.own > exactFrom - g->margin) {
            if (exact != nullptr)
                *exact = true;
            casts.lookAlongEachGround(enough);
            if (casts.own >= enough)
                return casts.own;
        }
        rise = qeMaxFloat(rise, casts.own);
    }
    return rise;
}

} // namespace qevo
