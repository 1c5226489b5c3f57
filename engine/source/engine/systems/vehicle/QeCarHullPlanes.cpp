// Hull planes from points. The planes kept are those of the plain search over every triple of
// points (each plane through three points with no point more than the tolerance in front,
// unless one kept before faces the same way), in the same order, bit for bit; what is saved is
// the work on triples that cannot pass. The points' own convex hull tells which triples lie near
// its surface; where it cannot be built (a flat set, too many points), edges that cut deep into
// the points are passed over instead. Every triple that is tried is tried in full.
#include "engine/systems/vehicle/QeCarHull.h"

#include "engine/systems/vehicle/QeCarDescription.h"
#include "engine/systems/vehicle/QeCarHullMaths.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

namespace qevo {

namespace {

using namespace carhull;

constexpr double kFrontTolerance = 0.01;      // m a point may lie in front of a hull plane
constexpr double kSameNormal = 0.999;         // cosine: two planes this close are one
constexpr double kDegenerateTriangle = 1e-12; // squared cross length of three points in a line
constexpr uint32_t kNone = ~0u;
constexpr uint32_t kColumnPoints = 128; // points the side test and the points' hull take

// Directions about an edge whose support points are tried as a ring around it.
constexpr uint32_t kEdgeWitnesses = 6;
constexpr double kWitnessCos[kEdgeWitnesses] = {1.0, 0.5, -0.5, -1.0, -0.5, 0.5};
constexpr double kWitnessSin[kEdgeWitnesses] = {0.0, 0.8660254037844386, 0.8660254037844386,
                                                0.0, -0.8660254037844386, -0.8660254037844386};
constexpr double kWitnessApart = 1e-6; // m: ring points nearer than this, seen along the edge, prove nothing

// The points less one corner of the triangle under test, a column per axis, so that the side
// test runs two points a lane pair. The differences are those the plain search forms
// (toVec(p) - a), so a point is in front here exactly when it is there.
class PointColumns {
public:
    void fill(const QeVector4* points, uint32_t count, const Vec& a)
    {
        m_count = count < kColumnPoints ? count : kColumnPoints;
        m_points = points;
        m_pointCount = count;
        m_a = a;
        for (uint32_t p = 0; p < m_count; ++p) {
            const Vec d = toVec(points[p]) - a;
            m_x[p] = d.x;
            m_y[p] = d.y;
            m_z[p] = d.z;
        }
        // The odd last lane repeats a point, which changes no answer.
        m_x[m_count] = m_x[m_count - 1];
        m_y[m_count] = m_y[m_count - 1];
        m_z[m_count] = m_z[m_count - 1];
    }

    Vec at(uint32_t p) const { return p < m_count ? Vec{m_x[p], m_y[p], m_z[p]} : toVec(m_points[p]) - m_a; }

    // Whether point p lies more than the tolerance in front of the plane through the corner
    // with normal n (unscaled: the tolerance is squared and scaled by n's squared length).
    bool inFront(uint32_t p, const Vec& n, double toleranceSquared) const
    {
        const double height = dot(n, at(p));
        return height > 0.0 && height * height > toleranceSquared;
    }

    // The first point in front, or kNone.
    uint32_t firstInFront(const Vec& n, double toleranceSquared) const
    {
        const __m128d nx = _mm_set1_pd(n.x), ny = _mm_set1_pd(n.y), nz = _mm_set1_pd(n.z);
        const __m128d limit = _mm_set1_pd(toleranceSquared), zero = _mm_setzero_pd();
        for (uint32_t p = 0; p < m_count; p += 2) {
            const __m128d height =
                _mm_add_pd(_mm_add_pd(_mm_mul_pd(nx, _mm_load_pd(m_x + p)), _mm_mul_pd(ny, _mm_load_pd(m_y + p))),
                           _mm_mul_pd(nz, _mm_load_pd(m_z + p)));
            const __m128d over = _mm_cmpgt_pd(_mm_mul_pd(height, height), limit);
            const int front = _mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(height, zero), over));
            if (front != 0)
                return p + ((front & 1) != 0 ? 0u : 1u);
        }
        for (uint32_t p = m_count; p < m_pointCount; ++p)
            if (inFront(p, n, toleranceSquared))
                return p;
        return kNone;
    }

private:
    alignas(16) double m_x[kColumnPoints + 1];
    alignas(16) double m_y[kColumnPoints + 1];
    alignas(16) double m_z[kColumnPoints + 1];
    uint32_t m_count = 0;
    const QeVector4* m_points = nullptr; // beyond the columns the differences are formed as needed
    uint32_t m_pointCount = 0;
    Vec m_a{0.0, 0.0, 0.0};
};

// The point farthest along each of a cube map's directions: the one a plane with a normal in
// that cell most likely has in front of it, tried before any other.
class SupportTable {
public:
    SupportTable(const QeVector4* points, uint32_t count)
    {
        for (uint32_t face = 0; face < 6; ++face)
            for (uint32_t u = 0; u < kSide; ++u)
                for (uint32_t v = 0; v < kSide; ++v) {
                    double direction[3];
                    const uint32_t axis = face / 2;
                    direction[axis] = (face & 1) != 0 ? -1.0 : 1.0;
                    direction[(axis + 1) % 3] = (u + 0.5) * (2.0 / kSide) - 1.0;
                    direction[(axis + 2) % 3] = (v + 0.5) * (2.0 / kSide) - 1.0;
                    const Vec along{direction[0], direction[1], direction[2]};
                    uint32_t best = 0;
                    double farthest = -HUGE_VAL;
                    for (uint32_t p = 0; p < count; ++p) {
                        const double reach = dot(along, toVec(points[p]));
                        if (reach > farthest) {
                            farthest = reach;
                            best = p;
                        }
                    }
                    m_point[(face * kSide + u) * kSide + v] = best;
                }
    }

    uint32_t pointFacing(const Vec& n) const
    {
        const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        if (ax >= ay && ax >= az)
            return lookUp(n.x < 0.0 ? 1 : 0, n.y / ax, n.z / ax);
        if (ay >= az)
            return lookUp(n.y < 0.0 ? 3 : 2, n.z / ay, n.x / ay);
        return lookUp(n.z < 0.0 ? 5 : 4, n.x / az, n.y / az);
    }

private:
    static constexpr uint32_t kSide = 6;

    uint32_t lookUp(uint32_t face, double u, double v) const
    {
        return m_point[(face * kSide + cell(u)) * kSide + cell(v)];
    }

    static uint32_t cell(double offset)
    {
        const double at = (offset + 1.0) * (0.5 * kSide);
        return at <= 0.0 ? 0u : at >= kSide - 1 ? kSide - 1 : uint32_t(at);
    }

    uint32_t m_point[6 * kSide * kSide];
};

// Whether every plane through the corner and `edge` (both relative to the corner) has a point
// more than `reach` in front of it, shown by points of the support table that wind about the
// edge, seen along it, with each side of their polygon farther than `reach` from it: the disc
// of that radius about the edge then lies in their hull, so in every direction across the edge
// one of them stands that far out.
bool edgeCutsDeep(const Vec& edge, const PointColumns& columns, const SupportTable& support, double reach)
{
    const double size[3] = {std::fabs(edge.x), std::fabs(edge.y), std::fabs(edge.z)};
    const Vec least = size[0] <= size[1] && size[0] <= size[2] ? Vec{1.0, 0.0, 0.0}
                      : size[1] <= size[2]                     ? Vec{0.0, 1.0, 0.0}
                                                               : Vec{0.0, 0.0, 1.0};
    Vec u = cross(edge, least);
    u = u * (1.0 / std::sqrt(dot(u, u)));
    Vec v = cross(edge, u);
    v = v * (1.0 / std::sqrt(dot(v, v)));
    double x[kEdgeWitnesses], y[kEdgeWitnesses];
    uint32_t witness[kEdgeWitnesses];
    uint32_t count = 0;
    for (uint32_t w = 0; w < kEdgeWitnesses; ++w) {
        const uint32_t p = support.pointFacing(u * kWitnessCos[w] + v * kWitnessSin[w]);
        if (count > 0 && (witness[count - 1] == p || witness[0] == p))
            continue;
        const Vec d = columns.at(p);
        witness[count] = p;
        x[count] = dot(u, d);
        y[count] = dot(v, d);
        ++count;
    }
    if (count < 3)
        return false;
    const double reachSquared = reach * reach;
    for (uint32_t a = 0; a < count; ++a) {
        const uint32_t b = a + 1 < count ? a + 1 : 0;
        const double turn = x[a] * y[b] - y[a] * x[b];
        const double dx = x[b] - x[a], dy = y[b] - y[a];
        const double sideSquared = dx * dx + dy * dy;
        if (!(turn > 0.0 && sideSquared > kWitnessApart * kWitnessApart && turn * turn > reachSquared * sideSquared))
            return false;
    }
    return true;
}

// The convex hull of the points as triangles facing out, built a point at a time. It only
// chooses which triples are tried, so a hull that comes out wrong must be found out, not used:
// `nearTriples` checks that it closes and that no point stands out of it.
class PointHull {
public:
    // False when the points span no solid or the hull outgrows its room.
    bool build(const Vec* p, uint32_t count, double across)
    {
        m_faceCount = 0;
        if (count < 4 || count > kColumnPoints)
            return false;
        const double flat = 1e-9 * (1.0 + across);
        uint32_t i0 = 0;
        for (uint32_t i = 1; i < count; ++i)
            i0 = p[i].x < p[i0].x ? i : i0;
        uint32_t i1 = i0, i2 = i0, i3 = i0;
        double best = 0.0;
        for (uint32_t i = 0; i < count; ++i)
            if (dot(p[i] - p[i0], p[i] - p[i0]) > best) {
                best = dot(p[i] - p[i0], p[i] - p[i0]);
                i1 = i;
            }
        const Vec edge = p[i1] - p[i0];
        if (std::sqrt(best) < flat)
            return false;
        best = 0.0;
        for (uint32_t i = 0; i < count; ++i) {
            const Vec c = cross(edge, p[i] - p[i0]);
            if (dot(c, c) > best) {
                best = dot(c, c);
                i2 = i;
            }
        }
        if (std::sqrt(best) < flat * std::sqrt(dot(edge, edge)))
            return false;
        const Vec normal = cross(edge, p[i2] - p[i0]);
        best = 0.0;
        for (uint32_t i = 0; i < count; ++i)
            if (std::fabs(dot(normal, p[i] - p[i0])) > best) {
                best = std::fabs(dot(normal, p[i] - p[i0]));
                i3 = i;
            }
        if (best < flat * std::sqrt(dot(normal, normal)))
            return false;
        m_inside = (p[i0] + p[i1] + p[i2] + p[i3]) * 0.25;
        if (!addFace(p, i0, i1, i2) || !addFace(p, i0, i1, i3) || !addFace(p, i0, i2, i3) || !addFace(p, i1, i2, i3))
            return false;
        const double visible = 1e-10 * (1.0 + across);
        for (uint32_t i = 0; i < count; ++i)
            if (i != i0 && i != i1 && i != i2 && i != i3 && !addPoint(p, i, visible))
                return false;
        return true;
    }

    // Every triple that can lie within `reach` of the hull's surface, as (i << 14 | j << 7 | k)
    // with i < j < k, in increasing order; kNone when the hull fails its check or there are
    // more than `capacity`. A triple passes the plain search only when its triangle lies within
    // the tolerance of the surface everywhere, its centre included, and that centre is within
    // `reach` of some face's plane only when the three points' heights under it add up to
    // no less than -3 reach.
    uint32_t nearTriples(const Vec* p, uint32_t count, double across, double reach, uint32_t* out,
                         uint32_t capacity) const
    {
        if (!closes())
            return kNone;
        const double standsOut = 1e-9 * (1.0 + across);
        uint32_t found = 0;
        for (uint32_t f = 0; f < m_faceCount; ++f) {
            const Face& face = m_faces[f];
            uint32_t near[kColumnPoints];
            double height[kColumnPoints];
            uint32_t nearCount = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const double h = dot(face.normal, p[i]) + face.distance;
                if (h > standsOut)
                    return kNone;
                if (h >= -3.0 * reach - standsOut) {
                    near[nearCount] = i;
                    height[nearCount++] = h;
                }
            }
            for (uint32_t a = 0; a < nearCount; ++a)
                for (uint32_t b = a + 1; b < nearCount; ++b)
                    for (uint32_t c = b + 1; c < nearCount; ++c) {
                        if (height[a] + height[b] + height[c] < -3.0 * reach)
                            continue;
                        if (found == capacity)
                            return kNone;
                        out[found++] = near[a] << 14 | near[b] << 7 | near[c];
                    }
        }
        std::sort(out, out + found);
        return uint32_t(std::unique(out, out + found) - out);
    }

private:
    static constexpr uint32_t kMaxFaces = 2 * kColumnPoints;

    struct Face {
        uint16_t a, b, c; // counter-clockwise seen from outside
        Vec normal;       // unit, out
        double distance;
    };

    bool addFace(const Vec* p, uint32_t a, uint32_t b, uint32_t c)
    {
        Vec n = cross(p[b] - p[a], p[c] - p[a]);
        const double length = std::sqrt(dot(n, n));
        if (!(length > 0.0) || m_faceCount == kMaxFaces)
            return false;
        n = n * (1.0 / length);
        Face face{uint16_t(a), uint16_t(b), uint16_t(c), n, -dot(n, p[a])};
        if (dot(n, m_inside) + face.distance > 0.0)
            face = Face{uint16_t(a), uint16_t(c), uint16_t(b), n * -1.0, dot(n, p[a])};
        m_faces[m_faceCount++] = face;
        return true;
    }

    // Replaces the faces point i sees by a fan from it to the edge of the part it sees.
    bool addPoint(const Vec* p, uint32_t i, double visible)
    {
        uint16_t edges[3 * kMaxFaces][2];
        uint32_t edgeCount = 0;
        uint32_t keep = 0;
        for (uint32_t f = 0; f < m_faceCount; ++f) {
            const Face& face = m_faces[f];
            if (dot(face.normal, p[i]) + face.distance > visible) {
                const uint16_t corner[3] = {face.a, face.b, face.c};
                for (uint32_t e = 0; e < 3; ++e) {
                    edges[edgeCount][0] = corner[e];
                    edges[edgeCount++][1] = corner[(e + 1) % 3];
                }
            } else {
                m_faces[keep++] = face;
            }
        }
        m_faceCount = keep;
        for (uint32_t e = 0; e < edgeCount; ++e) {
            bool shared = false;
            for (uint32_t o = 0; o < edgeCount && !shared; ++o)
                shared = edges[o][0] == edges[e][1] && edges[o][1] == edges[e][0];
            if (!shared && !addFace(p, edges[e][0], edges[e][1], i))
                return false;
        }
        return true;
    }

    // Whether every edge runs once each way: the triangles close up, with no face twice.
    bool closes() const
    {
        uint32_t edges[3 * kMaxFaces];
        uint32_t count = 0;
        for (uint32_t f = 0; f < m_faceCount; ++f) {
            const uint32_t corner[3] = {m_faces[f].a, m_faces[f].b, m_faces[f].c};
            for (uint32_t e = 0; e < 3; ++e)
                edges[count++] = corner[e] << 8 | corner[(e + 1) % 3];
        }
        std::sort(edges, edges + count);
        for (uint32_t e = 0; e < count; ++e) {
            const uint32_t reverse = (edges[e] & 0xffu) << 8 | edges[e] >> 8;
            if ((e > 0 && edges[e - 1] == edges[e]) || !std::binary_search(edges, edges + count, reverse))
                return false;
        }
        return count >= 12;
    }

    Face m_faces[kMaxFaces];
    uint32_t m_faceCount = 0;
    Vec m_inside{0.0, 0.0, 0.0}; // inside the hull at every step: the first four points' centre
};

// The plain search's step for one triple, with the same arithmetic; the points that most likely
// stand in front are tested first, which changes no answer.
class PlaneSearch {
public:
    PlaneSearch(const QeVector4* points, uint32_t count, QeCarPlane* out, uint32_t maxPlanes)
        : m_points(points), m_count(count), m_support(points, count), m_out(out), m_maxPlanes(maxPlanes)
    {
        Vec centroid{0.0, 0.0, 0.0};
        for (uint32_t i = 0; i < count; ++i)
            centroid = centroid + toVec(points[i]);
        m_centroid = centroid * (1.0 / count);
    }

    const PointColumns& columns() const { return m_columns; }
    const SupportTable& support() const { return m_support; }
    uint32_t kept() const { return m_kept; }

    void startCorner(uint32_t i)
    {
        m_corner = i;
        m_a = toVec(m_points[i]);
        m_columns.fill(m_points, m_count, m_a);
        m_toCentroid = m_centroid - m_a;
    }

    // Keeps the plane through the corner, j and k when the plain search would; true when the
    // list is then full.
    bool tryTriple(uint32_t j, uint32_t k)
    {
        Vec n = cross(m_columns.at(j), m_columns.at(k));
        const double lengthSquared = dot(n, n);
        if (lengthSquared < kDegenerateTriangle)
            return false;
        if (dot(n, m_toCentroid) > 0.0)
            n = n * -1.0;
        const double toleranceSquared = kFrontTolerance * kFrontTolerance * lengthSquared;
        if (m_columns.inFront(m_support.pointFacing(n), n, toleranceSquared) ||
            m_columns.inFront(m_lastInFront, n, toleranceSquared))
            return false;
        const uint32_t front = m_columns.firstInFront(n, toleranceSquared);
        if (front != kNone) {
            m_lastInFront = front;
            return false;
        }
        n = n * (1.0 / std::sqrt(lengthSquared));
        const double d = -dot(n, m_a);
        for (uint32_t q = 0; q < m_kept; ++q)
            if (dot(n, normalOf(m_out[q])) >= kSameNormal)
                return false;
        m_out[m_kept++] = QeCarPlane{{float(n.x), float(n.y), float(n.z)}, float(d)};
        return m_kept == m_maxPlanes;
    }

private:
    const QeVector4* m_points;
    uint32_t m_count;
    SupportTable m_support;
    PointColumns m_columns;
    QeCarPlane* m_out;
    uint32_t m_maxPlanes;
    uint32_t m_kept = 0;
    uint32_t m_lastInFront = 0;
    uint32_t m_corner = 0;
    Vec m_centroid{0.0, 0.0, 0.0}, m_a{0.0, 0.0, 0.0}, m_toCentroid{0.0, 0.0, 0.0};
};

// Triples the points' hull shows can pass, at most this many (a near-flat body makes many).
constexpr uint32_t kMaxNearTriples = 2048;

// The search over the triples near the points' hull; false (nothing kept) when there is no hull
// to go by.
bool searchNearTheHull(PlaneSearch& search, const QeVector4* points, uint32_t count, double across, double reach)
{
    if (count > kColumnPoints)
        return false;
    Vec p[kColumnPoints];
    for (uint32_t i = 0; i < count; ++i)
        p[i] = toVec(points[i]);
    PointHull hull;
    if (!hull.build(p, count, across))
        return false;
    uint32_t triples[kMaxNearTriples];
    const uint32_t found = hull.nearTriples(p, count, across, reach, triples, kMaxNearTriples);
    if (found == kNone)
        return false;
    uint32_t corner = kNone;
    for (uint32_t t = 0; t < found; ++t) {
        const uint32_t i = triples[t] >> 14;
        if (i != corner)
            search.startCorner(corner = i);
        if (search.tryTriple(triples[t] >> 7 & 0x7fu, triples[t] & 0x7fu))
            break;
    }
    return true;
}

// The search over every triple, passing over the edges that cut deep into the points.
void searchEveryTriple(PlaneSearch& search, uint32_t count, double reach)
{
    for (uint32_t i = 0; i < count; ++i) {
        search.startCorner(i);
        for (uint32_t j = i + 1; j + 1 < count; ++j) {
            if (edgeCutsDeep(search.columns().at(j), search.columns(), search.support(), reach))
                continue;
            for (uint32_t k = j + 1; k < count; ++k)
                if (search.tryTriple(j, k))
                    return;
        }
    }
}

} // namespace

uint32_t qeCarPlanesFromPoints(const QeVector4* points, uint32_t count, QeCarPlane* outPlanes, uint32_t maxPlanes)
{
    if (points == nullptr || count < 3 || outPlanes == nullptr || maxPlanes == 0)
        return 0;
    // The rounding of a side test, against the exact plane through three points, stays far
    // below this margin over the tolerance for sets up to hundreds of metres across (it grows
    // with size cubed, as the products do; a kept triangle's doubled area is at least 1e-6 m2).
    Vec lo = toVec(points[0]), hi = lo;
    for (uint32_t i = 1; i < count; ++i) {
        const Vec p = toVec(points[i]);
        lo = Vec{std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = Vec{std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    const double across = std::sqrt(dot(hi - lo, hi - lo));
    const double reach = kFrontTolerance + 1e-6 + 1e-8 * across * across * across;
    PlaneSearch search(points, count, outPlanes, maxPlanes);
    if (!searchNearTheHull(search, points, count, across, reach))
        searchEveryTriple(search, count, reach);
    return search.kept();
}

} // namespace qevo
