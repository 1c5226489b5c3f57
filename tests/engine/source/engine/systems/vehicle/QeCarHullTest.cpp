// The chassis hull pieces: planes from points (a cube, a wedge, points on an ellipsoid against
// Qhull's facets, the quick search against the plain one), the polyhedron of a plane set
// (corners, faces in order, refused sets), the box car's cells and the hull boxes around them,
// rounder on a car alone.
#include "engine/systems/vehicle/QeCarHull.h"

#include "QeCarTestRig.h"
#include "engine/systems/vehicle/QeCar.h"
#include "engine/systems/vehicle/QeCarDescription.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsBody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if QE_HAVE_QHULL
extern "C" {
#include <libqhull_r/libqhull_r.h>
}
#endif

using namespace qevo;

namespace {

QeVector4 point(float x, float y, float z)
{
    return QeVector4{x, y, z, 1.0f};
}

// The cube of half size 0.5 about (1, 2, 3).
std::vector<QeVector4> cubeCorners()
{
    std::vector<QeVector4> corners;
    // Each bit of i picks the side on one axis: 5 is binary 101, so x and z take +0.5 and y takes
    // -0.5, the corner (1.5, 1.5, 3.5).
    for (int i = 0; i < 8; ++i)
        corners.push_back(point(1.0f + ((i & 1) ? 0.5f : -0.5f), 2.0f + ((i & 2) ? 0.5f : -0.5f),
                                3.0f + ((i & 4) ? 0.5f : -0.5f)));
    return corners;
}

// A plane that some corner of the list lies on, with every corner behind it.
void expectSupporting(const QeCarPlane& plane, const std::vector<QeVector4>& points)
{
    float nearest = 1e9f;
    for (const QeVector4& p : points) {
        // A plane holds the points where normal . p + distance is 0, with the solid on the
        // negative side. All the checks below rely on this sign.
        const float side = plane.normal[0] * p.x + plane.normal[1] * p.y + plane.normal[2] * p.z + plane.distance;
        EXPECT_LE(side, 1e-5f);
        nearest = std::fmin(nearest, std::fabs(side));
    }
    // Without this a plane floating clear of the points would pass as well, since they would all
    // lie behind it.
    EXPECT_LT(nearest, 1e-5f);
}

// Each face's corners run counter-clockwise seen from outside: consecutive edges turn about the
// face's normal.
void expectFacesOutward(const QeCarHullCell& cell, const QeCarPlane* planes)
{
    for (uint32_t f = 0; f < cell.faceCount; ++f) {
        const QeCarHullFace& face = cell.faces[f];
        const QeCarPlane& plane = planes[face.plane];
        // The indices wrap around, so the edges that close the polygon are checked too. A turn of
        // exactly 0 fails, which also refuses three corners in a line and faces of fewer than
        // three corners.
        for (uint32_t c = 0; c < face.count; ++c) {
            const QeVector4& a = cell.vertices[cell.faceVertices[face.first + c]];
            const QeVector4& b = cell.vertices[cell.faceVertices[face.first + (c + 1) % face.count]];
            const QeVector4& d = cell.vertices[cell.faceVertices[face.first + (c + 2) % face.count]];
            const QeVector4 turn = qeVec3Cross(qeVec4Subtract(b, a), qeVec4Subtract(d, b));
            EXPECT_GT(turn.x * plane.normal[0] + turn.y * plane.normal[1] + turn.z * plane.normal[2], 0.0f)
                << "face " << f << " corner " << c;
        }
    }
}

struct Extent {
    QeVector4 lo, hi;
};

Extent extentOf(const QeCarHullCell& cell)
{
    // The extent starts inside out, so the first corner sets both ends. A cell without corners
    // leaves lo above hi, and the comparisons on it then fail.
    Extent e{QeVector4{1e9f, 1e9f, 1e9f, 0.0f}, QeVector4{-1e9f, -1e9f, -1e9f, 0.0f}};
    for (uint32_t v = 0; v < cell.vertexCount; ++v) {
        const QeVector4& p = cell.vertices[v];
        e.lo = QeVector4{std::fmin(e.lo.x, p.x), std::fmin(e.lo.y, p.y), std::fmin(e.lo.z, p.z), 0.0f};
        e.hi = QeVector4{std::fmax(e.hi.x, p.x), std::fmax(e.hi.y, p.y), std::fmax(e.hi.z, p.z), 0.0f};
    }
    return e;
}

// The search as the hull's definition states it, every point tested for every triple: the
// reference the quicker search must match plane for plane, bit for bit.
uint32_t plainPlanesFromPoints(const std::vector<QeVector4>& points, QeCarPlane* out, uint32_t maxPlanes)
{
    struct V {
        double x, y, z;
    };
    auto at = [&](uint32_t p) { return V{points[p].x, points[p].y, points[p].z}; };
    auto sub = [](V a, V b) { return V{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto dot = [](V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto cross = [](V a, V b) { return V{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; };
    const uint32_t count = uint32_t(points.size());
    V centroid{0.0, 0.0, 0.0};
    for (uint32_t i = 0; i < count; ++i)
        centroid = V{centroid.x + at(i).x, centroid.y + at(i).y, centroid.z + at(i).z};
    // The sum is multiplied by the reciprocal and not divided by the count. The two can differ in
    // the last bit, and the result is compared bit for bit.
    centroid = V{centroid.x * (1.0 / count), centroid.y * (1.0 / count), centroid.z * (1.0 / count)};
    uint32_t kept = 0;
    // The order of the triples is part of the result: it sets the order of the planes and which of
    // several nearly equal planes is kept.
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = i + 1; j < count; ++j)
            for (uint32_t k = j + 1; k < count; ++k) {
                const V a = at(i);
                V n = cross(sub(at(j), a), sub(at(k), a));
                const double lengthSquared = dot(n, n);
                // The cross product's length is twice the triangle's area. Triples below 1e-6
                // square metres, which are nearly in a line or hold the same point twice, give no
                // usable normal.
                if (lengthSquared < 1e-12)
                    continue;
                // The centroid lies inside the hull, so a normal that points towards it is turned
                // round to face outwards.
                if (dot(n, sub(centroid, a)) > 0.0)
                    n = V{-n.x, -n.y, -n.z};
                bool hull = true;
                for (uint32_t p = 0; p < count && hull; ++p) {
                    // The normal is not yet of unit length, so the height is the distance times
                    // that length. Comparing squares allows a point up to 1 cm in front without a
                    // square root for every triple. The sign is tested first because squaring
                    // loses it.
                    const double height = dot(n, sub(at(p), a));
                    hull = !(height > 0.0 && height * height > 0.01 * 0.01 * lengthSquared);
                }
                if (!hull)
                    continue;
                const double scale = 1.0 / std::sqrt(lengthSquared);
                n = V{n.x * scale, n.y * scale, n.z * scale};
                // A normal within about 2.6 degrees of one already kept (cosine 0.999) is dropped,
                // whatever its distance. The kept normals are read back as floats, so their
                // rounding is part of the comparison.
                for (uint32_t q = 0; q < kept && hull; ++q)
                    hull = dot(n, V{out[q].normal[0], out[q].normal[1], out[q].normal[2]}) < 0.999;
                if (!hull)
                    continue;
                out[kept++] = QeCarPlane{{float(n.x), float(n.y), float(n.z)}, float(-dot(n, a))};
                // The test comes after the plane is stored, so maxPlanes must be at least 1.
                if (kept == maxPlanes)
                    return kept;
            }
    return kept;
}

// The polyhedron's corners as its definition states them: every triple of planes that meets in
// a point inside all the planes, in triple order, one corner within the duplicate distance.
std::vector<QeVector4> plainCorners(const std::vector<QeCarPlane>& planes)
{
    struct V {
        double x, y, z;
    };
    auto n = [&](uint32_t i) { return V{planes[i].normal[0], planes[i].normal[1], planes[i].normal[2]}; };
    auto dot = [](V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto cross = [](V a, V b) { return V{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; };
    auto scaled = [](V a, double s) { return V{a.x * s, a.y * s, a.z * s}; };
    auto add = [](V a, V b) { return V{a.x + b.x, a.y + b.y, a.z + b.z}; };
    std::vector<QeVector4> corners;
    const uint32_t count = uint32_t(planes.size());
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = i + 1; j < count; ++j)
            for (uint32_t k = j + 1; k < count; ++k) {
                const V bc = cross(n(j), n(k));
                const double det = dot(n(i), bc);
                // With a determinant near 0 two of the planes are parallel or all three share a
                // direction, so they do not meet in a single point.
                if (std::fabs(det) < QE_CAR_HULL_PARALLEL)
                    continue;
                // This is Cramer's rule for n . p = -distance on the three planes. For x <= 1, y
                // <= 1 and z <= 1 the distances are -1, the determinant is 1 and the sum is (1, 1,
                // 1).
                const V sum = add(add(scaled(bc, -double(planes[i].distance)),
                                      scaled(cross(n(k), n(i)), -double(planes[j].distance))),
                                  scaled(cross(n(i), n(j)), -double(planes[k].distance)));
                const V p = scaled(sum, 1.0 / det);
                bool inside = true;
                // The tolerance is needed because a corner computed from three planes may lie a
                // rounding error outside those same planes.
                for (uint32_t f = 0; f < count && inside; ++f)
                    inside = dot(n(f), p) + planes[f].distance <= QE_CAR_HULL_DUPLICATE_DISTANCE;
                const double duplicate = QE_CAR_HULL_DUPLICATE_DISTANCE;
                bool known = false;
                for (const QeVector4& c : corners) {
                    // The distance is taken to the corner as stored in floats, not to the double
                    // it came from. Where more than three planes meet, the first triple gives the
                    // corner and the later ones are dropped.
                    const V d{c.x - p.x, c.y - p.y, c.z - p.z};
                    known = known || dot(d, d) <= duplicate * duplicate;
                }
                if (inside && !known)
                    corners.push_back(QeVector4{float(p.x), float(p.y), float(p.z), 1.0f});
            }
    return corners;
}

// A fixed sequence in [0, 1).
struct Sequence {
    uint32_t state;
    float next()
    {
        // The product wraps modulo 2^32, which is well defined for unsigned numbers, so the
        // sequence is the same on every platform.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so no value is rounded up to 1; the largest is 1 -
        // 2^-24.
        return float(state >> 8) / float(1u << 24);
    }
};

// The box car divided into three by three cells.
carrig::CarFiles dividedBoxCar()
{
    carrig::CarFiles files = qetest::boxCarFiles();
    std::string text(files.description.begin(), files.description.end());
    const std::string from = "m_subdivX=\"1\" m_subdivZ=\"1\"";
    const size_t at = text.find(from);
    // If the description's wording changes, the replacement finds nothing and this check says so;
    // the text is then left with its single cell.
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        text.replace(at, from.size(), "m_subdivX=\"3\" m_subdivZ=\"3\"");
    files.description.assign(text.begin(), text.end());
    return files;
}

} // namespace

TEST(QeCarHull, ACubesCornersGiveItsSixPlanesAndBackItsCorners)
{
    const std::vector<QeVector4> corners = cubeCorners();
    QeCarPlane planes[16];
    // Of the 56 triples of corners, 24 lie in a face, four to each. The four give the same normal,
    // so one plane a face is left.
    ASSERT_EQ(qeCarPlanesFromPoints(corners.data(), uint32_t(corners.size()), planes, 16), 6u);
    int axes[3] = {0, 0, 0};
    for (uint32_t i = 0; i < 6; ++i) {
        expectSupporting(planes[i], corners);
        for (int axis = 0; axis < 3; ++axis)
            if (std::fabs(std::fabs(planes[i].normal[axis]) - 1.0f) < 1e-6f)
                ++axes[axis];
    }
    EXPECT_EQ(axes[0], 2);
    EXPECT_EQ(axes[1], 2);
    EXPECT_EQ(axes[2], 2);
    EXPECT_EQ(qeCarPlanesFromPoints(corners.data(), 8, planes, 4), 4u) << "the list stops when full";

    auto cell = std::make_unique<QeCarHullCell>();
    // The call before this one asked for four planes only, so the list is filled again before the
    // polyhedron is made from all six.
    ASSERT_EQ(qeCarPlanesFromPoints(corners.data(), 8, planes, 16), 6u);
    ASSERT_EQ(qeCarHullFromPlanes(planes, 6, cell.get()), QE_OK);
    EXPECT_EQ(cell->vertexCount, 8u);
    ASSERT_EQ(cell->faceCount, 6u);
    for (uint32_t f = 0; f < 6; ++f)
        EXPECT_EQ(cell->faces[f].count, 4u);
    // The corners come back in the order of the plane triples, not in that of the input, so each
    // is looked up by distance.
    for (const QeVector4& c : corners) {
        bool found = false;
        for (uint32_t v = 0; v < cell->vertexCount; ++v)
            found = found || qeVec3Length(qeVec4Subtract(cell->vertices[v], c)) < 1e-5f;
        EXPECT_TRUE(found);
    }
    expectFacesOutward(*cell, planes);
}

TEST(QeCarHull, AWedgeGivesFivePlanesTwoTrianglesAndThreeQuads)
{
    // A ramp along z: a right triangle in x-y (legs 2 and 1), 3 m long.
    const std::vector<QeVector4> wedge = {point(0, 0, 0), point(2, 0, 0), point(0, 1, 0),
                                          point(0, 0, 3), point(2, 0, 3), point(0, 1, 3)};
    QeCarPlane planes[16];
    // The fifth plane is the slope through (2, 0) and (0, 1). The face corners add up to 2 x 3 + 3
    // x 4 = 18, three for each of the wedge's six corners.
    ASSERT_EQ(qeCarPlanesFromPoints(wedge.data(), 6, planes, 16), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        expectSupporting(planes[i], wedge);
    auto cell = std::make_unique<QeCarHullCell>();
    ASSERT_EQ(qeCarHullFromPlanes(planes, 5, cell.get()), QE_OK);
    EXPECT_EQ(cell->vertexCount, 6u);
    ASSERT_EQ(cell->faceCount, 5u);
    uint32_t triangles = 0, quads = 0;
    for (uint32_t f = 0; f < 5; ++f) {
        triangles += cell->faces[f].count == 3 ? 1u : 0u;
        quads += cell->faces[f].count == 4 ? 1u : 0u;
    }
    EXPECT_EQ(triangles, 2u);
    EXPECT_EQ(quads, 3u);
    expectFacesOutward(*cell, planes);
}

TEST(QeCarHull, PlaneSetsWithoutASolidOrWithTooManyCornersAreRefused)
{
    auto plane = [](float x, float y, float z, float d) { return QeCarPlane{{x, y, z}, d}; };
    // x <= 1, x >= -1, and the same for y and z: the unit box's planes.
    const QeCarPlane box[6] = {plane(1, 0, 0, -1), plane(-1, 0, 0, -1), plane(0, 1, 0, -1),
                               plane(0, -1, 0, -1), plane(0, 0, 1, -1), plane(0, 0, -1, -1)};
    struct Case {
        const char* what;
        std::vector<QeCarPlane> planes;
        QEerrno expected;
    };
    // The three planes of a corner and the five of an open box bound no finite solid. The open box
    // lacks the last plane, z >= -1. The flat set has corners but no volume.
    std::vector<Case> cases = {
        {"the box", {box, box + 6}, QE_OK},
        {"a corner only", {box[0], box[2], box[4]}, QE_EINVAL},
        {"an open box", {box, box + 5}, QE_EINVAL},
        {"x <= -2 inside x >= -1: empty", {plane(1, 0, 0, 2), box[1], box[2], box[3], box[4], box[5]}, QE_EINVAL},
        {"x <= 0 and x >= 0: flat", {plane(1, 0, 0, 0), plane(-1, 0, 0, 0), box[2], box[3], box[4], box[5]}, QE_EINVAL},
        {"257 planes", std::vector<QeCarPlane>(QE_CAR_HULL_MAX_PLANES + 1, box[0]), QE_EINVAL},
    };
    // 200 planes touching the unit sphere make a simple polyhedron of 2 x 200 - 4 = 396 corners.
    std::vector<QeCarPlane> sphere;
    // The heights go down in even steps and each point turns by the golden angle, which spreads
    // the planes evenly. With a unit normal, a distance of -1 makes each plane touch the unit
    // sphere.
    for (int i = 0; i < 200; ++i) {
        const float y = 1.0f - 2.0f * (float(i) + 0.5f) / 200.0f;
        const float r = std::sqrt(1.0f - y * y), a = 2.39996323f * float(i);
        sphere.push_back(plane(r * std::cos(a), y, r * std::sin(a), -1.0f));
    }
    cases.push_back({"396 corners", sphere, QE_ENOMEM});
    // One cell serves all the cases. The box comes first and leaves 8 corners in it, so the 0
    // checked after a refusal must have been written by the refusing call.
    auto cell = std::make_unique<QeCarHullCell>();
    for (const Case& c : cases) {
        EXPECT_EQ(qeCarHullFromPlanes(c.planes.data(), uint32_t(c.planes.size()), cell.get()), c.expected) << c.what;
        if (c.expected != QE_OK) {
            EXPECT_EQ(cell->vertexCount, 0u) << c.what;
        }
    }
}

TEST(QeCarHull, PointsOnAnEllipsoidGiveQhullsFacets)
{
    // 80 points of a fixed sequence on the ellipsoid of semi-axes 0.9, 0.6 and 2.
    std::vector<QeVector4> points;
    uint32_t state = 12345u;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    while (points.size() < 80) {
        const float x = next() * 2 - 1, y = next() * 2 - 1, z = next() * 2 - 1;
        const float length = std::sqrt(x * x + y * y + z * z);
        // Dropping points outside the unit ball keeps the directions even, where the cube's
        // corners would get too many. Very short vectors are dropped because dividing by their
        // length magnifies rounding.
        if (length < 0.1f || length > 1.0f)
            continue;
        points.push_back(point(0.9f * x / length, 0.6f * y / length, 2.0f * z / length));
    }
    std::vector<QeCarPlane> planes(QE_CAR_HULL_MAX_PLANES);
    const uint32_t count = qeCarPlanesFromPoints(points.data(), 80, planes.data(), QE_CAR_HULL_MAX_PLANES);
    // A hull with 80 corners and only triangles has 2 x 80 - 4 = 156 faces. Fewer planes are
    // expected here, as near-equal normals are merged.
    ASSERT_GT(count, 40u);
    for (uint32_t i = 0; i < count; ++i)
        for (const QeVector4& p : points)
            EXPECT_LE(planes[i].normal[0] * p.x + planes[i].normal[1] * p.y + planes[i].normal[2] * p.z +
                          planes[i].distance,
                      0.01f);
#if QE_HAVE_QHULL
    std::vector<coordT> coordinates;
    for (const QeVector4& p : points) {
        coordinates.push_back(p.x);
        coordinates.push_back(p.y);
        coordinates.push_back(p.z);
    }
    qhT qhull;
    qh_zero(&qhull, stderr);
    // Passing False keeps the coordinates in our hands: Qhull reads the array in place and does
    // not free it, so the vector has to outlive the run.
    ASSERT_EQ(qh_new_qhull(&qhull, 3, 80, coordinates.data(), False, const_cast<char*>("qhull"), nullptr, stderr), 0);
    std::vector<QeCarPlane> facets;
    // Qhull ends its list with an empty sentinel facet whose next is null, so the loop stops
    // before it.
    for (facetT* facet = qhull.facet_list; facet != nullptr && facet->next != nullptr; facet = facet->next)
        facets.push_back(QeCarPlane{{float(facet->normal[0]), float(facet->normal[1]), float(facet->normal[2])},
                                    float(facet->offset)});
    // Qhull's memory is released in two steps, the long blocks here and the short ones by the next
    // call, which needs the qhull structure still in place.
    qh_freeqhull(&qhull, !qh_ALL);
    int shortLeft = 0, longLeft = 0;
    qh_memfreeshort(&qhull, &shortLeft, &longLeft);
    EXPECT_LE(count, facets.size());
    // A plane with every point behind it is one of Qhull's facets; one that is not has a point
    // in front within the 0.01 m the hull admits (a near-flat four of points split the other way).
    uint32_t exact = 0;
    for (uint32_t i = 0; i < count; ++i) {
        bool agrees = false;
        for (const QeCarPlane& f : facets)
            agrees = agrees || (std::fabs(f.normal[0] - planes[i].normal[0]) < 1e-4f &&
                                std::fabs(f.normal[1] - planes[i].normal[1]) < 1e-4f &&
                                std::fabs(f.normal[2] - planes[i].normal[2]) < 1e-4f &&
                                std::fabs(f.distance - planes[i].distance) < 1e-4f);
        float front = -1.0f;
        for (const QeVector4& p : points)
            front = std::fmax(front, planes[i].normal[0] * p.x + planes[i].normal[1] * p.y + planes[i].normal[2] * p.z +
                                         planes[i].distance);
        // The two limits leave a gap: a plane has either no point more than 1e-5 in front or one
        // more than 1e-4 in front. A plane in between would fail, as it could not be sorted into
        // either kind.
        if (front <= 1e-5f) {
            EXPECT_TRUE(agrees) << "plane " << i << " has every point behind it but is no facet of Qhull's";
            ++exact;
        } else {
            EXPECT_GT(front, 1e-4f) << "plane " << i;
        }
    }
    // Without a lower bound the test could pass with hardly any plane compared to a facet.
    EXPECT_GT(exact, count * 3 / 4);
#else
    GTEST_SKIP() << "built without Qhull: the planes were checked against the points only";
#endif
}

TEST(QeCarHull, TheSearchKeepsThePlanesOfThePlainSearchOnEveryKindOfPointSet)
{
    struct Case {
        const char* what;
        std::vector<QeVector4> points;
        uint32_t maxPlanes;
    };
    std::vector<Case> cases;
    // Each set has its own seed and place() gets the running index, so a set can be built again
    // alone and does not change when another is added.
    auto add = [&](const char* what, uint32_t seed, uint32_t count, auto place) {
        Sequence s{seed};
        Case c{what, {}, QE_CAR_HULL_MAX_PLANES};
        for (uint32_t i = 0; i < count; ++i)
            c.points.push_back(place(s, i));
        cases.push_back(c);
    };
    add("a cloud in a box, most points inside", 7, 80, [](Sequence& s, uint32_t) {
        return point(1.8f * s.next() - 0.9f, 1.2f * s.next() + 0.2f, 4.0f * s.next() - 2.0f);
    });
    add("points on a sphere, 2 cm of noise", 11, 80, [](Sequence& s, uint32_t) {
        const float z = 2.0f * s.next() - 1.0f, a = 6.2831853f * s.next(), r = std::sqrt(1.0f - z * z);
        // The radius varies by 2 cm, twice the 1 cm a point may stand in front, so some points
        // fall behind the hull and others just within the tolerance.
        const float radius = 1.0f + 0.02f * s.next();
        return point(radius * r * std::cos(a), radius * r * std::sin(a), radius * z);
    });
    add("a car's box with points on its faces and edges", 3, 80, [](Sequence& s, uint32_t i) {
        float c[3] = {1.8f * s.next() - 0.9f, 1.2f * s.next() + 0.2f, 4.0f * s.next() - 2.0f};
        const float lo[3] = {-0.9f, 0.2f, -2.0f}, hi[3] = {0.9f, 1.4f, 2.0f};
        // The index walks through the three axes and its bit 2 picks the side, which puts the
        // point on a face. Every fifth point is also moved to a side of the next axis and so lies
        // on an edge.
        c[i % 3] = (i & 4) != 0 ? hi[i % 3] : lo[i % 3];
        if (i % 5 == 0)
            c[(i + 1) % 3] = (i & 8) != 0 ? hi[(i + 1) % 3] : lo[(i + 1) % 3];
        return point(c[0], c[1], c[2]);
    });
    add("points either side of a box's faces, about the tolerance off them", 9, 80, [](Sequence& s, uint32_t i) {
        float c[3] = {2.0f * s.next() - 1.0f, 2.0f * s.next() - 1.0f, 2.0f * s.next() - 1.0f};
        // After the scaling below, the 0.012 becomes up to 1.08 cm in x, 0.72 cm in y and 2.4 cm
        // in z, on both sides of the 1 cm tolerance.
        c[i % 3] = ((i & 4) != 0 ? 1.0f : -1.0f) + 0.012f * (2.0f * s.next() - 1.0f);
        return point(0.9f * c[0], 0.6f * c[1], 2.0f * c[2]);
    });
    add("a flat grid: every triple in one plane or a line", 1, 25, [](Sequence&, uint32_t i) {
        // The centroid lies in the grid's own plane, so no normal is turned round. Triples wound
        // one way or the other then give two opposite planes, and the count is still above 0.
        return point(0.25f * float(i % 5), 0.5f, 0.25f * float(i / 5));
    });
    add("every point twice", 5, 40, [](Sequence& s, uint32_t i) {
        // Odd points draw the same two numbers as the point before, so 6 and 7 are equal, for
        // instance. A triple that holds both has no area and must be skipped.
        if (i % 2 == 1)
            s.state = s.state * 1669859225u + 4150723358u; // back two draws: the point again
        const float z = 2.0f * s.next() - 1.0f, a = 6.2831853f * s.next(), r = std::sqrt(1.0f - z * z);
        return point(r * std::cos(a), r * std::sin(a), z);
    });
    add("far from the origin", 13, 60, [](Sequence& s, uint32_t) {
        const float z = 2.0f * s.next() - 1.0f, a = 6.2831853f * s.next(), r = std::sqrt(1.0f - z * z);
        // Near 500 a float moves in steps of about 3e-5, so the points themselves are coarser and
        // the planes' distances are large.
        return point(500.0f + r * std::cos(a), -300.0f + 0.6f * r * std::sin(a), 800.0f + 2.0f * z);
    });
    add("more points than the side test holds in columns", 17, 150, [](Sequence& s, uint32_t) {
        const float z = 2.0f * s.next() - 1.0f, a = 6.2831853f * s.next(), r = std::sqrt(1.0f - z * z);
        return point(r * std::cos(a), r * std::sin(a), z);
    });
    // The sphere set is the second one added, so index 1 depends on the order of the calls above.
    cases.push_back(cases[1]);
    cases.back().what = "the sphere, the list full at 20";
    cases.back().maxPlanes = 20;
    for (const Case& c : cases) {
        std::vector<QeCarPlane> ours(QE_CAR_HULL_MAX_PLANES), plain(QE_CAR_HULL_MAX_PLANES);
        const uint32_t count =
            qeCarPlanesFromPoints(c.points.data(), uint32_t(c.points.size()), ours.data(), c.maxPlanes);
        // The counts must agree before the planes are compared, or the loop would read entries one
        // of the searches never wrote.
        ASSERT_EQ(count, plainPlanesFromPoints(c.points, plain.data(), c.maxPlanes)) << c.what;
        EXPECT_GT(count, 0u) << c.what;
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(std::memcmp(&ours[i], &plain[i], sizeof(QeCarPlane)), 0) << c.what << ", plane " << i;
    }
}

TEST(QeCarHull, TheCornersAreThoseOfThePlainSearchOverEveryTripleOfPlanes)
{
    struct Case {
        const char* what;
        std::vector<QeCarPlane> planes;
    };
    std::vector<Case> cases;
    auto planesOf = [](uint32_t seed, uint32_t count, float noise) {
        Sequence s{seed};
        std::vector<QeVector4> points;
        for (uint32_t i = 0; i < count; ++i) {
            float c[3] = {2.0f * s.next() - 1.0f, 2.0f * s.next() - 1.0f, 2.0f * s.next() - 1.0f};
            // The noise decides the shape: 0.012 keeps the points close to the box's faces, while
            // 0.3 spreads them into a rounder body.
            c[i % 3] = ((i & 4) != 0 ? 1.0f : -1.0f) + noise * (2.0f * s.next() - 1.0f);
            points.push_back(point(0.9f * c[0], 0.6f * c[1] + 0.8f, 2.0f * c[2]));
        }
        std::vector<QeCarPlane> planes(QE_CAR_HULL_MAX_PLANES);
        // The buffer has room for the maximum and is cut to the planes found, so that its size can
        // serve as the count.
        planes.resize(qeCarPlanesFromPoints(points.data(), count, planes.data(), QE_CAR_HULL_MAX_PLANES));
        return planes;
    };
    cases.push_back({"a box's faces, near-flat: corners where many planes meet", planesOf(21, 60, 0.012f)});
    cases.push_back({"a rounder body", planesOf(23, 80, 0.3f)});
    cases.push_back({"a cell of it between two walls", planesOf(23, 80, 0.3f)});
    // The two walls keep the slab from x = -0.2 to x = 0.3, since a plane's distance is the
    // negative of its reach along its normal.
    cases.back().planes.push_back(QeCarPlane{{1.0f, 0.0f, 0.0f}, -0.3f});
    cases.back().planes.push_back(QeCarPlane{{-1.0f, 0.0f, 0.0f}, -0.2f});
    std::vector<QeCarPlane> sphere;
    // A hundred touching planes make 2 x 100 - 4 = 196 corners, which a cell can still hold; the
    // 396 of 200 planes are refused.
    for (int i = 0; i < 100; ++i) {
        const float y = 1.0f - 2.0f * (float(i) + 0.5f) / 100.0f;
        const float r = std::sqrt(1.0f - y * y), a = 2.39996323f * float(i);
        sphere.push_back(QeCarPlane{{r * std::cos(a), y, r * std::sin(a)}, -1.0f});
    }
    cases.push_back({"100 planes touching a sphere", sphere});
    auto cell = std::make_unique<QeCarHullCell>();
    for (const Case& c : cases) {
        ASSERT_GT(c.planes.size(), 6u) << c.what;
        const std::vector<QeVector4> plain = plainCorners(c.planes);
        ASSERT_EQ(qeCarHullFromPlanes(c.planes.data(), uint32_t(c.planes.size()), cell.get()), QE_OK) << c.what;
        // This has to stop the test on a mismatch, because the comparison below reads as many
        // corners as the plain search found.
        ASSERT_EQ(cell->vertexCount, plain.size()) << c.what;
        // The bytes must match in order too, so the search has to find its corners in the order of
        // the plane triples.
        EXPECT_EQ(std::memcmp(cell->vertices, plain.data(), plain.size() * sizeof(QeVector4)), 0) << c.what;
    }
}

TEST(QeCarHull, TheBoxCarsNineCellsTileItsBodyAndInflateAndDeflateAlike)
{
    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    QEerrno err = QE_OK;
    QeCar* car = rig.addCar(dividedBoxCar(), QeVector4{0.0f, 0.5f, 0.0f, 1.0f}, &err);
    ASSERT_NE(car, nullptr) << err;
    ASSERT_EQ(car->hullCellCount(), 9u);
    QeCarHullCell* cells = car->hullCells();
    // Without the mark the call below would leave the cells with the rounding already taken off.
    car->markHullDirty(); // the car built its cells for its geometries, pulled in by their rounding
    ASSERT_EQ(car->buildHullCells(0.0f, 0.0f), QE_OK);
    // The box spans x -0.9..0.9, y 0.2..1.4, z -2..2; the cuts fall at a quarter and three
    // quarters of each span, the floor 0.176 m above the bottom.
    const float xs[4] = {-0.9f, -0.45f, 0.45f, 0.9f}, zs[4] = {-2.0f, -1.0f, 1.0f, 2.0f};
    // A side of a cell is either part of the body's surface or a wall between two cells, and the
    // two move by different amounts. Nothing is cut in y, so floor and roof always move by the
    // outer amount.
    auto expectCells = [&](float outer, float wall, const char* what) {
        for (uint32_t iz = 0; iz < 3; ++iz)
            for (uint32_t ix = 0; ix < 3; ++ix) {
                // Cells are stored row by row, x running fastest, so cell 7 is ix 1, iz 2.
                const QeCarHullCell& cell = cells[iz * 3 + ix];
                EXPECT_EQ(cell.vertexCount, 8u) << what << " cell " << ix << "," << iz;
                EXPECT_EQ(cell.faceCount, 6u) << what;
                EXPECT_EQ(cell.dirty, 0) << what;
                const Extent e = extentOf(cell);
                EXPECT_NEAR(e.lo.x, xs[ix] - (ix == 0 ? outer : wall), 1e-5f) << what << " " << ix << "," << iz;
                EXPECT_NEAR(e.hi.x, xs[ix + 1] + (ix == 2 ? outer : wall), 1e-5f) << what << " " << ix << "," << iz;
                EXPECT_NEAR(e.lo.z, zs[iz] - (iz == 0 ? outer : wall), 1e-5f) << what << " " << ix << "," << iz;
                EXPECT_NEAR(e.hi.z, zs[iz + 1] + (iz == 2 ? outer : wall), 1e-5f) << what << " " << ix << "," << iz;
                EXPECT_NEAR(e.lo.y, 0.376f - outer, 1e-5f) << what;
                EXPECT_NEAR(e.hi.y, 1.4f + outer, 1e-5f) << what;
                // Mirrored across x = 0, the cell is its partner on the other side.
                const Extent m = extentOf(cells[iz * 3 + (2 - ix)]);
                EXPECT_NEAR(e.lo.x, -m.hi.x, 1e-5f) << what;
                EXPECT_NEAR(e.hi.x, -m.lo.x, 1e-5f) << what;
            }
    };
    expectCells(0.0f, 0.0f, "plain");

    // The first argument pushes every face out and the second pulls in the body's faces only. Here
    // the 0.05 has no effect, because no cell is marked dirty.
    ASSERT_EQ(car->buildHullCells(0.05f, 0.0f), QE_OK);
    expectCells(0.0f, 0.0f, "clean cells are not rebuilt");
    car->markHullDirty();
    ASSERT_EQ(car->buildHullCells(0.05f, 0.0f), QE_OK);
    expectCells(0.05f, 0.05f, "inflated: every face out");
    car->markHullDirty();
    ASSERT_EQ(car->buildHullCells(0.0f, 0.05f), QE_OK);
    expectCells(-0.05f, 0.0f, "deflated: the body's faces in, the walls stay");
    car->markHullDirty();
    // On the body's faces the two amounts cancel, 0.05 - 0.05 = 0. The walls only feel the first,
    // so neighbouring cells overlap.
    ASSERT_EQ(car->buildHullCells(0.05f, 0.05f), QE_OK);
    expectCells(0.0f, 0.05f, "both: the body's faces stay, the walls out");
}

TEST(QeCarHull, EachCellIsAConvexGeometryOfTheBodyThatFollowsTheLatticesBend)
{
    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    carrig::CarFiles files = dividedBoxCar();
    files.latticeSpacing = 0.4f;
    QEerrno err = QE_OK;
    QeCar* car = rig.addCar(files, QeVector4{0.0f, 0.5f, 0.0f, 1.0f}, &err);
    ASSERT_NE(car, nullptr) << err;
    // The chassis and its seventeen geometries: three hulls, the all-wheel box, four wheel boxes
    // and the nine cells.
    EXPECT_EQ(car->physicsObjectCount(), 18u);
    for (uint32_t c = 0; c < 9; ++c)
        ASSERT_NE(car->cellGeometry(c), nullptr) << c;
    // Each cell is pulled in by the 2 cm its geometry's rounding adds: the front middle cell
    // ends at z 2 - 0.02.
    const QeCarHullCell& front = car->hullCells()[7];
    EXPECT_NEAR(extentOf(front).hi.z, 1.98f, 1e-5f);
    rig.step(1.0f / 60.0f);

    // The front bent 0.3 m back: at the next step the cells are rebuilt from the moved body,
    // the front cell shorter, the rear one as it was.
    QeCarLattice& lattice = car->lattice();
    // Only nodes whose rest position lies beyond z 1.5 are moved, so the cells at the rear keep
    // their shape.
    for (uint32_t n = 0; n < lattice.nodeCount(); ++n) {
        const QeVector4& r = lattice.restPosition(n);
        if (r.z > 1.5f)
            lattice.position(n).z = r.z - 0.3f;
    }
    // Moving lattice nodes does not mark the hull by itself here, so the test marks it; the
    // rebuild then happens in the next step.
    car->markHullDirty();
    const float rearBefore = extentOf(car->hullCells()[1]).lo.z;
    rig.step(1.0f / 60.0f);
    // Alone on the rig the car is isolated from its first step: its cells are pulled in by the
    // 12.5 cm rounding since.
    ASSERT_TRUE(car->isIsolated());
    EXPECT_EQ(car->hullCells()[7].dirty, 0);
    // The nose ends at 2 - 0.3 - 0.125 = 1.575.
    EXPECT_NEAR(extentOf(car->hullCells()[7]).hi.z, 1.575f, 1e-4f);
    EXPECT_NEAR(extentOf(car->hullCells()[1]).lo.z, rearBefore, 1e-6f);
    EXPECT_EQ(car->physicsObjectCount(), 18u) << "the old geometries went with the rebuild";
    for (uint32_t c = 0; c < 9; ++c)
        EXPECT_NE(car->cellGeometry(c), nullptr) << c;

    // Straightened again, every cell is made anew.
    QePhysicsGeom* before[9];
    // The old pointers are kept for comparison only and are not followed, since their geometries
    // go with the rebuild.
    for (uint32_t c = 0; c < 9; ++c)
        before[c] = car->cellGeometry(c);
    for (uint32_t n = 0; n < lattice.nodeCount(); ++n)
        lattice.position(n) = lattice.restPosition(n);
    car->markHullDirty();
    rig.step(1.0f / 60.0f);
    for (uint32_t c = 0; c < 9; ++c) {
        EXPECT_NE(car->cellGeometry(c), nullptr) << c;
        EXPECT_NE(car->cellGeometry(c), before[c]) << c;
    }
    // With the bend gone only the rounding is left: 2 - 0.125 = 1.875.
    EXPECT_NEAR(extentOf(car->hullCells()[7]).hi.z, 1.875f, 1e-4f);
    EXPECT_EQ(car->physicsObjectCount(), 18u);

    // A simplified car has no cells.
    carrig::CarRig plain{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    // The last argument of 1 makes the car a simplified one.
    QeCar* simple = plain.addCar(dividedBoxCar(), QeVector4{0.0f, 0.5f, 0.0f, 1.0f}, &err, 1);
    ASSERT_NE(simple, nullptr) << err;
    EXPECT_EQ(simple->cellGeometry(0), nullptr);
}

TEST(QeCarHull, TheHullBoxesSpanTheCellsCornersAndFollowTheBend)
{
    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    carrig::CarFiles files = dividedBoxCar();
    files.latticeSpacing = 0.4f;
    QEerrno err = QE_OK;
    QeCar* car = rig.addCar(files, QeVector4{0.0f, 0.5f, 0.0f, 1.0f}, &err);
    ASSERT_NE(car, nullptr) << err;
    // The main hull's box in the car's frame, less the rounding its geometry adds.
    auto box = [&] {
        QeMatrix4 hull, chassis;
        QeVector4 half;
        car->mainHull()->getWorldMatrix(&hull);
        car->mainHull()->getShapeParams(&half);
        car->chassis()->getWorldMatrix(&chassis);
        const QeVector4 offset = qeVec4Subtract(hull.row[3], chassis.row[3]);
        const QeVector4 centre{qeVec3Dot(offset, chassis.row[0]), qeVec3Dot(offset, chassis.row[1]),
                               qeVec3Dot(offset, chassis.row[2]), 0.0f};
        return Extent{qeVec4Subtract(centre, half), qeVec4Add(centre, half)};
    };
    // The cells' corners, pulled in by the 2 cm rounding: x -0.88..0.88, z -1.98..1.98, from the
    // floor 0.176 m above the body's bottom (0.2) to the roof (1.4); the mesh's own bottom would
    // put the hull's floor on the ground the wheels stand on.
    Extent e = box();
    EXPECT_NEAR(e.lo.x, -0.88f, 1e-4f);
    EXPECT_NEAR(e.hi.x, 0.88f, 1e-4f);
    EXPECT_NEAR(e.lo.y, 0.396f, 1e-4f);
    EXPECT_NEAR(e.hi.y, 1.38f, 1e-4f);
    EXPECT_NEAR(e.lo.z, -1.98f, 1e-4f);
    EXPECT_NEAR(e.hi.z, 1.98f, 1e-4f);
    rig.step(1.0f / 60.0f);

    // The front bent 0.3 m back: the rebuilt boxes end where the bent cells end.
    QeCarLattice& lattice = car->lattice();
    for (uint32_t n = 0; n < lattice.nodeCount(); ++n) {
        const QeVector4& r = lattice.restPosition(n);
        if (r.z > 1.5f)
            lattice.position(n).z = r.z - 0.3f;
    }
    car->markHullDirty();
    rig.step(1.0f / 60.0f);
    // (Alone, the car wears the isolated car's 12.5 cm rounding since its first step.)
    e = box();
    // The front ends at 1.575, like the bent front cell, and the unbent rear at -1.875. The floor
    // rises with the larger rounding to 0.501.
    EXPECT_NEAR(e.hi.z, 2.0f - 0.3f - 0.125f, 1e-3f);
    EXPECT_NEAR(e.lo.z, -2.0f + 0.125f, 1e-3f);
    EXPECT_NEAR(e.lo.y, 0.376f + 0.125f, 1e-3f);
}

TEST(QeCarHull, ANewDivisionInTheDescriptionReachesTheCellsAtThePresenceCheck)
{
    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    QEerrno err = QE_OK;
    QeCar* car = rig.addCar(qetest::boxCarFiles(), QeVector4{0.0f, 0.5f, 0.0f, 1.0f}, &err);
    QeCar* simple = rig.addCar(qetest::boxCarFiles(), QeVector4{-40.0f, 0.5f, 0.0f, 1.0f}, &err, 1);
    ASSERT_TRUE(car != nullptr && simple != nullptr) << err;
    rig.step(1.0f / 60.0f);
    ASSERT_EQ(car->hullCellCount(), 1u);
    const uint32_t objects = car->physicsObjectCount();
    // The damage asset reads its document again into the block the cars keep.
    auto redivide = [](QeCar* c, int32_t cells, float first, float last) {
        // The car hands out its description as const; the cast lets the test change the block in
        // place, as a reload would.
        QeCarDescription& d = const_cast<QeCarDescription&>(*c->description());
        d.subdivX = d.subdivZ = cells;
        d.subdivXPositions[0] = d.subdivZPositions[0] = first;
        d.subdivXPositions[2] = d.subdivZPositions[2] = last;
    };
    redivide(car, 3, 0.25f, 0.75f);
    redivide(simple, 3, 0.25f, 0.75f);
    EXPECT_EQ(car->hullCellCount(), 1u) << "the car builds from its division until the check";
    rig.step(1.0f / 60.0f);
    ASSERT_EQ(car->hullCellCount(), 9u);
    for (uint32_t c = 0; c < 9; ++c)
        EXPECT_NE(car->cellGeometry(c), nullptr) << c;
    // Going from one cell to nine adds eight geometries and nothing else.
    EXPECT_EQ(car->physicsObjectCount(), objects + 8);
    // The cut at a quarter is a wall between cells, which the rounding does not move: -0.9 + 0.25
    // x 1.8 = -0.45.
    EXPECT_NEAR(extentOf(car->hullCells()[0]).hi.x, -0.45f, 1e-4f);
    EXPECT_EQ(simple->subdivision().x, 1u) << "a simplified car keeps one cell";
    EXPECT_EQ(simple->hullCellCount(), 0u);

    // The cuts alone move: the cells are built again at the new ones.
    redivide(car, 3, 0.1f, 0.9f);
    rig.step(1.0f / 60.0f);
    EXPECT_NEAR(extentOf(car->hullCells()[0]).hi.x, -0.72f, 1e-4f);
    EXPECT_NEAR(extentOf(car->hullCells()[8]).lo.z, 1.6f, 1e-4f);

    // Back to one cell, the eight others must give up their geometries, and the object count
    // returns to where it began.
    redivide(car, 1, 0.25f, 0.75f);
    rig.step(1.0f / 60.0f);
    EXPECT_EQ(car->hullCellCount(), 1u);
    for (uint32_t c = 1; c < 9; ++c)
        EXPECT_EQ(car->cellGeometry(c), nullptr) << c;
    EXPECT_EQ(car->physicsObjectCount(), objects);
}

TEST(QeCarHull, ACarAloneWearsTheRounderHullAndOneNearAnotherTheThinOne)
{
    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    QEerrno err = QE_OK;
    QeCar* first = rig.addCar(qetest::boxCarFiles(), QeVector4{0.0f, 0.5f, 0.0f, 1.0f}, &err);
    QeCar* second = rig.addCar(qetest::boxCarFiles(), QeVector4{4.0f, 0.5f, 0.0f, 1.0f}, &err);
    QeCar* simple = rig.addCar(qetest::boxCarFiles(), QeVector4{-40.0f, 0.5f, 0.0f, 1.0f}, &err, 1);
    ASSERT_TRUE(first != nullptr && second != nullptr && simple != nullptr) << err;
    auto place = [](QeCar* car, float x) {
        QeMatrix4 m;
        // The car is put down unrotated, so only its x changes from one case to the next.
        qeMatrixIdentity(&m);
        m.row[3] = QeVector4{x, 0.5f, 0.0f, 1.0f};
        car->setWorldMatrix(m);
    };
    // The second car's distance from the first: within 8 m neither is isolated, beyond 10 m
    // both are, and in between each keeps what it was. The single cell's nose is pulled in by
    // the rounding its geometry adds back.
    const struct {
        float x;
        bool isolated;
    } cases[] = {{4.0f, false}, {9.0f, false}, {20.0f, true}, {9.0f, true}, {7.0f, false}};
    for (const auto& c : cases) {
        place(second, c.x);
        rig.step(1.0f / 60.0f);
        rig.step(1.0f / 60.0f);
        for (QeCar* car : {first, second}) {
            EXPECT_EQ(car->isIsolated(), c.isolated) << c.x;
            // The nose is at 2 - 0.125 = 1.875 for an isolated car and at 2 - 0.02 = 1.98 for one
            // with a neighbour.
            const float rounding = c.isolated ? 0.125f : 0.02f;
            EXPECT_FLOAT_EQ(car->hullRounding(), rounding) << c.x;
            EXPECT_NEAR(extentOf(car->hullCells()[0]).hi.z, 2.0f - rounding, 1e-4f) << c.x;
        }
    }
    // This car stands 40 m from the first one, far beyond the limit, and still does not count as
    // isolated.
    EXPECT_FALSE(simple->isIsolated()) << "a simplified car has no cells to round";
}
