// The chase camera per camera and frame: the project's camera tuning, a scripted kart driving a
// circle between two walls it keeps turning towards (so the boom's ray probes hit and the
// limiting probe is cast again), every rig and the obstruction avoidance; against the same frame
// with no physics world (no rays), which shows the rays' share.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/TuningSource.h"
#include "engine/systems/camera/QeCameraView.h"
#include "game_values/GameValueDatabase.h"
#include "gameplay/cameras/CameraChaseComponent.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "tests/engine/source/physics/world/world/QePhysicsTestWorld.h"
#include "tests/support/QeTestPool.h"

using namespace game;
using qevo::QeMatrix4;
using qevo::QeVector4;

namespace {

// Drives a chase camera behind a scripted kart and reports time and rays per frame. The
// constructor turns the tuning text into a value file, loads it into the database, builds two
// fixed walls and only then lets the camera logic read its values and take the kart as target.
// Each call to frame derives the kart's whole state from the frame number and then updates the
// camera, so both benchmarks replay the same drive. They differ only in whether chaseFrame gives
// the camera the physics world or null.
struct ChaseBench {
    ChaseBench()
    {
        std::ifstream file(std::string(QE_SOURCE_DIR) + "/data/tuning/camera.tun");
        std::stringstream text;
        text << file.rdbuf();
        const std::string source = text.str();
        qetool::TuningSet set;
        std::string error;
        qetool::readTuningSource("camera.tun", source.data(), source.size(), &set, &error);
        database.initialise(&pool, nullptr);
        // The parsed text is written out as a binary value file in memory, because the database
        // reads that form.
        const std::vector<uint8_t> values = qetool::writeGameValueFile(1, set.values);
        database.readFile(values.data(), uint32_t(values.size()));
        world = std::make_unique<qevo::QePhysicsWorld>(qetest::physicsDesc(worldPool));
        world->setGroupPair(CameraLogicChase3::kDefaultCollisionMask, 0, true);
        // Each wall is 1 m thick, so the inner faces stand at x = -8.5 and 8.5; they run from z =
        // -40 to 40.
        for (float side : {-9.0f, 9.0f}) {
            qevo::QePhysicsBoxDesc desc;
            desc.halfExtents = QeVector4{0.5f, 4.0f, 40.0f, 0.0f};
            desc.geom.margin = 0.0f;
            qevo::QePhysicsFixedObjectDesc fixed;
            fixed.geometries[0] = world->createBox(desc);
            fixed.geometryCount = 1;
            qevo::qeMatrixIdentity(&fixed.worldMatrix);
            fixed.worldMatrix.row[3] = QeVector4{side, 0.0f, 0.0f, 1.0f};
            world->createFixedObject(fixed);
        }
        // This has to follow readFile, which supplies the values being loaded.
        camera.getChaseLogic().loadValues();
        camera.getChaseLogic().setScriptedTarget(&kart);
        kart.isKart = true;
    }
    ~ChaseBench()
    {
        // Members are destroyed only after this body ends, so without the explicit reset the world
        // would outlive the database shutdown.
        world.reset();
        database.shutdown();
    }
    void frame(uint32_t n)
    {
        // One turn takes 600 frames, 10 s at 60 Hz.
        const float angle = float(n % 600) * (6.2831853f / 600.0f);
        const float c = std::cos(angle), s = std::sin(angle);
        // The heading turns once per 600 frames while the position only swings along x, twice per
        // turn. At n = 75 the angle is 45 degrees and x = 6, which is 2.5 m from the wall's face.
        kart.pose = QeMatrix4{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {6.0f * std::sin(2.0f * angle), 0, 0, 1}}};
        kart.speedRatio = 0.5f + 0.5f * s;
        // The gear changes every 90 frames and wraps after 4: frame 270 gives gear 4, frame 360
        // gear 1 again.
        kart.gear = 1 + (n / 90) % 4;
        // A boost lasts the first 60 of every 300 frames, matching the duration of 1 s below, and
        // boostStarted is true on its first frame only.
        kart.boostKinds = (n % 300) < 60 ? uint32_t(ChaseTarget::eBoostShort) : 0u;
        kart.boostStarted = n % 300 == 0;
        kart.boostDuration = 1.0f;
        camera.update(1.0 / 60.0, &view);
    }

    qetest::QeTestPool pool, worldPool;
    GameValueDatabase database;
    std::unique_ptr<qevo::QePhysicsWorld> world;
    ChaseTarget kart;
    CameraChaseComponent camera;
    qevo::QeCameraView view;
};

void chaseFrame(benchmark::State& state, bool withWorld)
{
    ChaseBench bench;
    bench.camera.setPhysicsWorld(withWorld ? bench.world.get() : nullptr);
    uint32_t n = 0;
    for (auto _ : state) {
        bench.frame(n++);
        benchmark::DoNotOptimize(bench.view.position);
    }
    // The divisor falls back to 1 if no frame ran, which avoids dividing by zero.
    state.counters["rays_per_frame"] =
        benchmark::Counter(double(bench.camera.getChaseLogic().getRayCastCount()) / double(n > 0 ? n : 1));
}

void BM_ChaseCameraFrame(benchmark::State& state)
{
    chaseFrame(state, true);
}
void BM_ChaseCameraFrameNoRays(benchmark::State& state)
{
    chaseFrame(state, false);
}

} // namespace

BENCHMARK(BM_ChaseCameraFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChaseCameraFrameNoRays)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
