// Geometric primitives of the narrow phase and the ray casts: box/box overlap (lane form against
// a scalar textbook form), segment casts per kind, closest points on triangles, polygon clipping
// and the segment/box test, each over a block of random inputs with a fixed seed.
#include "physics/world/collision/QePhysicsIntersect.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsKindTables.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace qevo;

namespace {

// Builds blocks of random boxes, segments and points and times collision routines over them with
// Google Benchmark. Box pairs and segments live in function-local statics that are fetched before
// the timed loops, so both overlap benchmarks see the same pairs, and the ray casts and the
// segment/box test see the same segments. The lane-form overlap test must agree with the scalar
// one on the whole block before it is timed. Where a benchmark reports items, one iteration covers
// kCount of them.
const int kCount = 1024;

// w is 1 for positions and 0 for directions, so the difference of two positions, such as to - from
// in BM_SegmentOverlapsBox, is a direction with w = 0.
QeVector4 P(float x, float y, float z) { return QeVector4{x, y, z, 1.0f}; }
QeVector4 D(float x, float y, float z) { return QeVector4{x, y, z, 0.0f}; }

// Four normal samples scaled to unit length give a quaternion with no preferred orientation. Rows
// 0 to 2 of the result are the turned axes and row 3 is the position, within spread of the origin
// per axis. With x = y = 0 and z = w = 0.7071, row 0 becomes (0, 1, 0) and row 1 (-1, 0, 0): a
// quarter turn about z.
QeMatrix4 randomFrame(std::mt19937& rng, float spread)
{
    std::normal_distribution<float> n(0.0f, 1.0f);
    std::uniform_real_distribution<float> u(-spread, spread);
    float x = n(rng), y = n(rng), z = n(rng), w = n(rng);
    float k = 1.0f / std::sqrt(x * x + y * y + z * z + w * w);
    x *= k, y *= k, z *= k, w *= k;
    return QeMatrix4{{D(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)),
                      D(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)),
                      D(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)), P(u(rng), u(rng), u(rng))}};
}

// a[i] and b[i] form pair i, so the two vectors must grow together. desc is declared first, hence
// built before the boxes that take it and destroyed after them.
struct BoxPairs {
    QePhysicsGeomDesc desc;
    std::vector<std::unique_ptr<QePhysicsGeomBox>> a, b;
    BoxPairs()
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> size(0.3f, 1.5f);
        for (int i = 0; i < kCount; ++i) {
            a.push_back(std::make_unique<QePhysicsGeomBox>(desc, nullptr, D(size(rng), size(rng), size(rng))));
            b.push_back(std::make_unique<QePhysicsGeomBox>(desc, nullptr, D(size(rng), size(rng), size(rng))));
            a.back()->worldMatrix = randomFrame(rng, 2.0f);
            b.back()->worldMatrix = randomFrame(rng, 2.0f);
        }
    }
};
// Built on first use and then kept, because the library may call a benchmark function several
// times while it settles the iteration count.
const BoxPairs& boxPairs()
{
    static const BoxPairs pairs;
    return pairs;
}

// The usual scalar form: R and T from world rows, fifteen axes one at a time.
bool scalarOverlap(const QePhysicsGeomBox& ga, const QePhysicsGeomBox& gb)
{
    // Rows 0 to 2 must be orthonormal, since dot products with them are used as cosines and
    // distances.
    const QeMatrix4 &ma = ga.worldMatrix, &mb = gb.worldMatrix;
    const float* a = &ga.halfExtents.x;
    const float* b = &gb.halfExtents.x;
    float r[3][3], ar[3][3], t[3];
    QeVector4 d = qeVec4Subtract(mb.row[3], ma.row[3]);
    // t becomes the centre offset in a's frame, and r[i][j] the cosine between axis i of a and
    // axis j of b.
    for (int i = 0; i < 3; ++i) {
        t[i] = qeVec3Dot(d, ma.row[i]);
        for (int j = 0; j < 3; ++j) {
            r[i][j] = qeVec3Dot(ma.row[i], mb.row[j]);
            ar[i][j] = std::fabs(r[i][j]);
        }
    }
    // Face axes of a: the boxes are apart if the offset exceeds both projected extents. For
    // aligned boxes with extents 1 and 0.5, an offset of 1.6 separates, while 1.5 does not, so
    // touching counts as overlap.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(t[i]) > a[i] + b[0] * ar[i][0] + b[1] * ar[i][1] + b[2] * ar[i][2])
            return false;
    // Face axes of b: column j of r projects t from a's frame onto b's axis j.
    for (int j = 0; j < 3; ++j)
        if (std::fabs(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]) >
            b[j] + a[0] * ar[0][j] + a[1] * ar[1][j] + a[2] * ar[2][j])
            return false;
    // Cross products of one edge direction from each box. They need no normalising, as both sides
    // scale alike. For exactly parallel edges both sides are 0, and the strict comparison keeps
    // that empty axis from separating the boxes.
    for (int i = 0; i < 3; ++i) {
        int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            if (std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]) >
                a[i1] * ar[i2][j] + a[i2] * ar[i1][j] + b[j1] * ar[i][j2] + b[j2] * ar[i][j1])
                return false;
        }
    }
    return true;
}

void BM_OverlapBoxBox(benchmark::State& state)
{
    const BoxPairs& pairs = boxPairs();
    // Runs outside the timed loop. After SkipWithError the loop below does no iterations, so a
    // mismatch gives an error instead of a timing.
    for (int i = 0; i < kCount; ++i)
        if (qePhysicsOverlapBoxBox(*pairs.a[i], *pairs.b[i]) != scalarOverlap(*pairs.a[i], *pairs.b[i]))
            state.SkipWithError("the two forms disagree");
    for (auto _ : state) {
        int overlaps = 0;
        for (int i = 0; i < kCount; ++i)
            overlaps += qePhysicsOverlapBoxBox(*pairs.a[i], *pairs.b[i]);
        // Keeps the sum observable, so the compiler cannot drop the calls that feed it.
        benchmark::DoNotOptimize(overlaps);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_OverlapBoxBoxScalarReference(benchmark::State& state)
{
    const BoxPairs& pairs = boxPairs();
    for (auto _ : state) {
        int overlaps = 0;
        for (int i = 0; i < kCount; ++i)
            overlaps += scalarOverlap(*pairs.a[i], *pairs.b[i]);
        benchmark::DoNotOptimize(overlaps);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

struct Segments {
    std::vector<QeVector4> from, to;
    Segments() : from(kCount), to(kCount)
    {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(-5.0f, 5.0f);
        for (int i = 0; i < kCount; ++i) {
            from[i] = P(u(rng), u(rng), u(rng));
            // The factor 0.4 shrinks the range from ±5 to ±2: a draw of -4 ends up at -1.6.
            to[i] = P(u(rng) * 0.4f, u(rng) * 0.4f, u(rng) * 0.4f); // aimed near the origin: about half hit
        }
    }
};
const Segments& segments()
{
    static const Segments s;
    return s;
}

void castAll(benchmark::State& state, const QePhysicsGeometry& g)
{
    const Segments& s = segments();
    QeVector4 normal;
    float fraction = 0.0f, depth = 0.0f;
    for (auto _ : state) {
        int hits = 0;
        // Dispatches through the table by g.kind, so the timing includes the indirect call. The
        // three outputs are reused from one segment to the next.
        for (int i = 0; i < kCount; ++i)
            hits += qePhysicsKindRayCast[g.kind](g, s.from[i], s.to[i], &normal, &fraction, &depth, nullptr);
        benchmark::DoNotOptimize(hits);
        benchmark::DoNotOptimize(normal);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_RayCast(benchmark::State& state)
{
    QePhysicsGeomDesc desc;
    std::unique_ptr<QePhysicsGeometry> g;
    switch (state.range(0)) {
    case QE_PHYSICS_BOX: g = std::make_unique<QePhysicsGeomBox>(desc, nullptr, D(1, 0.5f, 1.5f)); break;
    case QE_PHYSICS_SPHERE: g = std::make_unique<QePhysicsGeomSphere>(desc, nullptr, 1.2f); break;
    case QE_PHYSICS_CAPSULE: g = std::make_unique<QePhysicsGeomCapsule>(desc, nullptr, 0.6f, 1.0f); break;
    // Takes whatever has no case of its own, so a kind added to the registration alone would be
    // timed as a cone.
    default: g = std::make_unique<QePhysicsGeomCone>(desc, nullptr, 1.0f, 2.0f); break;
    }
    // Seeded anew on each call, which gives the four kinds the same frame.
    std::mt19937 rng(3);
    g->worldMatrix = randomFrame(rng, 0.5f);
    castAll(state, *g);
}

void BM_ClosestPointOnTriangle(benchmark::State& state)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    // Four consecutive points serve one query: query i reads p[4 * i] to p[4 * i + 3].
    std::vector<QeVector4> p(kCount * 4);
    for (QeVector4& v : p)
        v = P(u(rng), u(rng), u(rng));
    for (auto _ : state) {
        float sum = 0.0f;
        QeVector4 out;
        for (int i = 0; i < kCount; ++i)
            sum += qePhysicsClosestPointOnTriangle(p[4 * i], p[4 * i + 1], p[4 * i + 2], p[4 * i + 3], &out);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_ClipQuadByFourPlanes(benchmark::State& state)
{
    // A face of one box clipped by the four side planes of a turned, smaller face: a box-box manifold.
    const QeVector4 quad[4] = {P(-1, 0, -1), P(1, 0, -1), P(1, 0, 1), P(-1, 0, 1)};
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    QeVector4 points[4], normals[4];
    for (int k = 0; k < 4; ++k) {
        float a = 0.5f + 1.5707964f * float(k);
        // Angle sum formulas: n points along a + 0.5, which is 1 radian for k = 0, or about (0.54,
        // 0, 0.84). The plane lies 0.8 from the centre and its stored normal, -n, points inwards.
        QeVector4 n = D(std::cos(a) * c - std::sin(a) * s, 0, std::sin(a) * c + std::cos(a) * s);
        normals[k] = qeVec4Scale(n, -1.0f);
        points[k] = qeVec4AddPoint(P(0, 0, 0), qeVec4Scale(n, 0.8f));
    }
    // A plane adds at most one corner to a convex polygon, so four corners and four planes need up
    // to 8 places.
    QeVector4 polygon[8], buffer[8];
    for (auto _ : state) {
        // Refilled so that each pass starts from the whole face, whatever the last clip left here.
        // One iteration is a single clip, not kCount of them.
        for (int i = 0; i < 4; ++i)
            polygon[i] = quad[i];
        QeVector4* out = nullptr;
        uint8_t count = qePhysicsClipPolygon(polygon, 4, buffer, points, normals, 4, &out);
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(out);
    }
}

void BM_SegmentOverlapsBox(benchmark::State& state)
{
    const Segments& s = segments();
    const QePhysicsBounds box{P(-1, -0.5f, -1.5f), P(1, 0.5f, 1.5f)};
    for (auto _ : state) {
        int hits = 0;
        for (int i = 0; i < kCount; ++i)
            hits += qePhysicsSegmentOverlapsBox(s.from[i], qeVec4Subtract(s.to[i], s.from[i]), box);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

} // namespace

BENCHMARK(BM_OverlapBoxBox);
BENCHMARK(BM_OverlapBoxBoxScalarReference);
BENCHMARK(BM_RayCast)->Arg(QE_PHYSICS_BOX)->Arg(QE_PHYSICS_SPHERE)->Arg(QE_PHYSICS_CAPSULE)->Arg(QE_PHYSICS_CONE);
BENCHMARK(BM_ClosestPointOnTriangle);
BENCHMARK(BM_ClipQuadByFourPlanes);
BENCHMARK(BM_SegmentOverlapsBox);
BENCHMARK_MAIN();
