// One physics step, our world against Bullet's usual set-up, on three scenes: a 20-layer pyramid
// of 1 m boxes (210) on a static floor, 1,000 spheres of radius 0.5 dropped into a walled pit,
// and 1,000 such spheres dropped on a 256 x 256 m heightfield of 32,768 triangles (ours: 64
// quad-tree tiles cut by the ground builder; Bullet: one btBvhTriangleMeshShape over the same
// triangles). Then ray casts: 100,000 segments against that heightfield, half 2 m straight down
// at random points and half 200 m in random directions, through our static ground grid (quad-tree
// tiles, then kd-tree tiles) and through Bullet's rayTest (closest hit).
// Both sides: fixed 1/60 s steps, friction 0.4, restitution 0, 1 kg bodies, sleeping off. The
// figure is the mean step time over steps 120-720 (manual time per step), with the process CPU
// time per step and the highest body's height at the end (the pyramid's top box stands at
// 19.5 m) beside it. Ours runs warm-started, and on the pyramid also cold-started. Debian's Bullet has no task scheduler, so the comparison is at one
// thread; ours is also measured on 2 and 4 workers.
// QE_BENCH_RAY_DUMP=prefix writes every ray's record from our casts to prefix.quad and
// prefix.kd (byte comparison between builds); QE_BENCH_RAYS=down or long times one half alone.
#include "QeBenchWorkers.h"
#include "base/core/maths/QeRandom.h"
#include "base/core/memory/QeMemorySystem.h"
#include "builder/GroundBuilder.h"
#include "engine/source/physics/world/ground/QePhysicsTestTerrain.h"
#include "physics/world/ground/QeGroundRegistry.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsBodyDesc.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "physics/world/world/QePhysicsWorldDesc.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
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

const uint32_t FIELD_POINTS = 129; // a side: 128 x 128 cells of 2 m, two triangles each
const float FIELD_CELL = 2.0f;
const float FIELD_ORIGIN = -128.0f;
const float FIELD_TILE = 32.0f;

float fieldHeight(float x, float z)
{
    return 3.0f * std::sin(x * 0.05f) * std::cos(z * 0.04f) + 0.8f * std::sin(0.13f * (x + z));
}

const qetool::GroundSource& fieldSource()
{
    static const qetool::GroundSource source = [] {
        std::vector<float> heights;
        for (uint32_t z = 0; z < FIELD_POINTS; ++z)
            for (uint32_t x = 0; x < FIELD_POINTS; ++x)
                heights.push_back(fieldHeight(FIELD_ORIGIN + FIELD_CELL * float(x), FIELD_ORIGIN + FIELD_CELL * float(z)));
        qetool::GroundSource s = qetool::heightfieldSource(FIELD_POINTS, FIELD_POINTS, FIELD_CELL, FIELD_ORIGIN,
                                                           FIELD_ORIGIN, heights, {});
        s.materials = {0x44414F52u}; // "ROAD"
        s.tileSize = FIELD_TILE;
        return s;
    }();
    return source;
}

// The pit's 1,000 spheres, dropped from above the heightfield instead.
std::vector<Placed> field()
{
    std::vector<Placed> out;
    const float spacing = 1.1f;
    for (int y = 0; y < SPHERES_PER_SIDE; ++y)
        for (int z = 0; z < SPHERES_PER_SIDE; ++z)
            for (int x = 0; x < SPHERES_PER_SIDE; ++x) {
                float px = (float(x) - 4.5f) * spacing * 3.0f, pz = (float(z) - 4.5f) * spacing * 3.0f;
                out.push_back(Placed{true, false, {0.5f, 0, 0},
                                     {px, fieldHeight(px, pz) + 2.0f + float(y) * spacing, pz}});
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
    OurScene(const std::vector<Placed>& scene, uint32_t workers, bool withField = false, bool warmStart = true)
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
        desc.solver.warmStart = warmStart;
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
        if (withField) {
            made = made && terrain.build(*world, fieldSource(), false, 0.0f);
            for (QePhysicsGeom* g : terrain.grounds)
                g->geometry->material = &material;
        }
    }
    ~OurScene()
    {
        world.reset();
        threads.reset();
    }
    void step()
    {
        world->stepFrame(STEP);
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

public:
    std::unique_ptr<qebench::BenchWorkers> threads;
    std::unique_ptr<QePhysicsWorld> world;
    QePhysicsMaterial material;
    std::vector<QePhysicsBody*> bodies;
    qetest::TestTerrain terrain;
    bool made = true;
};

// Bullet's usual discrete world, single precision, one thread.
class BulletScene {
public:
    explicit BulletScene(const std::vector<Placed>& scene, bool withField = false)
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration)
    {
        world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
        world.getSolverInfo().m_numIterations = 15;
        for (const Placed& p : scene)
            add(p);
        if (withField)
            addField();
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

    // The heightfield's triangles as one static BVH mesh.
    void addField()
    {
        const qetool::GroundSource& f = fieldSource();
        mesh = std::make_unique<btTriangleMesh>(true, false);
        auto vertex = [&](uint32_t i) { return btVector3(f.vertices[3 * i], f.vertices[3 * i + 1], f.vertices[3 * i + 2]); };
        for (const qetool::GroundTriangle& t : f.triangles)
            mesh->addTriangle(vertex(t.v[0]), vertex(t.v[1]), vertex(t.v[2]), false);
        auto shape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape.get(), btVector3(0, 0, 0));
        info.m_friction = 0.4f;
        info.m_restitution = 0.0f;
        auto body = std::make_unique<btRigidBody>(info);
        world.addRigidBody(body.get());
        shapes.push_back(std::move(shape));
        bodies.push_back(std::move(body));
    }

public:
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    std::unique_ptr<btTriangleMesh> mesh; // before the shapes that point into it go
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
        OurScene scene(build(), uint32_t(state.range(0)), build == field);
        if (!scene.valid()) {
            state.SkipWithError("scene not built");
            return;
        }
        measure(state, scene);
    }
}

// Our world with every solve started from zero forces.
void BM_OursColdStart(benchmark::State& state, std::vector<Placed> (*build)())
{
    for (auto _ : state) {
        OurScene scene(build(), uint32_t(state.range(0)), build == field, false);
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
        BulletScene scene(build(), build == field);
        measure(state, scene);
    }
}

const int RAYS = 100000;

// Half 2 m straight down at random points of the field, half 200 m in random directions from
// random points a little above it; one seeded draw for both sides.
struct Ray {
    float from[3], to[3];
};
const std::vector<Ray>& rays()
{
    static const std::vector<Ray> all = [] {
        std::vector<Ray> out;
        QeRandom random;
        random.seed(170);
        const float lo = FIELD_ORIGIN + 1.0f, hi = -FIELD_ORIGIN - 1.0f;
        for (int i = 0; i < RAYS; ++i) {
            float x = random.rangeFloat(lo, hi), z = random.rangeFloat(lo, hi);
            float y = fieldHeight(x, z) + 1.0f;
            if (i % 2 == 0) {
                out.push_back(Ray{{x, y, z}, {x, y - 2.0f, z}});
                continue;
            }
            float dx, dy, dz, l;
            do {
                dx = random.rangeFloat(-1, 1), dy = random.rangeFloat(-1, 1), dz = random.rangeFloat(-1, 1);
                l = std::sqrt(dx * dx + dy * dy + dz * dz);
            } while (l > 1.0f || l < 0.01f);
            out.push_back(Ray{{x, y, z}, {x + 200.0f * dx / l, y + 200.0f * dy / l, z + 200.0f * dz / l}});
        }
        // QE_BENCH_RAYS=down or long keeps one half, twice over, to time it alone.
        const char* only = std::getenv("QE_BENCH_RAYS");
        if (only != nullptr && (std::string(only) == "down" || std::string(only) == "long")) {
            size_t odd = std::string(only) == "long" ? 1 : 0;
            std::vector<Ray> kept;
            for (size_t i = odd; i < out.size(); i += 2)
                kept.push_back(out[i]);
            kept.insert(kept.end(), kept.begin(), kept.end());
            return kept;
        }
        return out;
    }();
    return all;
}

// Every ray's record (hit, ground index, fraction, normal, point, material code) as raw bytes,
// so two builds' casts can be compared byte for byte (QE_BENCH_RAY_DUMP=prefix).
void dumpRays(const std::string& path, const std::vector<Ray>& all, const qetest::TestTerrain& terrain)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return;
    for (const Ray& r : all) {
        QePhysicsRayHit hit;
        uint32_t hitFlag = QePhysicsWorld::rayCastStatic(QeVector4{r.from[0], r.from[1], r.from[2], 1},
                                                         QeVector4{r.to[0], r.to[1], r.to[2], 1}, &hit)
                               ? 1u
                               : 0u;
        uint32_t ground = ~0u;
        for (size_t i = 0; i < terrain.grounds.size(); ++i)
            if (terrain.grounds[i] == hit.geometry)
                ground = uint32_t(i);
        uint32_t material = hit.material != nullptr ? uint32_t(hit.material->code) : ~0u;
        float values[9] = {hit.fraction, hit.normal.x, hit.normal.y, hit.normal.z, hit.normal.w,
                           hit.point.x,  hit.point.y,  hit.point.z,  hit.point.w};
        std::fwrite(&hitFlag, 4, 1, out);
        std::fwrite(&ground, 4, 1, out);
        std::fwrite(values, 4, 9, out);
        std::fwrite(&material, 4, 1, out);
    }
    std::fclose(out);
}

// Our static cast through the ground grid; the argument picks kd-tree tiles over quad-tree ones.
void BM_OurRays(benchmark::State& state)
{
    bool kd = state.range(0) != 0;
    QePhysicsWorldDesc desc;
    desc.arrayAllocator = &qeGetSystemPool();
    desc.objectAllocator = &qeGetSystemPool();
    QePhysicsWorld world(desc);
    qetest::TestTerrain terrain;
    if (!terrain.build(world, fieldSource(), kd, 0.0f) ||
        terrain.registerIn(QeGroundRegistry::instance(), qeGetSystemPool(), 0) != QE_OK) {
        state.SkipWithError("terrain not built");
        return;
    }
    const std::vector<Ray>& all = rays();
    if (const char* dump = std::getenv("QE_BENCH_RAY_DUMP"))
        dumpRays(std::string(dump) + (kd ? ".kd" : ".quad"), all, terrain);
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const Ray& r : all) {
            QePhysicsRayHit hit;
            hits += QePhysicsWorld::rayCastStatic(QeVector4{r.from[0], r.from[1], r.from[2], 1},
                                                  QeVector4{r.to[0], r.to[1], r.to[2], 1}, &hit)
                        ? 1
                        : 0;
        }
    }
    state.counters["rays_per_s"] = benchmark::Counter(double(RAYS) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    state.counters["hits"] = hits;
    QeGroundRegistry::instance().clear();
}

void BM_BulletRays(benchmark::State& state)
{
    BulletScene scene({}, true);
    scene.world.updateAabbs();
    const std::vector<Ray>& all = rays();
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const Ray& r : all) {
            btVector3 from(r.from[0], r.from[1], r.from[2]), to(r.to[0], r.to[1], r.to[2]);
            btCollisionWorld::ClosestRayResultCallback closest(from, to);
            scene.world.rayTest(from, to, closest);
            hits += closest.hasHit() ? 1 : 0;
        }
    }
    state.counters["rays_per_s"] = benchmark::Counter(double(RAYS) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    state.counters["hits"] = hits;
}

} // namespace

// Ours takes the worker count as its argument (0: everything on the stepping thread).
BENCHMARK_CAPTURE(BM_Ours, Pyramid, pyramid)->Arg(0)->Arg(2)->Arg(4)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OursColdStart, Pyramid, pyramid)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bullet, Pyramid, pyramid)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, SpherePit, pit)->Arg(0)->Arg(2)->Arg(4)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bullet, SpherePit, pit)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, Heightfield, field)->Arg(0)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bullet, Heightfield, field)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurRays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletRays)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
