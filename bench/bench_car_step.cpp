// One 60 Hz frame of N cars driving in circles on flat ground: our car list (the car jobs inline,
// then the physics world's step of the chassis bodies) against Bullet's btRaycastVehicle in a
// btDiscreteDynamicsWorld with the same chassis mass, wheel layout and ground. Both sides step
// a rigid-body world and four wheel probes per car; ours adds the engine, gearbox, clutch and
// driving aids, Bullet's has a constant engine force.
#include "CarRig.h"
#include "CtfWriter.h"
#include "engine/systems/vehicle/QeCar.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Times a single simulation step for 1, 8 or 24 cars on each side. Each benchmark builds its
// scene, sets constant driving input, runs the settling frames unmeasured and then times one step
// per iteration. Both sides place their cars with the same grid formula and use this same step
// length, so the car count means the same in both columns. BulletScene owns everything its world
// points to, which makes its member order and its destructor part of the contract.
constexpr float kFrame = 1.0f / 60.0f;
// 120 frames of 1/60 s are two simulated seconds.
constexpr int kSettleFrames = 120; // the cars land and start to circle before the clock runs

std::string readText(const char* relative)
{
    const std::vector<uint8_t> bytes = carrig::readFile(std::string(QE_SOURCE_DIR) + "/" + relative);
    return std::string(bytes.begin(), bytes.end());
}

void BM_OursCarStep(benchmark::State& state)
{
    const int cars = int(state.range(0));
    carrig::CarRig rig(readText("data/physics/materials.xml"), carrig::Ground::Flat, 0);
    carrig::CarFiles files;
    std::string error;
    if (!rig.isValid() || !ctf::writeFromText(readText("data/cars/boxcar/boxcar.ctf.txt"), files.handling, error)) {
        state.SkipWithError("the rig or the box car does not load");
        return;
    }
    const std::string qed = readText("data/cars/boxcar/boxcar.qed.xml");
    files.description.assign(qed.begin(), qed.end());
    std::vector<QeCar*> list;
    for (int i = 0; i < cars; ++i) {
        QEerrno err = QE_OK;
        // Six cars to a row, 14 m apart; the integer division picks the row before the cast. Car 7
        // has i % 6 = 1 and i / 6 = 1, so it stands at x = -21, z = -21.
        QeCar* car = rig.addCar(files, QeVector4{float(i % 6) * 14.0f - 35.0f, 0.6f, float(i / 6) * 14.0f - 35.0f, 1.0f},
                                &err);
        if (car == nullptr) {
            state.SkipWithError("a car cannot be built");
            return;
        }
        // The controls are set once, before settling, and the loops below do not touch them, so
        // every timed frame runs under the same input.
        car->setControl(QE_CAR_CONTROL_THROTTLE, 0.4f);
        car->setControl(QE_CAR_CONTROL_STEERING, 1.0f);
        list.push_back(car);
    }
    for (int i = 0; i < kSettleFrames; ++i)
        rig.step(kFrame);
    for (auto _ : state)
        rig.step(kFrame);
    state.counters["cars"] = double(cars);
}

// Members are destroyed in reverse order of declaration, so each must come after what it points
// to: vehicles after bodies and raycaster, bodies after their motion states and shapes.
struct BulletScene {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    // The world keeps pointers to the four objects above it, which therefore have to be
    // constructed first and destroyed last.
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    // Bullet takes half extents: this slab is 400 x 1 x 400 m, and its centre at y = -0.5 puts the
    // top face at y = 0.
    btBoxShape groundShape{btVector3(200, 0.5f, 200)};
    btBoxShape chassisShape{btVector3(0.8f, 0.4f, 1.9f)};
    std::unique_ptr<btRigidBody> ground;
    btRaycastVehicle::btVehicleTuning tuning;
    std::unique_ptr<btDefaultVehicleRaycaster> raycaster;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;

    explicit BulletScene(int cars)
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        // Mass 0 makes the body static in Bullet, so it needs no motion state and no inertia.
        btRigidBody::btRigidBodyConstructionInfo groundInfo(0, nullptr, &groundShape);
        groundInfo.m_startWorldTransform.setOrigin(btVector3(0, -0.5f, 0));
        ground.reset(new btRigidBody(groundInfo));
        world.addRigidBody(ground.get());
        raycaster.reset(new btDefaultVehicleRaycaster(&world));
        tuning.m_suspensionStiffness = 30.0f;
        tuning.m_suspensionDamping = 4.4f;
        tuning.m_suspensionCompression = 2.3f;
        tuning.m_frictionSlip = 1.1f;
        const btScalar mass = 1200;
        btVector3 inertia(0, 0, 0);
        // All chassis share one shape and one mass, so a single inertia serves every body.
        chassisShape.calculateLocalInertia(mass, inertia);
        for (int i = 0; i < cars; ++i) {
            btTransform start;
            start.setIdentity();
            // The wheels attach at 0.9 - 0.1 = 0.8 m and reach down 0.3 m of suspension plus 0.3 m
            // of radius, so each car starts 0.2 m above the ground and drops during settling.
            start.setOrigin(btVector3(float(i % 6) * 14.0f - 35.0f, 0.9f, float(i / 6) * 14.0f - 35.0f));
            // The vectors hold pointers, so their growth does not move the states and bodies that
            // Bullet already refers to.
            states.emplace_back(new btDefaultMotionState(start));
            bodies.emplace_back(new btRigidBody(mass, states.back().get(), &chassisShape, inertia));
            // A body put to sleep would drop out of the simulation and make the measured step
            // cheaper.
            bodies.back()->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(bodies.back().get());
            vehicles.emplace_back(new btRaycastVehicle(tuning, bodies.back().get(), raycaster.get()));
            btRaycastVehicle& v = *vehicles.back();
            // Right, up and forward are axes 0, 1 and 2, that is X, Y and Z.
            v.setCoordinateSystem(0, 1, 2);
            // Registered as an action, the vehicle is updated inside stepSimulation, so its wheel
            // rays and forces count in the timed call.
            world.addAction(&v);
            const btVector3 down(0, -1, 0), axle(-1, 0, 0);
            const float x[4] = {0.75f, -0.75f, 0.75f, -0.75f};
            const float z[4] = {-1.3f, -1.3f, 1.3f, 1.3f};
            // Wheels 0 and 1 sit at z = -1.3 and are driven; wheels 2 and 3 sit at z = 1.3, are
            // flagged as front wheels and steer. The two loops below rely on this order.
            for (int w = 0; w < 4; ++w)
                v.addWheel(btVector3(x[w], -0.1f, z[w]), down, axle, 0.3f, 0.3f, tuning, w >= 2);
            for (int w = 0; w < 2; ++w)
                v.applyEngineForce(1500.0f, w);
            for (int w = 2; w < 4; ++w)
                v.setSteeringValue(0.5f, w);
        }
    }
    // Runs before any member is destroyed, so the world lets go of vehicles and bodies while they
    // still exist.
    ~BulletScene()
    {
        for (auto& v : vehicles)
            world.removeAction(v.get());
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
        world.removeRigidBody(ground.get());
    }
};

void BM_BulletRaycastVehicle(benchmark::State& state)
{
    const int cars = int(state.range(0));
    BulletScene scene(cars);
    // With the frame equal to the fixed step and at most one substep, each call advances exactly
    // one step and leaves no remainder to interpolate.
    for (int i = 0; i < kSettleFrames; ++i)
        scene.world.stepSimulation(kFrame, 1, kFrame);
    for (auto _ : state)
        scene.world.stepSimulation(kFrame, 1, kFrame);
    state.counters["cars"] = double(cars);
}

} // namespace

BENCHMARK(BM_OursCarStep)->Arg(1)->Arg(8)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletRaycastVehicle)->Arg(1)->Arg(8)->Arg(24)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
