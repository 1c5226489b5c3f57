// The racing line's two hot queries on the project's oval, as the computer drivers ask them.
//
// Projection: `projectByCell` (the segments filed under the kart's track volume, each refined to
// its nearest point) against a nanoflann k-d tree over the same line sampled every 10 cm. Query
// points follow a lap with the lateral and vertical scatter of a field of karts. Before timing,
// both answers are checked on every query against brute force (the line sampled every 1 mm near
// the coarse answer): the mean and worst distance from the true nearest point are printed, so
// the timing is read at the accuracy each reaches (the goal: the cell projection within 1 cm, at
// most the tree's time).
//
// Distance sampling: `sampleAtDistance` against `std::upper_bound` over the same segment start
// distances followed by the same point, side and direction evaluation.
#include "ai/AISplineSet.h"
#include "ai/TrackSpaceVolumeLookup.h"
#include "ai/splines/AISpline.h"
#include "ai/splines/AISplineSegment.h"
#include "builder/TrackRacingLine.h"
#include "builder/TrackSource.h"

#include "base/core/memory/QeMemorySystem.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSplines.h"

#include <benchmark/benchmark.h>
#include <nanoflann.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qevo;
using game::AISpline;
using game::SplineQuery;
using game::SplineSample;

namespace {

constexpr float kTreeSpacing = 0.10f;  // m between the k-d tree's samples
constexpr float kTruthSpacing = 0.001f; // m between brute force's samples
constexpr uint32_t kQueriesPerLap = 4000;

// The line sampled at even spacing, as nanoflann's point-cloud adaptor wants it.
struct LineCloud {
    std::vector<float> xyz;
    std::vector<float> distances;
    size_t kdtree_get_point_count() const { return distances.size(); }
    float kdtree_get_pt(size_t i, size_t dim) const { return xyz[i * 3 + dim]; }
    template <class Box>
    bool kdtree_get_bbox(Box&) const
    {
        return false;
    }
};

typedef nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, LineCloud>, LineCloud, 3> LineTree;

float squaredDistance(const QeVector4& a, const QeVector4& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

struct Fixture {
    Fixture() : space(qeGetSystemPool(), 0), splines(qeGetSystemPool()), lookup(&space), set(qeGetSystemPool())
    {
        const std::string path = std::string(QE_SOURCE_DIR) + "/data/tracks/oval.xml";
        qetool::TrackSource source;
        if (qetool::readTrackSourceFile(path.c_str(), &source) != QE_OK ||
            qetool::buildTrackSpace(source, space, splines) != QE_OK) {
            fprintf(stderr, "bench_ai_splines: cannot build %s\n", path.c_str());
            std::exit(1);
        }
        loadRacingLine();
        sampleTree();
        makeLap();
        checkAccuracy();
    }

    void loadRacingLine()
    {
        std::string text = qetool::writeAISplineDocument(qetool::trackRacingLineKnots(space));
        QeMemoryReadStream stream(text.data(), uint32_t(text.size()));
        QeXmlReader reader(&stream, &qeGetSystemPool(), 2048);
        set.setVolumeLookup(&lookup);
        if (reader.open() != QE_OK || !set.loadLines(reader)) {
            fprintf(stderr, "bench_ai_splines: the racing line does not read\n");
            std::exit(1);
        }
        reader.close();
        set.buildRoutes(&space);
        for (int frame = 0; frame < 100000 && !set.isBuilt(); ++frame)
            set.update();
        line = set.getMainLine();
        if (!set.isBuilt() || line == nullptr) {
            fprintf(stderr, "bench_ai_splines: the racing line does not build\n");
            std::exit(1);
        }
        for (uint32_t i = 0; i < line->getSegmentCount(); ++i)
            starts.push_back(line->getSegment(i)->startDistance);
    }

    void sampleTree()
    {
        for (float d = 0.0f; d < line->getLength(); d += kTreeSpacing) {
            SplineSample s;
            line->sampleAtDistance(d, &s);
            cloud.xyz.insert(cloud.xyz.end(), {s.point.x, s.point.y, s.point.z});
            cloud.distances.push_back(d);
        }
        tree = new LineTree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        tree->buildIndex();
    }

    // Karts spread across the road and up to a metre above it, a lap's worth of frames.
    void makeLap()
    {
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        for (uint32_t i = 0; i < kQueriesPerLap; ++i) {
            SplineSample s;
            line->sampleAtDistance(line->getLength() * (float(i) + next()) / float(kQueriesPerLap), &s);
            QeVector4 p = qeVec4Add(s.point, qeVec4Scale(s.normal, (next() - 0.5f) * 8.0f));
            p.y += 0.3f + next() * 0.7f;
            p.w = 1.0f;
            SplineQuery q;
            q.position = p;
            q.acceptRadius = 0.25f; // the spline tracker's
            q.cell = lookup.findVolumeAt(p);
            if (q.cell == nullptr)
                continue; // off the track: the drivers use the forward search there
            queries.push_back(q);
            filedSegments += line->findCell(q.cell)->size();
            distancesAlong.push_back(line->getLength() * next());
        }
    }

    // The nearest point of the line to `p`, within `window` m of the distance `around`.
    float truth(const QeVector4& p, float around, float window) const
    {
        float best = FLT_MAX;
        for (float d = around - window; d <= around + window; d += kTruthSpacing) {
            float at = d;
            if (at < 0.0f)
                at += line->getLength();
            if (at >= line->getLength())
                at -= line->getLength();
            SplineSample s;
            if (line->sampleAtDistance(at, &s))
                best = std::min(best, squaredDistance(p, s.point));
        }
        return std::sqrt(best);
    }

    void checkAccuracy()
    {
        double cellSum = 0.0, treeSum = 0.0;
        float cellWorst = 0.0f, treeWorst = 0.0f;
        uint32_t checked = 0, cellMissing = 0, cellOverCentimetre = 0;
        for (size_t i = 0; i < queries.size(); i += 8) { // every eighth query: brute force is slow
            const SplineQuery& q = queries[i];
            SplineSample cell;
            cell.reset();
            if (!line->projectByCell(q, &cell) || cell.squaredDistance == FLT_MAX) {
                ++cellMissing;
                continue;
            }
            uint32_t index = 0;
            float treeSquared = 0.0f;
            const float at[3] = {q.position.x, q.position.y, q.position.z};
            tree->knnSearch(at, 1, &index, &treeSquared);
            const float exact = truth(q.position, cell.distance, 0.5f);
            const float cellError = std::fabs(std::sqrt(cell.squaredDistance) - exact);
            const float treeError = std::fabs(std::sqrt(treeSquared) - exact);
            cellSum += cellError;
            treeSum += treeError;
            cellWorst = std::max(cellWorst, cellError);
            if (cellError > 0.01f)
                ++cellOverCentimetre;
            treeWorst = std::max(treeWorst, treeError);
            ++checked;
        }
        printf("oval racing line: %.1f m, %u segments, %zu queries on the track, %u checked against %g mm "
               "sampling\n",
               double(line->getLength()), line->getSegmentCount(), queries.size(), checked,
               double(kTruthSpacing * 1000.0f));
        printf("  %.2f segments filed under a query's cell on average\n", double(filedSegments) / double(queries.size()));
        printf("  projectByCell: mean error %.3f mm, worst %.3f mm, %u checked queries off by more than 1 cm, %u "
               "queries outside every filed cell\n",
               cellSum / std::max(1u, checked) * 1000.0, double(cellWorst) * 1000.0, cellOverCentimetre, cellMissing);
        printf("  k-d tree (%g cm samples): mean error %.3f mm, worst %.3f mm\n", double(kTreeSpacing * 100.0f),
               treeSum / std::max(1u, checked) * 1000.0, double(treeWorst) * 1000.0);
    }

    game::TrackSpace space;
    game::TrackSplineSet splines;
    game::TrackSpaceVolumeLookup lookup;
    game::AISplineSet set;
    const AISpline* line = nullptr;
    std::vector<float> starts;
    LineCloud cloud;
    LineTree* tree = nullptr; // lives as long as the process
    std::vector<SplineQuery> queries;
    std::vector<float> distancesAlong;
    size_t filedSegments = 0;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_ProjectByCell(benchmark::State& state)
{
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        SplineSample out;
        out.reset();
        benchmark::DoNotOptimize(f.line->projectByCell(f.queries[i], &out));
        benchmark::DoNotOptimize(out.distance);
        i = i + 1 == f.queries.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProjectByCell);

void BM_KdTreeNearestSample(benchmark::State& state)
{
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        const QeVector4& p = f.queries[i].position;
        const float at[3] = {p.x, p.y, p.z};
        uint32_t index = 0;
        float squared = 0.0f;
        f.tree->knnSearch(at, 1, &index, &squared);
        benchmark::DoNotOptimize(f.cloud.distances[index]);
        i = i + 1 == f.queries.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KdTreeNearestSample);

void BM_SampleAtDistance(benchmark::State& state)
{
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        SplineSample out;
        benchmark::DoNotOptimize(f.line->sampleAtDistance(f.distancesAlong[i], &out));
        benchmark::DoNotOptimize(out);
        i = i + 1 == f.distancesAlong.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SampleAtDistance);

// The same sample by std::upper_bound over the start distances and the segment's own evaluation.
void BM_UpperBoundThenEvaluate(benchmark::State& state)
{
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        const float d = f.distancesAlong[i];
        const auto after = std::upper_bound(f.starts.begin(), f.starts.end(), d);
        const size_t index = after == f.starts.begin() ? 0 : size_t(after - f.starts.begin()) - 1;
        const game::AISplineSegment& segment = *f.line->getSegment(uint32_t(index));
        const float t = segment.getLength() > 0.0f ? (d - segment.startDistance) / segment.getLength() : 0.0f;
        SplineSample out;
        out.point = segment.evaluate(t);
        out.normal = segment.sideAt(t);
        out.direction = segment.flatDirectionAt(t);
        out.distance = d;
        out.heading = std::atan2(out.direction.x, out.direction.z);
        out.segment = int32_t(index);
        benchmark::DoNotOptimize(out);
        i = i + 1 == f.distancesAlong.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpperBoundThenEvaluate);

} // namespace

BENCHMARK_MAIN();
