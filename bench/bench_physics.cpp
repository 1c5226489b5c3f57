// One physics step, our world against Bullet's usual set-up, on two scenes: a 20-layer pyramid of
// 1 m boxes (210) on a static floor, and 1,000 spheres of radius 0.5 dropped into a walled pit.
// Both sides: fixed 1/60 s steps, friction 0.4, restitution 0, 1 kg bodies, sleeping off. The
// figure is the mean step time over steps 120-720 (manual time per step), with the process CPU
// time per step beside it. Debian's Bullet has no task scheduler, so the comparison is at one
// thread; ours is also measured on 2 and 4 workers.
#include "architecture/low_level/physics/QePhysicsBody.h"
#include "architecture/low_level/physics/QePhysicsBodyDesc.h"
#include "architecture/low_level/physics/QePhysicsFixedObject.h"
#include "architecture/low_level/physics/QePhysicsGeom.h"
#include "architecture/low_level/physics/QePhysicsGeomKinds.h"
#include "architecture/low_level/physics/QePhysicsGeometry.h"
#include "architecture/low_level/physics/QePhysicsMaterial.h"
#include "architecture/low_level/physics/QePhysicsWorld.h"
#include "architecture/low_level/physics/QePhysicsWorldDesc.h"
#include "base/core/memory/QeMemorySystem.h"
#include "QeBenchWorkers.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cfloat>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

using namespace qevo;

namespace {

const float STEP = 1.0f / 60.0f;
const int WARM_STEPS = 120;
const int TIMED_STEPS = 600;
const float MARGIN = 0.02f;
const int LAYERS = 20;
const int SPHERES_PER_SIDE = 10; // 10 x 10 x 10
const float PIT_HALF = 6.0f;     // inside, m
const float WALL_HEIGHT = 14.0f;

// A body or a static box, as both sides build it.
struct Placed {
    bool sphere;
    bool fixed;
    float half[3]; // box half extents, or the sphere's radius in half[0]
    float at[3];
};

std::vector<Placed> pyramid()
{
    std::vector<Placed> out;
    out.push_back(Placed{false, true, {50.0f, 0.5f, 50.0f}, {0.0f, -0.5f, 0.0f}});
    for (int layer = 0; layer < LAYERS; ++layer) {
        int count = LAYERS - layer;
        for (int i = 0; i < count; ++i)
            out.push_back(Placed{false, false, {0.5f, 0.5f, 0.5f},
                                 {float(i) - 0.5f * float(count - 1), 0.5f + float(layer), 0.0f}});
    }
    return out;
}

std::vector<Placed> pit()
{
    std::vector<Placed> out;
    const float t = 0.5f, h = 0.5f * WALL_HEIGHT;
    out.push_back(Placed{false, true, {PIT_HALF + 2 * t, 0.5f, PIT_HALF + 2 * t}, {0.0f, -0.5f, 0.0f}});
    out.push_back(Placed{false, true, {t, h, PIT_HALF + 2 * t}, {PIT_HALF + t, h, 0.0f}});
    out.push_back(Placed{false, true, {t, h, PIT_HALF + 2 * t}, {-PIT_HALF - t, h, 0.0f}});
    out.push_back(Placed{false, true, {PIT_HALF, h, t}, {0.0f, h, PIT_HALF + t}});
    out.push_back(Placed{false, true, {PIT_HALF, h, t}, {0.0f, h, -PIT_HALF - t}});
    const float spacing = 1.1f;
    for (int y = 0; y < SPHERES_PER_SIDE; ++y)
        for (int z = 0; z < SPHERES_PER_SIDE; ++z)
            for (int x = 0; x < SPHERES_PER_SIDE; ++x) {
                // A small shift per layer so the columns do not balance on each other.
                float shift = (y % 2 == 0) ? 0.05f : -0.05f;
                out.push_back(Placed{true, false, {0.5f, 0, 0},
                                     {(float(x) - 4.5f) * spacing + shift, 1.0f + float(y) * spacing,
                                      (float(z) - 4.5f) * spacing - shift}});
            }
    return out;
}

QeMatrix4 translation(const float* at)
{
    return QeMatrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {at[0], at[1], at[2], 1}}};
}

// Our world, stepped the way the module steps it.
class OurScene {
public:
    OurScene(const std::vector<Placed>& scene, uint32_t workers)
    {
        if (workers > 0)
            threads = std::make_unique<qebench::BenchWorkers>(qeGetSystemPool(), workers);
        QePhysicsWorldDesc desc;
        desc.arrayAllocator = &qeGetSystemPool();
        desc.objectAllocator = &qeGetSystemPool();
        // The module's solver values; the island limits raised so the pit's one island is solved.
        desc.solver.solverIterations = 15;
        desc.solver.positionIterations = 5;
        desc.solver.positionContactSlop = 0.05f;
        desc.solver.maxBodiesInIsland = 2000;
        desc.solver.maxConstraintsInIsland = 20000;
        desc.solver.maxSolverRows = 6 * 20000;
        desc.collision.maxContacts = 40000;
        desc.collision.maxBroadPhaseCollisions = 40000;
        desc.maxRigidBodies = 2000;
        desc.maxSmallGeoms = 2000;
        desc.maxFixedObjects = 100;
        if (threads != nullptr) {
            desc.integratorWorkerSet = &threads->set;
            desc.solverWorkerSet = &threads->set;
            desc.collision.collisionWorkerSet = &threads->set;
        }
        world = std::make_unique<QePhysicsWorld>(desc);
        material.setDefaults();
        material.friction = 0.4f;
        material.restitution = 0.0f;
        material.cfm = 0.0f; // rows keep the global cfm: contacts as stiff as Bullet's
        for (const Placed& p : scene)
            add(p);
    }
    ~OurScene()
    {
        world.reset();
        threads.reset();
    }
    void step()
    {
        world->prepareStep();
        world->beginStep(STEP);
        for (int stage = 2; stage <= 6; ++stage)
            world->advanceStep();
        world->finishStep();
        world->postStep();
    }
    bool valid() const { return world->getStatus() == QE_OK && made; }
    float highest() const
    {
        float y = -FLT_MAX;
        for (QePhysicsBody* b : bodies) {
            QeVector4 c;
            b->getCentreOfMass(&c);
            y = c.y > y ? c.y : y;
        }
        return y;
    }

private:
    QePhysicsGeom* shape(const Placed& p)
    {
        QePhysicsGeom* g;
        if (p.sphere) {
            QePhysicsSphereDesc s;
            s.radius = p.half[0] - MARGIN;
            s.geom.margin = MARGIN;
            s.geom.massIsDensity = 0;
            s.geom.massOrDensity = 1.0f;
            g = world->createSphere(s);
        } else {
            QePhysicsBoxDesc s;
            s.halfExtents = QeVector4{p.half[0] - MARGIN, p.half[1] - MARGIN, p.half[2] - MARGIN, 0.0f};
            s.geom.margin = MARGIN;
            s.geom.massIsDensity = 0;
            s.geom.massOrDensity = 1.0f;
            g = world->createBox(s);
        }
        if (g != nullptr)
            g->geometry->material = &material;
        return g;
    }
    void add(const Placed& p)
    {
        QePhysicsGeom* g = shape(p);
        if (g == nullptr) {
            made = false;
            return;
        }
        if (p.fixed) {
            QePhysicsFixedObjectDesc desc;
            desc.geometries[0] = g;
            desc.geometryCount = 1;
            desc.worldMatrix = translation(p.at);
            made = made && world->createFixedObject(desc) != nullptr;
            return;
        }
        QePhysicsBodyDesc desc;
        desc.geometries[0] = g;
        desc.geometryCount = 1;
        desc.worldMatrix = translation(p.at);
        desc.sleepTime = FLT_MAX; // every body simulated in every step
        QePhysicsBody* body = world->createRigidBody(desc);
        made = made && body != nullptr;
        if (body != nullptr)
            bodies.push_back(body);
    }

    std::unique_ptr<qebench::BenchWorkers> threads;
    std::unique_ptr<QePhysicsWorld> world;
    QePhysicsMaterial material;
    std::vector<QePhysicsBody*> bodies;
    bool made = true;
};

// Bullet's usual discrete world, single precision, one thread.
class BulletScene {
public:
    explicit BulletScene(const std::vector<Placed>& scene)
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration)
    {
        world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
        world.getSolverInfo().m_numIterations = 15;
        for (const Placed& p : scene)
            add(p);
    }
    ~BulletScene()
    {
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }
    void step() { world.stepSimulation(STEP, 1, STEP); }
    float highest() const
    {
        float y = -FLT_MAX;
        for (const auto& b : bodies)
            if (!b->isStaticObject())
                y = b->getCenterOfMassPosition().y() > y ? b->getCenterOfMassPosition().y() : y;
        return y;
    }

private:
    void add(const Placed& p)
    {
        std::unique_ptr<btCollisionShape> shape;
        if (p.sphere)
            shape = std::make_unique<btSphereShape>(p.half[0]);
        else
            shape = std::make_unique<btBoxShape>(btVector3(p.half[0], p.half[1], p.half[2]));
        float mass = p.fixed ? 0.0f : 1.0f;
        btVector3 inertia(0, 0, 0);
        if (!p.fixed)
            shape->calculateLocalInertia(mass, inertia);
        btTransform at;
        at.setIdentity();
        at.setOrigin(btVector3(p.at[0], p.at[1], p.at[2]));
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape.get(), inertia);
        info.m_startWorldTransform = at;
        info.m_friction = 0.4f;
        info.m_restitution = 0.0f;
        auto body = std::make_unique<btRigidBody>(info);
        body->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(body.get());
        shapes.push_back(std::move(shape));
        bodies.push_back(std::move(body));
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

// Steps 0-119 untimed, then the mean of steps 120-719 as the iteration's time.
template <class Scene>
void measure(benchmark::State& state, Scene& scene)
{
    for (int s = 0; s < WARM_STEPS; ++s)
        scene.step();
    auto start = std::chrono::steady_clock::now();
    std::clock_t cpuStart = std::clock();
    for (int s = 0; s < TIMED_STEPS; ++s)
        scene.step();
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(spent.count() / TIMED_STEPS);
    // Process CPU time per step: on a loaded machine the one-thread comparison rests on this.
    state.counters["cpu_ms"] = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC / TIMED_STEPS;
    state.counters["highest_y"] = scene.highest();
}

void BM_Ours(benchmark::State& state, std::vector<Placed> (*build)())
{
    for (auto _ : state) {
        OurScene scene(build(), uint32_t(state.range(0)));
        if (!scene.valid()) {
            state.SkipWithError("scene not built");
            return;
        }
        measure(state, scene);
    }
}

void BM_Bullet(benchmark::State& state, std::vector<Placed> (*build)())
{
    for (auto _ : state) {
        BulletScene scene(build());
        measure(state, scene);
    }
}

} // namespace

// Ours takes the worker count as its argument (0: everything on the stepping thread).
BENCHMARK_CAPTURE(BM_Ours, Pyramid, pyramid)->Arg(0)->Arg(2)->Arg(4)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bullet, Pyramid, pyramid)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, SpherePit, pit)->Arg(0)->Arg(2)->Arg(4)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bullet, SpherePit, pit)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
