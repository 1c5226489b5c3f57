// findVolumeAt on a generated 1,000-volume track: with last frame's hint, without a hint and for
// points outside every volume, against Bullet's AABB tree (btDbvt) over the same volumes plus
// the exact plane test on the tree's candidates. Query points follow a lap, as a kart does.
#include "builder/TrackSource.h"

#include "base/core/memory/QeMemorySystem.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSplines.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace qevo;
using game::TrackVolume;

namespace {

// Holds the track, the query points and the tree built over the same volumes, so both searches
// answer identical questions.
struct Fixture {
    Fixture() : space(qeGetSystemPool(), 0), splines(qeGetSystemPool())
    {
        qetool::TestTrackOptions options;
        options.volumeCount = 1000;
        options.length = 10000.0f;
        qetool::buildTrackSpace(qetool::makeTestTrack(options), space, splines);
        const game::TrackVolumeList* main = space.findSpline(game::kTrackMain, 0);
        // A fixed seed gives the same points on every run, which keeps timings comparable.
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            // Drops the low 8 bits and divides the remaining 24 by 2^24. A float holds 24 bits
            // exactly, so the result is in [0, 1) and never rounds up to 1.
            return float(seed >> 8) / float(1u << 24);
        };
        for (const TrackVolume* v : main->volumes) {
            for (int k = 0; k < 4; ++k) { // four frames per volume at racing speed
                QeMatrix4 m;
                // Frame k falls at random within its own quarter of the volume, so the points
                // advance along the lap: k = 2 with a draw of 0.5 gives 2.5 / 4 = 0.625.
                qeMatrixLerp(&m, v->getStartTransform(), v->getEndTransform(), (float(k) + next()) / 4.0f);
                // Shifts the point from the interpolated origin by -8 to 8 times row 0, then by 0
                // to 8 times row 1; a draw of 0.75 gives 4 times row 0.
                QeVector4 p = qeVec4Add(m.row[3], qeVec4Scale(m.row[0], (next() - 0.5f) * 16.0f));
                p = qeVec4Add(p, qeVec4Scale(m.row[1], next() * 8.0f));
                p.w = 1.0f;
                lap.push_back(p);
                outside.push_back(QeVector4{p.x, p.y + 100.0f, p.z, 1.0f});
            }
            // The box starts inside out, so the first corner replaces both limits.
            btVector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
            for (int i = 0; i < 4; ++i) {
                // Takes the four start and four end corners, eight in all, into the box.
                for (const QeVector4& c : {v->getCorner(i), v->getEndCorner(i)}) {
                    lo.setMin(btVector3(c.x, c.y, c.z));
                    hi.setMax(btVector3(c.x, c.y, c.z));
                }
            }
            // Tree leaves store a plain void*, hence the cast; the leaf only points at the volume
            // and does not own it.
            tree.insert(btDbvtVolume::FromMM(lo, hi), const_cast<TrackVolume*>(v));
        }
        // Rebuilds the tree once every leaf is in, so queries don't run on the shape left by
        // one-by-one insertion.
        tree.optimizeTopDown();
    }
    ~Fixture() { tree.clear(); }

    game::TrackSpace space;
    game::TrackSplineSet splines;
    btDbvt tree;
    std::vector<QeVector4> lap;
    std::vector<QeVector4> outside;
};

// Built on the first call and then shared. The benchmarks call this before their timed loops, so
// construction is not measured.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

// A leaf's box can be larger than its volume, so each candidate gets the exact test until one
// passes. Later leaves are still visited but cost only the null check.
struct FirstContaining : btDbvt::ICollide {
    const QeVector4* point = nullptr;
    TrackVolume* found = nullptr;
    void Process(const btDbvtNode* leaf) override
    {
        TrackVolume* v = static_cast<TrackVolume*>(leaf->data);
        if (found == nullptr && v->contains(*point))
            found = v;
    }
};

void BM_FindVolumeHinted(benchmark::State& state)
{
    Fixture& f = fixture();
    TrackVolume* hint = nullptr;
    size_t i = 0;
    for (auto _ : state) {
        TrackVolume* v = f.space.findVolumeAt(f.lap[i], hint, false);
        benchmark::DoNotOptimize(v);
        // After a miss the last volume found stays as the hint, rather than falling back to a
        // search without one.
        hint = v != nullptr ? v : hint;
        // Wraps to the first point after the last, so the lap repeats for as many iterations as
        // are run.
        i = i + 1 < f.lap.size() ? i + 1 : 0;
    }
}
BENCHMARK(BM_FindVolumeHinted);

void BM_FindVolumeNoHint(benchmark::State& state)
{
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.space.findVolumeAt(f.lap[i], nullptr, false));
        i = i + 1 < f.lap.size() ? i + 1 : 0;
    }
}
BENCHMARK(BM_FindVolumeNoHint);

void BM_FindVolumeOutside(benchmark::State& state)
{
    Fixture& f = fixture();
    // The hint stays fixed here, since these points are meant to find no volume that could replace
    // it.
    TrackVolume* hint = f.space.getVolume(0, 0, 0);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.space.findVolumeAt(f.outside[i], hint, false));
        i = i + 1 < f.outside.size() ? i + 1 : 0;
    }
}
BENCHMARK(BM_FindVolumeOutside);

void dbvtQuery(benchmark::State& state, const std::vector<QeVector4>& points)
{
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        // A new collector is needed for each query; a found pointer left from the previous one
        // would suppress all the tests.
        FirstContaining collide;
        collide.point = &points[i];
        const btVector3 p(points[i].x, points[i].y, points[i].z);
        // A radius of 0 makes the query box a single point, so only leaves whose boxes contain it
        // reach Process.
        f.tree.collideTV(f.tree.m_root, btDbvtVolume::FromCR(p, 0.0f), collide);
        benchmark::DoNotOptimize(collide.found);
        i = i + 1 < points.size() ? i + 1 : 0;
    }
}

void BM_DbvtPlusPlanes(benchmark::State& state)
{
    dbvtQuery(state, fixture().lap);
}
BENCHMARK(BM_DbvtPlusPlanes);

void BM_DbvtPlusPlanesOutside(benchmark::State& state)
{
    dbvtQuery(state, fixture().outside);
}
BENCHMARK(BM_DbvtPlusPlanesOutside);

} // namespace

BENCHMARK_MAIN();
