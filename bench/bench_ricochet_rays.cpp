// The ricochet projectile's ray casts on the oval: a frame of 36 ricochets,
// each casting what one flight step casts (the front probe and the two rear
// probes down, the forward probe, and the wall ray from the step's start to the
// sphere's leading point), over 60 frames of flight along the track, through
// our static ground (the oval's ground cut into quad-tree tiles, as its terrain
// asset holds it) and through Bullet's btCollisionWorld::rayTest (closest hit)
// on one btBvhTriangleMeshShape over the same triangles. The ricochets are
// spread evenly over the lap at seeded offsets across the road, flying along it
// at 40 m/s; the probe layout is the tuning set's
// ("weapon_debug.ricochetprojectile.*"). An iteration casts one frame, the
// frames in turn.
#include "builder/GroundBuilder.h"
#include "builder/TrackGround.h"
#include "builder/TrackSource.h"

#include "base/core/maths/QeRandom.h"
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

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

constexpr int kRicochets = 36;
constexpr int kFrames = 60;
constexpr float kStep = 40.0f / 60.0f; // m a frame at 40 m/s
constexpr float kHover = 0.5f;         // "stickytargetheight"
constexpr float kRadius = 0.5f;        // "collisionradiusterrain"
constexpr float kFrontDistance = 1.0f; // "contactfrontdistance"
constexpr float kFrontDepth = 1.5f;    // "contactfrontdepth"
constexpr float kRearSpacing = 0.4f;   // "contactreardistance"
constexpr float kRearDepth = 1.5f;     // "contactreardepth"

struct Ray {
    float from[3], to[3];
};

QeVector4 along(const QeVector4& p, const QeVector4& d, float s)
{
    return QeVector4{p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, 1.0f};
}

void add(std::vector<Ray>& out, const QeVector4& a, const QeVector4& b)
{
    out.push_back(Ray{{a.x, a.y, a.z}, {b.x, b.y, b.z}});
}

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
        buildRays();
    }

    // Each ricochet's frames, frame by frame: the five casts of one step.
    void buildRays()
    {
        const game::TrackVolumeList* main = space.findSpline(game::kTrackMain, 0);
        if (main == nullptr || main->volumes.size() == 0) {
            error = "no main track";
            return;
        }
        const uint32_t volumes = main->volumes.size();
        QeRandom random;
        random.seed(160);
        std::vector<float> across(kRicochets);
        for (float& a : across)
            a = random.rangeFloat(-0.6f, 0.6f);
        frames.resize(kFrames);
        for (int f = 0; f < kFrames; ++f) {
            for (int r = 0; r < kRicochets; ++r) {
                // Spread over the lap by volumes; a frame moves each a quarter of a volume on.
                const float place = float(r) * float(volumes) / float(kRicochets) + float(f) * 0.25f;
                const uint32_t v = uint32_t(place) % volumes;
                const game::TrackVolume* volume = main->volumes[v];
                QeMatrix4 m;
                qeMatrixLerp(&m, volume->getStartTransform(), volume->getEndTransform(), place - std::floor(place));
                const QeVector4 right = m.row[0], up = m.row[1], forward = m.row[2];
                const float half = 0.5f * (volume->getWidth(0) + volume->getWidth(1));
                QeVector4 at = along(m.row[3], right, across[r] * half);
                at = along(at, up, kHover);
                const QeVector4 start = along(at, forward, -kStep);
                std::vector<Ray>& out = frames[f];
                const QeVector4 front = along(at, forward, kFrontDistance);
                add(out, front, along(front, up, -kFrontDepth));
                for (float side : {-kRearSpacing, kRearSpacing}) {
                    const QeVector4 rear = along(at, right, side);
                    add(out, rear, along(rear, up, -kRearDepth));
                }
                add(out, at, front);
                add(out, start, along(at, forward, kRadius));
            }
        }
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
    state.counters["rays_per_frame"] = double(f.frames.empty() ? 0 : f.frames[0].size());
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
