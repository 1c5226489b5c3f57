// The chassis hull against Qhull (libqhull-dev): a rebuild of the box car's nine cells divided
// three by three (the body's planes from its collision points, the walls, the collision mesh,
// the final polyhedra), and the hull of 80 points on a car-sized ellipsoid, ours as its planes
// and as planes plus polyhedron. Qhull builds the convex hull of the same points: each cell's
// final corners, and the 80 points.
#include "CarRig.h"
#include "CtfWriter.h"
#include "engine/systems/vehicle/QeCar.h"
#include "engine/systems/vehicle/QeCarDescription.h"
#include "engine/systems/vehicle/QeCarHull.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libqhull_r/libqhull_r.h>
}

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Prepares identical geometry for two hull builders and times each one on it. The nine-cell
// benchmarks start from DividedBoxCar, which patches the car description to a three by three grid
// before the car is built; the 80-point ones start from ellipsoidPoints, which returns the same
// cloud on each call. Qhull's nine-cell input is our own result: the hull is built once before the
// clock runs and its corners are copied into flat x, y, z arrays. Input preparation stays outside
// the timed loops, and results pass through DoNotOptimize so the work is not removed.
std::string readText(const char* relative)
{
    const std::vector<uint8_t> bytes = carrig::readFile(std::string(QE_SOURCE_DIR) + "/" + relative);
    return std::string(bytes.begin(), bytes.end());
}

// 80 points of a fixed sequence on the ellipsoid of semi-axes 0.9, 0.6 and 2 m.
std::vector<QeVector4> ellipsoidPoints()
{
    std::vector<QeVector4> points;
    uint32_t state = 12345u;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, which a float holds exactly, so the result lies in
        // [0, 1) and cannot round up to 1. The first call gives state 87628868, then 342300 /
        // 16777216, about 0.0204, which makes x about -0.959.
        return float(state >> 8) / float(1u << 24);
    };
    while (points.size() < 80) {
        const float x = next() * 2 - 1, y = next() * 2 - 1, z = next() * 2 - 1;
        const float length = std::sqrt(x * x + y * y + z * z);
        // Keeping only samples inside the unit ball avoids crowding directions towards the cube's
        // corners; very short vectors are dropped because they are divided by their length below.
        if (length < 0.1f || length > 1.0f)
            continue;
        // Dividing by the length puts the sample on the unit sphere before the axes stretch it:
        // (0.3, 0, 0.4) has length 0.5 and becomes (0.54, 0, 1.6).
        points.push_back(QeVector4{0.9f * x / length, 0.6f * y / length, 2.0f * z / length, 1.0f});
    }
    return points;
}

// Qhull's convex hull of the points; the facet count (0 on failure).
int qhullFacets(std::vector<coordT>& coordinates)
{
    qhT qhull;
    // The reentrant library keeps its whole state in this struct, which must be cleared before the
    // first qh_new_qhull.
    qh_zero(&qhull, stderr);
    int facets = 0;
    // The False argument leaves ownership of the coordinates with the caller, so the same vector
    // can serve every iteration.
    if (qh_new_qhull(&qhull, 3, int(coordinates.size() / 3), coordinates.data(), False, const_cast<char*>("qhull"),
                     nullptr, stderr) == 0)
        facets = int(qhull.num_facets);
    // The facet count is read before this point because the hull is released here. Long and short
    // memory are freed by separate calls, on failure too, so repeated iterations do not accumulate
    // memory.
    qh_freeqhull(&qhull, !qh_ALL);
    int shortLeft = 0, longLeft = 0;
    qh_memfreeshort(&qhull, &shortLeft, &longLeft);
    return facets;
}

// Any failed step in the constructor leaves car null, so users must test it before the first
// access.
struct DividedBoxCar {
    carrig::CarRig rig{readText("data/physics/materials.xml"), carrig::Ground::Flat, 0};
    QeCar* car = nullptr;

    DividedBoxCar()
    {
        carrig::CarFiles files;
        std::string error;
        if (!rig.isValid() || !ctf::writeFromText(readText("data/cars/boxcar/boxcar.ctf.txt"), files.handling, error))
            return;
        std::string qed = readText("data/cars/boxcar/boxcar.qed.xml");
        const std::string from = "m_subdivX=\"1\" m_subdivZ=\"1\"";
        // The match is on the exact text. If the attributes are reordered or respaced in the data
        // file, no car is built, rather than an undivided one being timed.
        const size_t at = qed.find(from);
        if (at == std::string::npos)
            return;
        qed.replace(at, from.size(), "m_subdivX=\"3\" m_subdivZ=\"3\"");
        files.description.assign(qed.begin(), qed.end());
        QEerrno err = QE_OK;
        car = rig.addCar(files, QeVector4{0.0f, 0.6f, 0.0f, 1.0f}, &err);
    }
};

void BM_OursNineCells(benchmark::State& state)
{
    DividedBoxCar box;
    // The count check proves that the replaced attributes took effect (3 x 3 = 9) and makes index
    // 4 in the loop valid.
    if (box.car == nullptr || box.car->hullCellCount() != 9) {
        state.SkipWithError("the divided box car does not build");
        return;
    }
    for (auto _ : state) {
        // The mark belongs to the timed work, since it must be set again before each rebuild.
        box.car->markHullDirty();
        if (box.car->buildHullCells(0.02f, 0.01f) != QE_OK)
            state.SkipWithError("a cell has no hull");
        benchmark::DoNotOptimize(box.car->hullCells()[4].vertexCount);
    }
}

void BM_QhullNineCells(benchmark::State& state)
{
    DividedBoxCar box;
    if (box.car == nullptr || box.car->buildHullCells(0.02f, 0.01f) != QE_OK) {
        state.SkipWithError("the divided box car does not build");
        return;
    }
    std::vector<std::vector<coordT>> cells;
    for (uint32_t c = 0; c < box.car->hullCellCount(); ++c) {
        const QeCarHullCell& cell = box.car->hullCells()[c];
        std::vector<coordT> coordinates;
        for (uint32_t v = 0; v < cell.vertexCount; ++v) {
            coordinates.push_back(cell.vertices[v].x);
            coordinates.push_back(cell.vertices[v].y);
            coordinates.push_back(cell.vertices[v].z);
        }
        cells.push_back(coordinates);
    }
    // One iteration hulls all the cells, so its time compares with one buildHullCells call.
    for (auto _ : state)
        for (std::vector<coordT>& coordinates : cells)
            benchmark::DoNotOptimize(qhullFacets(coordinates));
}

void BM_OursPlanesOf80Points(benchmark::State& state)
{
    const std::vector<QeVector4> points = ellipsoidPoints();
    // Sized once for the largest plane count allowed, so the loop measures no allocation.
    std::vector<QeCarPlane> planes(QE_CAR_HULL_MAX_PLANES);
    for (auto _ : state)
        benchmark::DoNotOptimize(qeCarPlanesFromPoints(points.data(), 80, planes.data(), QE_CAR_HULL_MAX_PLANES));
}

void BM_OursPlanesAndHullOf80Points(benchmark::State& state)
{
    const std::vector<QeVector4> points = ellipsoidPoints();
    std::vector<QeCarPlane> planes(QE_CAR_HULL_MAX_PLANES);
    auto cell = std::make_unique<QeCarHullCell>();
    for (auto _ : state) {
        // Only the first count entries belong to this pass; the rest of the array may be unused,
        // so the count goes on to the hull step.
        const uint32_t count = qeCarPlanesFromPoints(points.data(), 80, planes.data(), QE_CAR_HULL_MAX_PLANES);
        benchmark::DoNotOptimize(qeCarHullFromPlanes(planes.data(), count, cell.get()));
    }
}

void BM_QhullOf80Points(benchmark::State& state)
{
    const std::vector<QeVector4> points = ellipsoidPoints();
    // Conversion to Qhull's coordinate type happens once, outside the measured time.
    std::vector<coordT> coordinates;
    for (const QeVector4& p : points) {
        coordinates.push_back(p.x);
        coordinates.push_back(p.y);
        coordinates.push_back(p.z);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(qhullFacets(coordinates));
}

} // namespace

BENCHMARK(BM_OursNineCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QhullNineCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursPlanesOf80Points)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursPlanesAndHullOf80Points)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QhullOf80Points)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
