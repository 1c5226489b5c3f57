// The ricochet projectile's ray casts on the oval: frames of 36 ricochets' flight steps, each
// step casting what the ricochet cast in a race, through our static ground (the oval's ground cut
// into quad-tree tiles, as its terrain asset holds it) and through Bullet's
// btCollisionWorld::rayTest (closest hit) on one btBvhTriangleMeshShape over the same triangles.
// The rays are recorded from the built game's headless race (one lap of the oval, 12 karts, seed
// 1, one worker, ricochets only) through QE_RICOCHET_RAYS: the race's frames, each with the
// ricochets in flight in it, are joined in order until 36 ricochets have cast. An iteration casts
// one such frame, the frames in turn.
#include "builder/GroundBuilder.h"
#include "builder/TrackGround.h"
#include "builder/TrackSource.h"

#include "base/core/memory/QeMemorySystem.h"
#include "engine/source/physics/world/ground/QePhysicsTestTerrain.h"
#include "physics/world/ground/QeGroundRegistry.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "physics/world/world/QePhysicsWorldDesc.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSplines.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include "QeBenchRaceProcess.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace qevo;

namespace {

constexpr uint32_t kRicochets = 36; // ricochets' steps in a frame

struct Ray {
    float from[3], to[3];
};

struct Fixture {
    Fixture() : space(qeGetSystemPool(), 0), splines(qeGetSystemPool())
    {
        qetool::TrackSource source;
        const std::string path = std::string(QE_SOURCE_DIR) + "/data/tracks/oval.xml";
        if (qetool::readTrackSourceFile(path.c_str(), &source) != QE_OK ||
            qetool::buildTrackSpace(source, space, splines) != QE_OK) {
            error = "the oval's track source";
            return;
        }
        std::string text = qetool::writeTrackGround(space, &triangleCount), why;
        if (!qetool::parseGroundSource(text, &ground, &why)) {
            error = "the oval's ground: " + why;
            return;
        }
        recordRays();
    }

    // The race's casts, frame by frame, joined into frames of kRicochets ricochets.
    void recordRays()
    {
        char path[] = "/tmp/qe_ricochet_rays_XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) {
            error = "no scratch file";
            return;
        }
        ::close(fd);
        setenv("QE_RICOCHET_RAYS", path, 1);
        const char* const extra[] = {"-powerups", "only:RicochetProjectile", nullptr};
        const std::string raced = benchRunRace(0, extra, true, [](const char*) {});
        unsetenv("QE_RICOCHET_RAYS");
        if (!raced.empty()) {
            error = raced;
            std::remove(path);
            return;
        }
        std::ifstream in(path);
        std::string line;
        std::vector<Ray> frame;
        uint32_t ricochets = 0;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string kind;
            fields >> kind;
            if (kind == "frame") {
                if (ricochets >= kRicochets) {
                    frames.push_back(frame);
                    frame.clear();
                    ricochets = 0;
                }
                uint32_t flying = 0;
                fields >> flying;
                ricochets += flying;
            } else if (kind == "ray") {
                Ray r;
                fields >> r.from[0] >> r.from[1] >> r.from[2] >> r.to[0] >> r.to[1] >> r.to[2];
                if (fields)
                    frame.push_back(r);
            }
        }
        std::remove(path);
        if (frames.empty())
            error = "the race recorded no frame of ricochets";
    }

    game::TrackSpace space;
    game::TrackSplineSet splines;
    qetool::GroundSource ground;
    uint32_t triangleCount = 0;
    std::vector<std::vector<Ray>> frames;
    std::string error;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void report(benchmark::State& state, int hits)
{
    const Fixture& f = fixture();
    size_t rays = 0;
    for (const std::vector<Ray>& frame : f.frames)
        rays += frame.size();
    state.counters["rays_per_frame"] = f.frames.empty() ? 0.0 : double(rays) / double(f.frames.size());
    state.counters["frames"] = double(f.frames.size());
    state.counters["hits_per_frame"] = state.iterations() > 0 ? double(hits) / double(state.iterations()) : 0.0;
    state.counters["triangles"] = double(f.triangleCount);
}

// Our static cast through the ground grid, as the projectiles' world casts.
void BM_OurRicochetFrame(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    QePhysicsWorldDesc desc;
    desc.arrayAllocator = &qeGetSystemPool();
    desc.objectAllocator = &qeGetSystemPool();
    QePhysicsWorld world(desc);
    qetest::TestTerrain terrain;
    if (!terrain.build(world, f.ground, false, 0.0f) ||
        terrain.registerIn(QeGroundRegistry::instance(), qeGetSystemPool(), 0) != QE_OK) {
        state.SkipWithError("terrain not built");
        return;
    }
    int hits = 0;
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<Ray>& frame = f.frames[next++ % f.frames.size()];
        for (const Ray& r : frame) {
            QePhysicsRayHit hit;
            hits += QePhysicsWorld::rayCastStatic(QeVector4{r.from[0], r.from[1], r.from[2], 1},
                                                  QeVector4{r.to[0], r.to[1], r.to[2], 1}, &hit)
                        ? 1
                        : 0;
        }
    }
    report(state, hits);
    QeGroundRegistry::instance().clear();
}

void BM_BulletRicochetFrame(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    btTriangleMesh mesh(true, false);
    const std::vector<float>& v = f.ground.vertices;
    for (const qetool::GroundTriangle& t : f.ground.triangles) {
        btVector3 p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = btVector3(v[3 * t.v[k]], v[3 * t.v[k] + 1], v[3 * t.v[k] + 2]);
        mesh.addTriangle(p[0], p[1], p[2], false);
    }
    btBvhTriangleMeshShape shape(&mesh, true);
    btCollisionObject object;
    object.setCollisionShape(&shape);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld bullet(&dispatcher, &broadphase, &configuration);
    bullet.addCollisionObject(&object);
    bullet.updateAabbs();
    int hits = 0;
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<Ray>& frame = f.frames[next++ % f.frames.size()];
        for (const Ray& r : frame) {
            btVector3 from(r.from[0], r.from[1], r.from[2]), to(r.to[0], r.to[1], r.to[2]);
            btCollisionWorld::ClosestRayResultCallback closest(from, to);
            bullet.rayTest(from, to, closest);
            hits += closest.hasHit() ? 1 : 0;
        }
    }
    report(state, hits);
    bullet.removeCollisionObject(&object);
}

} // namespace

BENCHMARK(BM_OurRicochetFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletRicochetFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
