// GJK: the simplex's closest point by regions, the iteration, the penetration fallback by
// separating along the least-overlap direction, the overlap test and the shape cast.
#include "physics/world/collision/QePhysicsGjk.h"

#include "base/core/QeAssert.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsGeomTriangle.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/shapes/QePhysicsKindTables.h"

#include <cfloat>
#include <cmath>

namespace qevo {

static constexpr float ZERO_LENGTH_SQ = 1e-6f;
static constexpr float SAME_POINT = 1e-6f;
static constexpr float DEGENERATE_VOLUME_SQ = 1e-8f;
static constexpr float EARLY_OUT = -0.01f;
// An edge's denominator is its squared length: only a vanishing one is degenerate, since the
// short edges near a curved surface are common.
static constexpr float LEAST_EDGE_SQ = 1e-12f;
// Each refinement closes only part of the gap (the more, the deeper the overlap): enough
// rounds for a sphere sunk to its centre to come within 1e-4 m.
static constexpr int32_t QE_PHYSICS_GJK_REFINEMENTS = 32;
// rad; how far past the plain step the refinement probes for a second sample
static constexpr float PROBE = 0.05f;
// m; rounds that bring the least overlap down by no more than this have settled it. A line or
// face contact (a roller on the road, a box edge) leaves the direction wandering in the last
// float bits round after round while the depth stays put.
static constexpr float SETTLED_DEPTH = 1e-7f;
// How near (summed component differences) GJK's direction must come to a ground triangle's
// face normal for the normal itself to be taken.
static constexpr float FACE_SETTLED = 1e-3f;

static const QeVector4 ZERO = {0.0f, 0.0f, 0.0f, 0.0f};

static const float FIXED[QE_PHYSICS_GJK_FIXED_DIRECTIONS][3] = {
    {0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0},
    {0.7236f, -0.5257f, -0.4472f}, {-0.2764f, -0.8506f, -0.4472f}, {-0.8944f, 0, -0.4472f},
    {-0.2764f, 0.8506f, -0.4472f}, {0.7236f, 0.5257f, -0.4472f}, {0.2764f, -0.8506f, 0.4472f},
    {-0.7236f, -0.5257f, 0.4472f}, {-0.7236f, 0.5257f, 0.4472f}, {0.2764f, 0.8506f, 0.4472f},
    {0.8944f, 0, 0.4472f}, {0.4253f, -0.3090f, -0.8507f}, {-0.1625f, -0.5000f, -0.8507f},
    {0.2629f, -0.8090f, -0.5257f}, {0.4253f, 0.3090f, -0.8507f}, {0.8506f, 0, -0.5257f},
    {-0.5257f, 0, -0.8507f}, {-0.6882f, -0.5000f, -0.5257f}, {-0.1625f, 0.5000f, -0.8507f},
    {-0.6882f, 0.5000f, -0.5257f}, {0.2629f, 0.8090f, -0.5257f}, {0.9511f, 0.3090f, 0},
    {0.9511f, -0.3090f, 0}, {0.5878f, -0.8090f, 0}, {-0.5878f, -0.8090f, 0}, {-0.9511f, -0.3090f, 0},
    {-0.9511f, 0.3090f, 0}, {-0.5878f, 0.8090f, 0}, {0.5878f, 0.8090f, 0}, {0.6882f, -0.5000f, 0.5257f},
    {-0.2629f, -0.8090f, 0.5257f}, {-0.8506f, 0, 0.5257f}, {-0.2629f, 0.8090f, 0.5257f},
    {0.6882f, 0.5000f, 0.5257f}, {0.5257f, 0, 0.8507f}, {0.1625f, -0.5000f, 0.8507f},
    {-0.4253f, -0.3090f, 0.8507f}, {-0.4253f, 0.3090f, 0.8507f}, {0.1625f, 0.5000f, 0.8507f},
};

const QeVector4* qePhysicsGjkDirections()
{
    static const struct Table {
        QeVector4 d[QE_PHYSICS_GJK_FIXED_DIRECTIONS];
        Table()
        {
            for (uint32_t i = 0; i < QE_PHYSICS_GJK_FIXED_DIRECTIONS; ++i)
                d[i] = QeVector4{FIXED[i][0], FIXED[i][1], FIXED[i][2], 0.0f};
        }
    } table;
    return table.d;
}

static bool finite(const QeVector4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

static bool finite(const QeMatrix4& m)
{
    return finite(m.row[0]) && finite(m.row[1]) && finite(m.row[2]) && finite(m.row[3]);
}

static bool finiteShape(const QePhysicsGjkShape& s)
{
    return std::isfinite(s.margin);
}

static float squaredLength(const QeVector4& v)
{
    return qeVec3Dot(v, v);
}

static QeVector4 combine3(const QeVector4* x, const float* weight)
{
    return QeVector4{x[0].x * weight[0] + x[1].x * weight[1] + x[2].x * weight[2],
                     x[0].y * weight[0] + x[1].y * weight[1] + x[2].y * weight[2],
                     x[0].z * weight[0] + x[1].z * weight[1] + x[2].z * weight[2], 0.0f};
}

static QeVector4 pointOf(const QeMatrix4& m, const QeVector4& local)
{
    QeVector4 p = qeMatrixTransformPoint(m, QeVector4{local.x, local.y, local.z, 1.0f});
    p.w = 1.0f;
    return p;
}

static QeVector4 directionOf(const QeMatrix4& m, const QeVector4& local)
{
    return qeVec4Add(qeVec4Add(qeVec4Scale(m.row[0], local.x), qeVec4Scale(m.row[1], local.y)),
                     qeVec4Scale(m.row[2], local.z));
}

void QePhysicsGjkSimplex::add(const QeVector4& wi, const QeVector4& pi, const QeVector4& qi)
{
    w[count] = wi;
    p[count] = pi;
    q[count] = qi;
    lengthSq[count] = squaredLength(wi);
    if (lengthSq[count] >= maxLengthSq)
        maxLengthSq = lengthSq[count];
    last = wi;
    ++count;
}

bool QePhysicsGjkSimplex::contains(const QeVector4& wi) const
{
    auto same = [&wi](const QeVector4& x) {
        return std::fabs(x.x - wi.x) + std::fabs(x.y - wi.y) + std::fabs(x.z - wi.z) < SAME_POINT;
    };
    for (int32_t i = 0; i < count; ++i)
        if (same(w[i]))
            return true;
    return count > 0 && same(last);
}

// Keeps the listed points (by index, ascending) with their weights and sets the closest point.
// The indexes ascend, so each kept point moves down in place without overwriting one still to
// move, and the common case (the first points kept) copies nothing.
static void keep(QePhysicsGjkSimplex* s, const int32_t* index, const float* weight, int32_t n)
{
    // Set whole rather than copied in a counted loop, which compiles to a memcpy call.
    const float full[3] = {weight[0], n > 1 ? weight[1] : 0.0f, n > 2 ? weight[2] : 0.0f};
    s->maxLengthSq = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t from = index[i];
        QE_ASSERT(from >= i);
        if (from != i) {
            s->w[i] = s->w[from];
            s->p[i] = s->p[from];
            s->q[i] = s->q[from];
            s->lengthSq[i] = s->lengthSq[from];
        }
        s->maxLengthSq = qeMaxFloat(s->maxLengthSq, s->lengthSq[i]);
    }
    s->count = n;
    if (n == 1) {
        // A single point's own coordinates: the weighted sum would only add zeros.
        s->v = QeVector4{s->w[0].x, s->w[0].y, s->w[0].z, 0.0f};
        s->closestA = QeVector4{s->p[0].x, s->p[0].y, s->p[0].z, 0.0f};
        s->closestB = QeVector4{s->q[0].x, s->q[0].y, s->q[0].z, 0.0f};
        return;
    }
    s->v = combine3(s->w, full);
    s->closestA = combine3(s->p, full);
    s->closestB = combine3(s->q, full);
}

// Closest point of triangle (i, j, k) of the simplex to the origin: the points used and their
// weights, and the squared distance. Worked in double: near a rounded surface the simplex is
// often a sliver with one far corner, and in float the products of its long edges cancel to
// noise, so the region test would keep an old face although a new point lies nearer.
namespace {
struct Dvec {
    double x, y, z;
};
} // namespace

static Dvec dvec(const QeVector4& v)
{
    return Dvec{double(v.x), double(v.y), double(v.z)};
}

static Dvec dsub(const Dvec& a, const Dvec& b)
{
    return Dvec{a.x - b.x, a.y - b.y, a.z - b.z};
}

static double ddot(const Dvec& a, const Dvec& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

static double dlengthSq(const Dvec& a, const Dvec& b, const Dvec& c, double wa, double wb, double wc)
{
    Dvec p = {a.x * wa + b.x * wb + c.x * wc, a.y * wa + b.y * wb + c.y * wc, a.z * wa + b.z * wb + c.z * wc};
    return ddot(p, p);
}

static float triangleRegion(const QePhysicsGjkSimplex& s, int32_t i, int32_t j, int32_t k, int32_t* index,
                            float* weight, int32_t* n)
{
    const Dvec a = dvec(s.w[i]), b = dvec(s.w[j]), c = dvec(s.w[k]);
    Dvec ab = dsub(b, a), ac = dsub(c, a);
    double d1 = -ddot(ab, a), d2 = -ddot(ac, a);
    double d3 = -ddot(ab, b), d4 = -ddot(ac, b);
    double d5 = -ddot(ab, c), d6 = -ddot(ac, c);
    double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
    auto one = [&](int32_t x, const Dvec& point) {
        index[0] = x, weight[0] = 1.0f, *n = 1;
        return float(ddot(point, point));
    };
    auto two = [&](int32_t x, int32_t y, const Dvec& from, const Dvec& to, double t) {
        index[0] = x, index[1] = y, weight[0] = float(1.0 - t), weight[1] = float(t), *n = 2;
        return float(dlengthSq(from, to, to, 1.0 - t, t, 0.0));
    };
    if (d1 <= 0.0 && d2 <= 0.0)
        return one(i, a);
    if (d3 >= 0.0 && d4 <= d3)
        return one(j, b);
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0 && d1 - d3 > LEAST_EDGE_SQ)
        return two(i, j, a, b, d1 / (d1 - d3));
    if (d6 >= 0.0 && d5 <= d6)
        return one(k, c);
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0 && d2 - d6 > LEAST_EDGE_SQ)
        return two(i, k, a, c, d2 / (d2 - d6));
    double e = (d4 - d3) + (d5 - d6);
    if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0 && e > LEAST_EDGE_SQ)
        return two(j, k, b, c, (d4 - d3) / e);
    double sum = va + vb + vc;
    // The sum is |ab x ac|^2: measured against the edges, so that the small triangles near a
    // curved surface are solved rather than taken as degenerate. A degenerate one is a line,
    // whose closest point lies on one of its edges.
    if (std::fabs(sum) <= double(ZERO_LENGTH_SQ) * ddot(ab, ab) * ddot(ac, ac)) {
        const int32_t ends[3][2] = {{i, j}, {i, k}, {j, k}};
        const Dvec* points[3] = {&a, &b, &c};
        const int32_t at[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        double best = -1.0;
        for (int32_t e = 0; e < 3; ++e) {
            const Dvec &from = *points[at[e][0]], &to = *points[at[e][1]];
            Dvec edge = dsub(to, from);
            double length = ddot(edge, edge), t = length > 0.0 ? -ddot(from, edge) / length : 0.0;
            t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
            double d = dlengthSq(from, to, to, 1.0 - t, t, 0.0);
            if (best < 0.0 || d < best) {
                best = d;
                index[0] = ends[e][0], index[1] = ends[e][1], weight[0] = float(1.0 - t), weight[1] = float(t);
                *n = 2;
            }
        }
        return float(best);
    }
    index[0] = i, index[1] = j, index[2] = k, *n = 3;
    double wb = vb / sum, wc = vc / sum, wa = 1.0 - wb - wc;
    weight[0] = float(wa), weight[1] = float(wb), weight[2] = float(wc);
    return float(dlengthSq(a, b, c, wa, wb, wc));
}

bool QePhysicsGjkSimplex::closest()
{
    int32_t index[3];
    float weight[3];
    int32_t n = 0;
    switch (count) {
    case 1:
        index[0] = 0, weight[0] = 1.0f, n = 1;
        break;
    case 2: {
        QeVector4 edge = qeVec4Subtract(w[1], w[0]);
        float t = -qeVec3Dot(w[0], edge), e = squaredLength(edge);
        if (t <= 0.0f)
            index[0] = 0, weight[0] = 1.0f, n = 1;
        else if (t >= e)
            index[0] = 1, weight[0] = 1.0f, n = 1;
        else
            index[0] = 0, index[1] = 1, weight[0] = 1.0f - t / e, weight[1] = t / e, n = 2;
        break;
    }
    case 3:
        triangleRegion(*this, 0, 1, 2, index, weight, &n);
        break;
    case 4: {
        static const int32_t faces[4][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 3, 1}, {1, 2, 3, 0}};
        float best = FLT_MAX;
        bool seen = false;
        for (const auto& f : faces) {
            QeVector4 normal = qeVec3Cross(qeVec4Subtract(w[f[1]], w[f[0]]), qeVec4Subtract(w[f[2]], w[f[0]]));
            float origin = -qeVec3Dot(normal, w[f[0]]);
            float other = qeVec3Dot(normal, qeVec4Subtract(w[f[3]], w[f[0]]));
            // A flat simplex (common on the flat faces of boxes) has no inside: each of its faces
            // is a candidate, and the nearest wins.
            float scale = squaredLength(normal) * squaredLength(qeVec4Subtract(w[f[3]], w[f[0]]));
            bool flat = other * other < DEGENERATE_VOLUME_SQ * scale;
            if (!flat && origin * other >= 0.0f)
                continue; // the origin is on the fourth point's side of this face
            int32_t fi[3] = {0, 0, 0};
            float fw[3] = {0.0f, 0.0f, 0.0f};
            int32_t fn = 0;
            float d = triangleRegion(*this, f[0], f[1], f[2], fi, fw, &fn);
            if (d < best) {
                // All three, whatever fn is: a fixed-size copy compiles to moves, a counted one
                // to a memcpy call for each face kept.
                best = d, seen = true, n = fn;
                for (int32_t k = 0; k < 3; ++k)
                    index[k] = fi[k], weight[k] = fw[k];
            }
        }
        if (!seen) {
            // The origin is inside: the cores overlap.
            v = ZERO;
            return true;
        }
        break;
    }
    default:
        return false;
    }
    for (int32_t k = 0; k < n; ++k)
        if (weight[k] < 0.0f)
            return false;
    keep(this, index, weight, n);
    return true;
}

// The box's corner along d (a zero component counts as positive), as its support row gives it.
static QeVector4 boxCorner(const QeVector4& h, const QeVector4& d)
{
    return QeVector4{d.x >= 0.0f ? h.x : -h.x, d.y >= 0.0f ? h.y : -h.y, d.z >= 0.0f ? h.z : -h.z, 1.0f};
}

// Box and sphere supports are the inner loop of every pair between those kinds, so they are
// worked out here with their rows' arithmetic (one normalisation serving both spheres) rather
// than through the table; the other kinds go through their rows.
static void supportPair(const QePhysicsGjkShape& a, const QePhysicsGjkShape& b, const QeMatrix4& bInA,
                        const QeVector4& v, QeVector4* p, QeVector4* q)
{
    const uint32_t kindA = a.geometry->kind, kindB = b.geometry->kind;
    const bool sphereA = kindA == QE_PHYSICS_SPHERE, sphereB = kindB == QE_PHYSICS_SPHERE;
    const bool boxA = kindA == QE_PHYSICS_BOX, boxB = kindB == QE_PHYSICS_BOX;
    QeVector4 back = qeVec4Scale(v, -1.0f);
    QeVector4 unit = sphereA || sphereB ? qePhysicsNormalise(v) : ZERO;
    if (sphereA)
        *p = qeVec4Scale(qeVec4Scale(unit, -1.0f), static_cast<const QePhysicsGeomSphere*>(a.geometry)->radius)
                 .toPoint();
    else if (boxA)
        *p = boxCorner(static_cast<const QePhysicsGeomBox*>(a.geometry)->halfExtents, back);
    else
        a.row->local(p, back, a.context, *a.geometry);
    if (sphereB)
        *q = qeVec4AddPoint(bInA.row[3], qeVec4Scale(unit, static_cast<const QePhysicsGeomSphere*>(b.geometry)->radius));
    else if (boxB)
        *q = qeMatrixTransformPoint(bInA, boxCorner(static_cast<const QePhysicsGeomBox*>(b.geometry)->halfExtents,
                                                    qePhysicsToLocal(bInA, v)));
    else
        b.row->world(q, v, bInA, b.context, *b.geometry);
}

bool QePhysicsGjkSimplex::solve(float threshold, const QePhysicsGjkShape& a, const QePhysicsGjkShape& b,
                                const QeMatrix4& bInA, QeVector4* v, bool* converged, bool* notFar)
{
    *converged = false;
    *notFar = true;
    reset();
    float s = FLT_MAX, far = FLT_MAX;
    bool result = false;
    for (int32_t iteration = 0; iteration < QE_PHYSICS_GJK_MOST_ITERATIONS; ++iteration) {
        QeVector4 p, q;
        supportPair(a, b, bInA, *v, &p, &q);
        QeVector4 wi = qeVec4Subtract(p, q);
        float delta = qeVec3Dot(*v, wi);
        if (!(delta == delta))
            return false; // a NaN support: nothing to trust
        if (delta > 0.0f && delta * delta > far) {
            *notFar = false;
            return result;
        }
        if (contains(wi) || s - delta <= s * 1.0000001e-6f) {
            *converged = true;
            return result;
        }
        // The witnesses go back with v, so the points always belong to the direction returned.
        QeVector4 before = *v, beforeA = closestA, beforeB = closestB;
        auto restore = [&]() {
            *v = before;
            closestA = beforeA;
            closestB = beforeB;
        };
        add(wi, p, q);
        result = closest();
        if (!result) {
            *converged = true;
            restore();
            return result;
        }
        *v = this->v;
        float next = squaredLength(*v);
        if (next <= ZERO_LENGTH_SQ)
            return result;
        if (s - next <= s * ZERO_LENGTH_SQ) {
            *converged = true;
            restore();
            return result;
        }
        s = next;
        far = next * threshold;
        if (count >= 4)
            return result;
    }
    // Out of steps without settling: treated as far apart, so nothing is made of it.
    *notFar = false;
    return result;
}

QePhysicsGjk::QePhysicsGjk() : simplex(), castSimplex()
{
    const QeVector4* fixed = qePhysicsGjkDirections();
    for (uint32_t i = 0; i < QE_PHYSICS_GJK_FIXED_DIRECTIONS; ++i)
        directions[i] = fixed[i];
    for (uint32_t i = QE_PHYSICS_GJK_FIXED_DIRECTIONS; i < QE_PHYSICS_GJK_DIRECTIONS; ++i)
        directions[i] = ZERO;
}

bool QePhysicsGjk::closestPoints(const QePhysicsGjkShape& a, const QePhysicsGjkShape& b, const QeMatrix4* worldA,
                                 const QeMatrix4& worldB, QeVector4* v, QeVector4* pointA, QeVector4* pointB)
{
    if (!finite(*v) || !finite(worldB) || (worldA != nullptr && !finite(*worldA)) || !finiteShape(a) ||
        !finiteShape(b))
        return false;
    if (squaredLength(*v) < ZERO_LENGTH_SQ)
        *v = QeVector4{1.0f, 0.0f, 0.0f, 0.0f};
    QeMatrix4 bInA = worldB;
    QeVector4 local = *v;
    if (worldA != nullptr) {
        qePhysicsRelativeMatrix(&bInA, &worldB, *worldA);
        local = qePhysicsToLocal(*worldA, *v);
    }
    auto toWorld = [&](const QeVector4& d) { return worldA != nullptr ? directionOf(*worldA, d) : d; };
    QeVector4 d = qePhysicsNormalise(local);
    float reachA = 0.0f, overlap = 0.0f;
    a.row->minProjections(&reachA, &d, 1, a.context, *a.geometry);
    overlap = reachA;
    b.row->leastOverlap(&overlap, &d, 1, &overlap, bInA, b.context, *b.geometry);
    if (a.margin + b.margin + overlap < EARLY_OUT) {
        *v = toWorld(local);
        return false;
    }
    bool found = distanceOrPenetration(a, b, bInA, &local, pointA, pointB);
    *v = toWorld(local);
    if (found && pointA != nullptr && pointB != nullptr && worldA != nullptr) {
        *pointA = pointOf(*worldA, *pointA);
        *pointB = pointOf(*worldA, *pointB);
    }
    return found;
}

bool QePhysicsGjk::distanceOrPenetration(const QePhysicsGjkShape& a, const QePhysicsGjkShape& b,
                                         const QeMatrix4& bInA, QeVector4* v, QeVector4* pointA, QeVector4* pointB)
{
    float margins = a.margin + b.margin;
    if (margins < 0.0f)
        return false;
    QeVector4 incoming = *v;
    bool converged = false, notFar = true;
    simplex.solve(margins * margins, a, b, bInA, v, &converged, &notFar);
    if (pointA == nullptr || pointB == nullptr)
        return converged || notFar;
    if (converged) {
        float length = std::sqrt(squaredLength(*v));
        if (!(length > 0.0f))
            return false;
        *pointA = qeVec4Subtract(simplex.closestA, qeVec4Scale(*v, a.margin / length));
        *pointB = qeVec4Add(simplex.closestB, qeVec4Scale(*v, b.margin / length));
        return true;
    }
    if (!notFar)
        return false;
    *v = incoming;
    return penetrationBySeparation(a, b, bInA, v, pointA, pointB);
}

static void translate(QeMatrix4* m, const QeVector4& by)
{
    m->row[3] = qeVec4AddPoint(m->row[3], by);
}

// A point on the boundary of the cores' difference A - B and the unit direction from there inwards.
struct CurvatureSample {
    QeVector4 point, inward;
    float overlap; // how far B's core reaches past A's along inward
};

// The difference's support point along -n is exact, and n is its inward normal there.
static CurvatureSample sampleAlong(const QePhysicsGjkShape& a, const QePhysicsGjkShape& b, const QeMatrix4& bInA,
                                   const QeVector4& n)
{
    QeVector4 p, q;
    supportPair(a, b, bInA, n, &p, &q);
    QeVector4 d = qeVec4Subtract(p, q);
    return CurvatureSample{d, n, -qeVec3Dot(d, n)};
}

// Where the boundary is locally a cylinder (a rounded edge), the inward lines of two of its points
// meet on its axis, and the least penetration runs from the axis through the origin; near a
// sphere (a rounded corner, a sphere) the same aim lands on the great circle through the two
// normals, so the next rounds finish it. Taken only within the plane of the two normals, since
// the meeting point may lie anywhere along the axis; false when the lines are too close to
// parallel for floats (a flat face, or the direction already settled), meet in front of the
// boundary, or the aim turns back.
static bool towardsCentre(const CurvatureSample& s1, const CurvatureSample& s2, QeVector4* direction)
{
    static constexpr float LEAST_SINE_SQ = 1e-6f;
    float b = qeVec3Dot(s1.inward, s2.inward);
    float denominator = 1.0f - b * b;
    if (!(denominator > LEAST_SINE_SQ))
        return false;
    QeVector4 w = qeVec4Subtract(s1.point, s2.point);
    float d = qeVec3Dot(s1.inward, w), f = qeVec3Dot(s2.inward, w);
    float t1 = (b * f - d) / denominator, t2 = (f - b * d) / denominator;
    if (!(t1 > 0.0f && t2 > 0.0f))
        return false;
    QeVector4 centre = qeVec4Scale(qeVec4Add(qeVec4Add(s1.point, qeVec4Scale(s1.inward, t1)),
                                             qeVec4Add(s2.point, qeVec4Scale(s2.inward, t2))),
                                   0.5f);
    QeVector4 axis = qePhysicsNormalise(qeVec3Cross(s1.inward, s2.inward));
    centre = qeVec4Subtract(centre, qeVec4Scale(axis, qeVec3Dot(centre, axis)));
    float lengthSq = squaredLength(centre);
    if (!(lengthSq > ZERO_LENGTH_SQ * ZERO_LENGTH_SQ) || !std::isfinite(lengthSq))
        return false;
    QeVector4 aim = qeVec4Scale(centre, 1.0f / std::sqrt(lengthSq));
    if (!(qeVec3Dot(aim, s2.inward) > 0.5f))
        return false;
    *direction = aim;
    return true;
}

static float l1Distance(const QeVector4& a, const QeVector4& b)
{
    return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
}

bool QePhysicsGjk::penetrationBySeparation(const QePhysicsGjkShape& a, const QePhysicsGjkShape& b,
                                           const QeMatrix4& bInA, QeVector4* v, QeVector4* pointA,
                                           QeVector4* pointB)
{
    QeVector4 n = qePhysicsNormalise(*v);
    uint32_t count = QE_PHYSICS_GJK_FIXED_DIRECTIONS;
    directions[count++] = n;
    directions[count++] = qeVec4Scale(n, -1.0f);
    for (int axis = 0; axis < 3; ++axis) {
        QeVector4 row = bInA.row[axis];
        row.w = 0.0f;
        directions[count++] = row;
        directions[count++] = qeVec4Scale(row, -1.0f);
    }
    QeVector4 faceNormal = ZERO;
    if (a.geometry->kind == QE_PHYSICS_TRIANGLE) {
        static_cast<const QePhysicsGeomTriangle*>(a.geometry)->computeNormal(&faceNormal);
        directions[count++] = faceNormal;
        directions[count++] = qeVec4Scale(faceNormal, -1.0f);
    }
    float values[QE_PHYSICS_GJK_DIRECTIONS];
    a.row->minProjections(values, directions, count, a.context, *a.geometry);
    float least = FLT_MAX;
    int32_t best = b.row->leastOverlap(values, directions, count, &least, bInA, b.context, *b.geometry);
    if (best < 0)
        return false;
    QeVector4 r = directions[best];
    float margins = a.margin + b.margin;
    if (margins + least <= 0.0f) {
        *v = r;
        return false;
    }
    float apart = 1.05f * (margins + least) + 0.02f;
    QeMatrix4 moved = bInA;
    translate(&moved, qeVec4Scale(r, -apart));
    bool converged = false, notFar = true;
    simplex.solve(10000.0f, a, b, moved, v, &converged, &notFar);
    if (!converged)
        return false;
    // Refined until the direction settles: moving B along one direction turns the line between
    // the shapes, so a single refinement leaves a deep overlap's depth off by up to a millimetre.
    // Near a rounded feature that plain step closes only a small part of the angle per round, so
    // each round also aims at the feature's centre from two exact support samples, and the
    // direction of least overlap among them goes on (the least penetration is the least overlap).
    QeVector4 refined = qePhysicsNormalise(*v);
    // Against a ground triangle the answer is nearly always its face normal (a body sunk into
    // the face), which GJK on the moved shapes finds only to within the noise of a line or face
    // contact: taken exactly, one round confirms it.
    bool onFace = false;
    if (a.geometry->kind == QE_PHYSICS_TRIANGLE) {
        const float sides[2] = {1.0f, -1.0f};
        for (float side : sides) {
            QeVector4 f = qeVec4Scale(faceNormal, side);
            if (!onFace && l1Distance(refined, f) < FACE_SETTLED) {
                refined = f;
                onFace = true;
            }
        }
    }
    QeVector4 used = refined;
    float e = 0.0f, length = 0.0f, usedOverlap = 0.0f;
    CurvatureSample here = sampleAlong(a, b, bInA, refined);
    struct Round {
        QeVector4 used, v, closestA;
        float overlap, e, length;
    } kept = {ZERO, ZERO, ZERO, FLT_MAX, 0.0f, 0.0f};
    int32_t stale = 0;
    for (int32_t round = 0; round < QE_PHYSICS_GJK_REFINEMENTS; ++round) {
        used = refined;
        usedOverlap = here.overlap;
        e = 1.05f * (margins + here.overlap) + 0.02f;
        moved = bInA;
        translate(&moved, qeVec4Scale(refined, -e));
        simplex.solve(10000.0f, a, b, moved, v, &converged, &notFar);
        length = std::sqrt(squaredLength(*v));
        if (!converged || !(length > 0.0f))
            return false;
        // Every round's overlap bounds the depth from above, and near a box edge the rounds can
        // alternate between two directions: the least one seen is the answer, not the last.
        bool improved = usedOverlap < kept.overlap - SETTLED_DEPTH;
        if (usedOverlap < kept.overlap)
            kept = {used, *v, simplex.closestA, usedOverlap, e, length};
        stale = improved ? 0 : stale + 1;
        if (stale == 2)
            break;
        QeVector4 next = qeVec4Scale(*v, 1.0f / length);
        // A cosine cannot tell directions apart finely enough in floats: the components can.
        bool settled = l1Distance(next, refined) < (onFace && round == 0 ? FACE_SETTLED : 1e-6f);
        if (settled)
            break;
        CurvatureSample best = sampleAlong(a, b, bInA, next);
        // A probe a little further on keeps the two samples far enough apart to meet precisely.
        QeVector4 step = qePhysicsNormalise(qeVec4Subtract(next, refined));
        CurvatureSample probe = sampleAlong(a, b, bInA, qePhysicsNormalise(qeVec4Add(next, qeVec4Scale(step, PROBE))));
        const CurvatureSample* pairs[3][2] = {{&here, &best}, {&best, &probe}, {&here, &probe}};
        CurvatureSample candidates[4] = {best, probe, best, best};
        uint32_t count = 2;
        for (const auto& pair : pairs) {
            QeVector4 aimed;
            if (towardsCentre(*pair[0], *pair[1], &aimed))
                candidates[count++] = sampleAlong(a, b, bInA, aimed);
            if (count == 4)
                break;
        }
        for (uint32_t i = 1; i < count; ++i)
            if (candidates[i].overlap < best.overlap)
                best = candidates[i];
        here = best;
        refined = best.inward;
    }
    if (!(kept.length > 0.0f))
        return false; // no round gave a usable overlap
    *v = kept.v;
    QeVector4 m = qeVec4Scale(kept.v, 1.0f / kept.length);
    QeVector4 shift = qeVec4Scale(kept.used, kept.e);
    QeVector4 along = qeVec4Subtract(shift, qeVec4Scale(m, qeVec3Dot(m, shift)));
    *pointA = qeVec4Add(qeVec4Subtract(kept.closestA, qeVec4Scale(m, a.margin)), along);
    // GJK on the moved shapes settles a little early on a curved surface, which shows in the
    // depth; the overlap along the direction used comes straight from the supports.
    *pointB = qeVec4Add(*pointA, qeVec4Scale(m, kept.overlap + margins));
    return true;
}

bool qePhysicsGjkOverlap(QePhysicsGjk* workspace, const QePhysicsGjkShape& a, const QePhysicsGjkShape& b,
                         const QeMatrix4& worldA, const QeMatrix4& worldB, QeVector4* v)
{
    if (!finite(*v) || !finite(worldA) || !finite(worldB) || !finiteShape(a) || !finiteShape(b))
        return false;
    if (squaredLength(*v) < ZERO_LENGTH_SQ)
        *v = QeVector4{1.0f, 0.0f, 0.0f, 0.0f};
    QeMatrix4 bInA;
    qePhysicsRelativeMatrix(&bInA, &worldB, worldA);
    QeVector4 local = qePhysicsToLocal(worldA, *v);
    float margins = a.margin + b.margin;
    if (margins >= 0.0f) {
        bool converged = false, notFar = true;
        workspace->simplex.solve(margins * margins, a, b, bInA, &local, &converged, &notFar);
        if (converged || notFar) {
            *v = ZERO;
            return true;
        }
    }
    *v = directionOf(worldA, local);
    return false;
}

// Support of the cast's Minkowski difference along d, both shapes moved out by their margins.
static QeVector4 castSupport(const QePhysicsGjkShape& a, const QePhysicsGjkShape* b, const QeMatrix4* bInA,
                             const QeVector4& d)
{
    QeVector4 p;
    a.row->local(&p, d, a.context, *a.geometry);
    qePhysicsPushAlong(&p, d, a.margin);
    if (b == nullptr)
        return p;
    QeVector4 q, back = qeVec4Scale(d, -1.0f);
    b->row->world(&q, back, *bInA, b->context, *b->geometry);
    qePhysicsPushAlong(&q, back, b->margin);
    return qeVec4Subtract(p, q);
}

int32_t QePhysicsGjk::castShape(const QePhysicsGjkShape& a, const QeMatrix4* transform, const QeVector4& from,
                                const QeVector4& to, QeVector4* hitPoint, QeVector4* normal, float* fraction,
                                const QePhysicsGjkShape* b, const QeMatrix4* transformB)
{
    if (!finite(from) || !finite(to) || (transform != nullptr && !finite(*transform)) || !finiteShape(a) ||
        (b != nullptr && (transformB == nullptr || !finite(*transformB) || !finiteShape(*b))))
        return 0;
    QeVector4 start = from, end = to;
    QeMatrix4 bInA;
    if (b != nullptr) {
        bInA = *transformB;
        if (transform != nullptr)
            qePhysicsRelativeMatrix(&bInA, transformB, *transform);
    }
    if (transform != nullptr) {
        QeMatrix4 inverse;
        qeMatrixInverse(&inverse, *transform);
        start = pointOf(inverse, from);
        end = pointOf(inverse, to);
    }
    QeVector4 r = qeVec4Subtract(end, start);
    float lambda = 0.0f;
    QeVector4 x = start, n = ZERO;
    QeVector4 p = castSupport(a, b, b != nullptr ? &bInA : nullptr, r);
    QeVector4 v = qeVec4Subtract(x, p);
    castSimplex.reset();
    for (int32_t iteration = 0;
         squaredLength(v) > castSimplex.maxLengthSq * 1e-6f && iteration < QE_PHYSICS_GJK_MOST_ITERATIONS; ++iteration) {
        p = castSupport(a, b, b != nullptr ? &bInA : nullptr, v);
        QeVector4 w = qeVec4Subtract(x, p);
        if (qeVec3Dot(v, w) > 0.0f) {
            float along = qeVec3Dot(v, r);
            if (along >= 0.0f)
                return 0;
            lambda -= qeVec3Dot(v, w) / along;
            if (lambda > 1.0f)
                return 0;
            x = qeVec4AddPoint(start, qeVec4Scale(r, lambda));
            n = v;
            castSimplex.reset();
            w = qeVec4Subtract(x, p);
        }
        castSimplex.add(w, p, p);
        if (!castSimplex.closest())
            break;
        v = castSimplex.v;
        v.w = 0.0f;
    }
    *fraction = lambda;
    *hitPoint = transform != nullptr ? pointOf(*transform, x) : x;
    *normal = transform != nullptr ? directionOf(*transform, n) : n;
    return lambda != 0.0f ? 1 : -1;
}

} // namespace qevo

