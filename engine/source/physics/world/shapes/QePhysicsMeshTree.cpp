// The mesh's bounding-sphere tree: its build, the triangle/triangle crossing segment and the
// tree walks that collect segments for the mesh pair routines. Every walk counts against the
// caller's maximum before it writes, so the segment array never overflows; recursion follows
// the tree, whose depth is about twice the logarithm of the triangle count (lists halve).
#include "physics/world/shapes/QePhysicsMeshTree.h"

#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsGeomMesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qevo {

// Builds a tree of bounding spheres over a mesh's triangles and walks it to collect line segments
// where the mesh meets a triangle, another mesh or a sphere. Each node bounds its list of
// triangles, may keep one of them and hands the rest to its children. The queries skip a subtree
// whose sphere is apart from the query's sphere and test the kept triangles of the others. Results
// are appended at *count, which the queries never reset, so the caller initialises it and several
// queries can share one array. Query shapes must be given in the mesh's own frame.
static constexpr float TWO_PI = 6.2831855f;
static constexpr float CHORDS_PER_RADIAN = 0.7692308f; // chords of at most 1.3 rad
static constexpr uint32_t MOST_ARCS = 8;               // pieces of one circle inside a triangle

static void loadTriangle(const QePhysicsMeshData& data, uint32_t i, QeVector4 out[3])
{
    const uint32_t* t = &data.triangles[3 * i];
    out[0] = data.vertices[t[0]];
    out[1] = data.vertices[t[1]];
    out[2] = data.vertices[t[2]];
}

static float lengthSquared(const QeVector4& v)
{
    return qeVec3Dot(v, v);
}

// Node 0 is the root, so the next free slot is 1. With n triangles the build uses at most 2n - 1
// nodes, which data.nodes must have room for; list and keys need n entries each. The result is the
// number of nodes used.
uint32_t qePhysicsMeshBuildTree(const QePhysicsMeshData& data, uint32_t* list, float* keys)
{
    if (data.triangleCount == 0)
        return 0;
    for (uint32_t i = 0; i < data.triangleCount; ++i)
        list[i] = i;
    uint32_t next = 1;
    qePhysicsMeshBuildSubtree(data, &data.nodes[0], &next, list, data.triangleCount, keys);
    return next;
}

// Works on a slice of the shared list and reorders it in place. The count must be at least 1, as
// the centre divides by it.
void qePhysicsMeshBuildSubtree(const QePhysicsMeshData& data, QePhysicsMeshTreeNode* node, uint32_t* next,
                               uint32_t* list, uint32_t count, float* keys)
{
    node->left = node->right = nullptr;
    node->triangle = nullptr;
    QeVector4 sum = {0, 0, 0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        QeVector4 v[3];
        loadTriangle(data, list[i], v);
        sum = qeVec4Add(sum, qeVec4Add(v[0], qeVec4Add(v[1], v[2])));
    }
    // The mean of all corners, so a vertex shared by several triangles weighs once for each. The
    // sphere encloses the triangles but need not be the smallest one.
    QeVector4 centre = qeVec4Scale(sum, 1.0f / float(3 * count)).toPoint();
    float far = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        QeVector4 v[3];
        loadTriangle(data, list[i], v);
        for (const QeVector4& p : v)
            far = qeMaxFloat(far, lengthSquared(qeVec4Subtract(p, centre)));
    }
    node->centre = centre;
    node->radius = std::sqrt(far);

    // The node keeps the triangle with the longest edge among those whose longest edge is
    // beyond 0.6 of its radius (or its only triangle): large triangles sit high in the tree.
    float threshold = 0.36f * far;
    // Lengths are compared squared, hence 0.36 for 0.6. Each accepted triangle raises the
    // threshold, so the longest edge wins and ties keep the earlier one. With radius 10 the
    // threshold is 36: an edge of 5 (25) fails, 7 (49) is taken, then 9 (81) replaces it.
    int32_t kept = -1;
    for (uint32_t i = 0; i < count; ++i) {
        QeVector4 v[3];
        loadTriangle(data, list[i], v);
        float k = qeMaxFloat(lengthSquared(qeVec4Subtract(v[2], v[1])),
                             qeMaxFloat(lengthSquared(qeVec4Subtract(v[0], v[2])),
                                        lengthSquared(qeVec4Subtract(v[1], v[0]))));
        // The count test keeps a last triangle of any shape, even one shrunk to a point whose
        // edges are all 0. Without it the recursion would not end.
        if (k > threshold || count == 1) {
            kept = int32_t(i);
            threshold = k;
        }
    }
    if (kept >= 0) {
        // Read the index before the next line overwrites its slot with the last entry. The node
        // points into the triangle array, so that array must stay in place as long as the tree is
        // used.
        node->triangle = &data.triangles[3 * list[kept]];
        list[kept] = list[count - 1];
        --count;
    }
    if (count == 0)
        return;
    // A single remaining triangle cannot be split, so it becomes a lone left child and right stays
    // null.
    if (count == 1) {
        node->left = &data.nodes[(*next)++];
        qePhysicsMeshBuildSubtree(data, node->left, next, list, 1, keys);
        return;
    }
    QeVector4 farthest = centre;
    // Below any squared distance, so the first vertex is accepted even when it lies on the centre.
    float best = -1.0f;
    for (uint32_t i = 0; i < count; ++i) {
        QeVector4 v[3];
        loadTriangle(data, list[i], v);
        for (const QeVector4& p : v) {
            float d = lengthSquared(qeVec4Subtract(p, centre));
            if (d > best) {
                best = d;
                farthest = p;
            }
        }
    }
    qePhysicsMeshSplitList(data, list, count, qeVec4Subtract(farthest, centre), keys);
    // The count is at least 2 here, so neither half is empty: 5 triangles split into 2 and 3.
    uint32_t half = count / 2;
    // The slot is claimed before the recursion, which advances *next itself. The left subtree thus
    // fills the slots straight after its root, and the right child comes after all of them.
    node->left = &data.nodes[(*next)++];
    qePhysicsMeshBuildSubtree(data, node->left, next, list, half, keys);
    node->right = &data.nodes[(*next)++];
    qePhysicsMeshBuildSubtree(data, node->right, next, list + half, count - half, keys);
}

void qePhysicsMeshSplitList(const QePhysicsMeshData& data, uint32_t* list, uint32_t count,
                            const QeVector4& direction, float* keys)
{
    // Keys sit beside their triangles by position; nth_element on positions keeps them paired.
    for (uint32_t i = 0; i < count; ++i) {
        QeVector4 v[3];
        loadTriangle(data, list[i], v);
        // The key is stored under the triangle's index, not its place in the list, so entries can
        // move without their keys. The sum of the corners is three times the centroid, which
        // leaves the order unchanged.
        keys[list[i]] = qeVec3Dot(qeVec4Add(v[0], qeVec4Add(v[1], v[2])), direction);
    }
    // Only partitions, which is cheaper than sorting: keys 5, 1, 4, 2 put 1 and 2 in the front
    // half in either order.
    std::nth_element(list, list + count / 2, list + count,
                     [keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
}

// Signed distances of q's vertices from p's plane; true when one vertex lies on one side and
// the other two on the other (none on the plane). *lone is the odd one out.
static bool splitsPlane(const QeVector4 p[3], const QeVector4 q[3], float d[3], int* lone)
{
    // Not normalised, so the distances are scaled by the normal's length. That does no harm, as
    // only their signs and ratios are used.
    QeVector4 n = qeVec3Cross(qeVec4Subtract(p[1], p[0]), qeVec4Subtract(p[2], p[0]));
    float offset = qeVec3Dot(n, p[0]);
    int positive = 0, negative = 0;
    for (int j = 0; j < 3; ++j) {
        d[j] = qeVec3Dot(n, q[j]) - offset;
        positive += d[j] > 0.0f;
        negative += d[j] < 0.0f;
    }
    // A vertex exactly on the plane counts on neither side and fails the sum, as does a degenerate
    // p, whose zero normal makes every distance 0. Coplanar triangles therefore yield no segment.
    if (positive + negative != 3 || positive == 0 || negative == 0)
        return false;
    // Distances 2, -1, -3 give one positive, so vertex 0 is the lone one.
    bool loneIsPositive = positive == 1;
    for (int j = 0; j < 3; ++j)
        if ((d[j] > 0.0f) == loneIsPositive)
            *lone = j;
    return true;
}

// Where the edge from a to b (signed distances da, db) crosses the plane.
static QeVector4 planeCrossing(const QeVector4& a, const QeVector4& b, float da, float db)
{
    // The signs of da and db differ, so the divisor is not zero and t lies between 0 and 1: da = 2
    // and db = -1 give 2/3.
    float t = -da / (db - da);
    return qeVec4AddPoint(a, qeVec4Scale(qeVec4Subtract(b, a), t));
}

// When each triangle crosses the other's plane, both meet the line shared by the two planes in an
// interval. The result is the overlap of those intervals, E to F from q and G to H from p.
bool qePhysicsTriangleTriangleSegment(const QeVector4 p[3], const QeVector4 q[3], QePhysicsMeshSegment* out)
{
    float dq[3], dp[3];
    int loneQ = 0, loneP = 0;
    if (!splitsPlane(p, q, dq, &loneQ) || !splitsPlane(q, p, dp, &loneP))
        return false;
    int q1 = (loneQ + 1) % 3, q2 = (loneQ + 2) % 3;
    // Taking the other two vertices in index order makes the segment's direction follow q's vertex
    // order: with lone vertex 1 they are 0 and 2, not 2 and 0.
    int first = q1 < q2 ? q1 : q2, second = q1 < q2 ? q2 : q1;
    QeVector4 E = planeCrossing(q[loneQ], q[first], dq[loneQ], dq[first]);
    QeVector4 F = planeCrossing(q[loneQ], q[second], dq[loneQ], dq[second]);
    QeVector4 h = qeVec4Subtract(F, E);
    float l = qeVec3Length(h);
    if (!(l > 0.0f))
        return false;
    h = qeVec4Scale(h, 1.0f / l);
    int p1 = (loneP + 1) % 3, p2 = (loneP + 2) % 3;
    QeVector4 G = planeCrossing(p[loneP], p[p1], dp[loneP], dp[p1]);
    QeVector4 H = planeCrossing(p[loneP], p[p2], dp[loneP], dp[p2]);
    // Positions along the line are measured from E, so q covers 0 to l. With l = 4 and p's ends at
    // 6 and 1, the overlap runs from 1 to 4 and has length 3.
    float base = qeVec3Dot(h, E);
    float g1 = qeVec3Dot(h, G) - base, g2 = qeVec3Dot(h, H) - base;
    float lower = qeMaxFloat(0.0f, qeMinFloat(g1, g2));
    float upper = qeMinFloat(l, qeMaxFloat(g1, g2));
    // Intervals that only touch would give a segment of no length and are refused.
    if (!(upper > lower))
        return false;
    out->a = qeVec4AddPoint(E, qeVec4Scale(h, lower));
    out->b = qeVec4AddPoint(E, qeVec4Scale(h, upper));
    out->length = upper - lower;
    return true;
}

static bool spheresApart(const QePhysicsMeshTreeNode& node, const QeVector4& centre, float radius)
{
    // Touching spheres count as apart. Comparing squares saves a square root.
    float reach = node.radius + radius;
    return lengthSquared(qeVec4Subtract(node.centre, centre)) >= reach * reach;
}

static void walkTriangle(const QePhysicsMeshData& data, const QePhysicsMeshTreeNode* node, const QeVector4 tri[3],
                         const QeVector4& centre, float radius, QePhysicsMeshSegment* out, uint32_t* count,
                         uint32_t most)
{
    // Recursion handles the left child and the loop moves on to the right one. A child's sphere
    // may stick out of its parent's, but its triangles do not, so stopping at a separated parent
    // loses none.
    for (; node != nullptr && !spheresApart(*node, centre, radius); node = node->right) {
        // The limit is checked first because the segment test writes straight into out[*count]. A
        // failed test leaves the count alone and the slot is used again.
        if (node->triangle != nullptr && *count < most) {
            const uint32_t* t = node->triangle;
            QeVector4 v[3] = {data.vertices[t[0]], data.vertices[t[1]], data.vertices[t[2]]};
            if (qePhysicsTriangleTriangleSegment(v, tri, &out[*count]))
                ++*count;
        }
        walkTriangle(data, node->left, tri, centre, radius, out, count, most);
    }
}

void qePhysicsMeshQueryTriangle(const QePhysicsGeomMesh& mesh, const QeVector4 triangle[3],
                                QePhysicsMeshSegment* out, uint32_t* count, uint32_t most)
{
    // A cheap rejection per axis before the tree is entered. Bounds that just touch are let
    // through.
    const QePhysicsBounds& box = mesh.data.localBounds;
    for (int k = 0; k < 3; ++k) {
        float lo = FLT_MAX, hi = -FLT_MAX;
        for (int j = 0; j < 3; ++j) {
            lo = qeMinFloat(lo, (&triangle[j].x)[k]);
            hi = qeMaxFloat(hi, (&triangle[j].x)[k]);
        }
        if (hi < (&box.min.x)[k] || lo > (&box.max.x)[k])
            return;
    }
    QeVector4 centre =
        qeVec4Scale(qeVec4Add(triangle[0], qeVec4Add(triangle[1], triangle[2])), 1.0f / 3.0f).toPoint();
    float far = 0.0f;
    for (int j = 0; j < 3; ++j)
        far = qeMaxFloat(far, lengthSquared(qeVec4Subtract(triangle[j], centre)));
    walkTriangle(mesh.data, mesh.root(), triangle, centre, std::sqrt(far), out, count, most);
}

void qePhysicsMeshQueryMesh(const QePhysicsGeomMesh& second, const QePhysicsGeomMesh& first,
                            const QeMatrix4& relative, QePhysicsMeshSegment* out, uint32_t* count, uint32_t most)
{
    // Each triangle is taken across on its own, so no scratch array bounds the first mesh.
    for (uint32_t i = 0; i < first.data.triangleCount && *count < most; ++i) {
        // relative takes the first mesh's frame into the second's, so the segments come out in the
        // frame of the second mesh.
        QeVector4 v[3];
        first.triangleVertices(i, v);
        for (QeVector4& p : v)
            p = qeMatrixTransformPoint(relative, p);
        qePhysicsMeshQueryTriangle(second, v, out, count, most);
    }
}

uint32_t qePhysicsIntersectAngleIntervals(float lo1, float hi1, float lo2, float hi2, float out[4])
{
    // The pair of extreme values stands for a whole circle and is recognised in the first interval
    // only; the second must be a real arc.
    if (lo1 == -FLT_MAX && hi1 == FLT_MAX) {
        out[0] = lo2;
        out[1] = hi2;
        return 1;
    }
    uint32_t n = 0;
    // Arcs may run past a full turn, so the second is tried at shifts of up to two turns. 0 to 5
    // against 4 to 7 gives two pieces: about 0 to 0.717 from the shift by -1, and 4 to 5 from
    // shift 0. Stopping at two keeps within out.
    for (int s = -2; s <= 2 && n < 2; ++s) {
        float shift = float(s) * TWO_PI;
        float lo = qeMaxFloat(lo1, lo2 + shift), hi = qeMinFloat(hi1, hi2 + shift);
        if (!(hi > lo))
            continue;
        // Moves the start into 0 to 2 pi with the width unchanged, so the end may exceed 2 pi. The
        // guard bounds the loop.
        for (int guard = 0; lo < 0.0f && guard < 4; ++guard) {
            lo += TWO_PI;
            hi += TWO_PI;
        }
        for (int guard = 0; lo >= TWO_PI && guard < 4; ++guard) {
            lo -= TWO_PI;
            hi -= TWO_PI;
        }
        out[2 * n] = lo;
        out[2 * n + 1] = hi;
        ++n;
    }
    return n;
}

// The circle (centre p, radius rho, in-plane axes u, w) cut by the triangle: the arcs inside
// it as angle intervals; returns their number (0 when the circle lies outside an edge).
static uint32_t arcsInside(const QeVector4 v[3], const QeVector4& n, const QeVector4& p, float rho,
                           const QeVector4& u, const QeVector4& w, float arcs[2 * MOST_ARCS])
{
    // Starts from the whole circle and lets each edge in turn narrow it.
    uint32_t count = 1;
    arcs[0] = -FLT_MAX;
    arcs[1] = FLT_MAX;
    for (int e = 0; e < 3; ++e) {
        QeVector4 along = qePhysicsNormalise(qeVec4Subtract(v[(e + 1) % 3], v[e]));
        QeVector4 outward = qeVec3Cross(along, n);
        // Positive when the circle's centre lies beyond the edge: at rho or more the circle is
        // wholly outside, at -rho or less this edge cuts nothing away.
        float d = qeVec3Dot(qeVec4Subtract(p, v[e]), outward);
        if (d >= rho)
            return 0;
        if (d <= -rho)
            continue;
        // The inner arc runs either side of the inward direction by acos(-d / rho).
        QeVector4 inward = qeVec4Scale(outward, -1.0f);
        float middle = std::atan2(qeVec3Dot(inward, w), qeVec3Dot(inward, u));
        float halfWidth = std::acos(qeMaxFloat(-1.0f, qeMinFloat(1.0f, -d / rho)));
        float lo = middle - halfWidth, hi = middle + halfWidth;
        while (lo < 0.0f) {
            lo += TWO_PI;
            hi += TWO_PI;
        }
        // A separate array, since one arc can split in two and would overwrite arcs not yet read.
        // Pieces beyond MOST_ARCS are dropped.
        float kept[2 * MOST_ARCS];
        uint32_t keptCount = 0;
        for (uint32_t i = 0; i < count; ++i) {
            float pieces[4];
            uint32_t m = qePhysicsIntersectAngleIntervals(arcs[2 * i], arcs[2 * i + 1], lo, hi, pieces);
            for (uint32_t j = 0; j < m && keptCount < MOST_ARCS; ++j) {
                kept[2 * keptCount] = pieces[2 * j];
                kept[2 * keptCount + 1] = pieces[2 * j + 1];
                ++keptCount;
            }
        }
        count = keptCount;
        for (uint32_t i = 0; i < 2 * count; ++i)
            arcs[i] = kept[i];
        if (count == 0)
            return 0;
    }
    return count;
}

static void sphereOnTriangle(const QeVector4 v[3], const QeVector4& c, float r, QePhysicsMeshSegment* out,
                             uint32_t* count, uint32_t most)
{
    QeVector4 n = qePhysicsNormalise(qeVec3Cross(qeVec4Subtract(v[1], v[0]), qeVec4Subtract(v[2], v[0])));
    // A degenerate triangle has no plane to cut the sphere with.
    if (lengthSquared(n) == 0.0f)
        return;
    float h = qeVec3Dot(n, qeVec4Subtract(c, v[0]));
    // This also ensures the square root below gets a positive value. With r = 5 and h = 3 the
    // plane cuts a circle of radius 4.
    if (!(std::fabs(h) < r))
        return;
    QeVector4 p = qeVec4AddPoint(c, qeVec4Scale(n, -h));
    float rho = std::sqrt(r * r - h * h);
    QeVector4 u = qePhysicsNormalise(qeVec4Subtract(v[1], v[0]));
    QeVector4 w = qeVec3Cross(n, u);
    float arcs[2 * MOST_ARCS];
    uint32_t arcCount = arcsInside(v, n, p, rho, u, w, arcs);
    auto at = [&](float angle) {
        QeVector4 offset = qeVec4Add(qeVec4Scale(u, rho * std::cos(angle)), qeVec4Scale(w, rho * std::sin(angle)));
        return qeVec4AddPoint(p, offset);
    };
    for (uint32_t i = 0; i < arcCount; ++i) {
        // The whole circle needs its own case, as subtracting its marker values would overflow to
        // infinity.
        bool whole = arcs[2 * i] == -FLT_MAX;
        float a = whole ? 0.0f : arcs[2 * i];
        float g = whole ? TWO_PI : arcs[2 * i + 1] - arcs[2 * i];
        // Rounds down after adding 1, so there is at least one chord. A full circle gives 4.83 +
        // 1, hence 5 chords of about 1.26 rad.
        uint32_t k = uint32_t(g * CHORDS_PER_RADIAN + 1.0f);
        for (uint32_t j = 0; j < k && *count < most; ++j) {
            QePhysicsMeshSegment& s = out[(*count)++];
            // Each end uses the same formula as the next chord's start, so neighbouring chords
            // join exactly.
            s.a = at(a + float(j) * g / float(k));
            s.b = at(a + float(j + 1) * g / float(k));
            s.length = qeVec3Length(qeVec4Subtract(s.b, s.a));
        }
    }
}

static void walkSphere(const QePhysicsMeshData& data, const QePhysicsMeshTreeNode* node, const QeVector4& c, float r,
                       QePhysicsMeshSegment* out, uint32_t* count, uint32_t most)
{
    for (; node != nullptr && !spheresApart(*node, c, r); node = node->right) {
        if (node->triangle != nullptr) {
            const uint32_t* t = node->triangle;
            QeVector4 v[3] = {data.vertices[t[0]], data.vertices[t[1]], data.vertices[t[2]]};
            // No limit check is needed here, since the chord loop tests the count before each
            // write.
            sphereOnTriangle(v, c, r, out, count, most);
        }
        walkSphere(data, node->left, c, r, out, count, most);
    }
}

void qePhysicsMeshQuerySphere(const QePhysicsGeomMesh& mesh, const QeVector4& centre, float radius,
                              QePhysicsMeshSegment* out, uint32_t* count, uint32_t most)
{
    walkSphere(mesh.data, mesh.root(), centre.toPoint(), radius, out, count, most);
}

} // namespace qevo
