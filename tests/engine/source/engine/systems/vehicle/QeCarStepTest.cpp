// Cars in a physics world: the car list and its jobs, the step's stages, rest on the ground,
// two surfaces, presence toggles and repeatability across worker counts.
#include "engine/systems/vehicle/QeCar.h"

#include "QeCarTestRig.h"
#include "engine/systems/vehicle/QeCarManager.h"
#include "engine/systems/vehicle/QeSurfaceMechanics.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsReports.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/debug/QeDebugDrawContext.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

using namespace qevo;

namespace {

// One simulated frame. The drives count time in these frames, so 60 of them make a second.
constexpr float kFrame = 1.0f / 60.0f;

// Each car is given its own instance, so the count shows which car missed a step or was stepped
// twice.
class CountingListener : public QeCarListener {
public:
    void onCarStepped(QeCar&) override { ++count; }
    uint32_t count = 0;
};

// A failed load is only recorded by EXPECT and the pointer comes back whatever the error, which
// leaves any null check to the caller.
QeCar* addBoxCar(carrig::CarRig& rig, float x, float y, uint8_t simplified = 0)
{
    QEerrno err = QE_OK;
    QeCar* car = rig.addCar(qetest::boxCarFiles(), QeVector4{x, y, 0.0f, 1.0f}, &err, simplified);
    EXPECT_EQ(err, QE_OK);
    return car;
}

// Every frame's chassis position and velocity of a drive: throttle from 1 s, a little steering.
std::vector<float> drive(carrig::Ground ground, uint32_t workers, float seconds, uint32_t cars = 1,
                         float steering = 0.1f)
{
    carrig::CarRig rig(qetest::projectMaterials(), ground, workers);
    EXPECT_TRUE(rig.isValid());
    std::vector<QeCar*> list;
    for (uint32_t i = 0; i < cars; ++i)
        list.push_back(addBoxCar(rig, float(i) * 4.0f, 1.0f));
    std::vector<float> trace;
    // The added 0.5 rounds to the nearest whole frame: 4 s gives int(240.5) = 240. Counting starts
    // at 1, so frames 1 to 60 run without throttle and frame 61 is the first driven one.
    for (int frame = 1; frame <= int(seconds * 60.0f + 0.5f); ++frame) {
        for (QeCar* car : list)
            if (frame > 60) {
                car->setControl(QE_CAR_CONTROL_THROTTLE, 1.0f);
                car->setControl(QE_CAR_CONTROL_STEERING, steering);
            }
        rig.step(kFrame);
        for (QeCar* car : list) {
            const QeCarBody& b = car->body();
            // Six floats per car and frame, position before velocity, cars in the order they were
            // added. The tests index from the end of the trace by this layout: size - 1 is the
            // last car's z velocity and size - 4 its z position. Changing the order or the number
            // of values breaks those reads.
            const float values[] = {b.matrix.row[3].x, b.matrix.row[3].y, b.matrix.row[3].z,
                                    b.linearVelocity.x, b.linearVelocity.y, b.linearVelocity.z};
            trace.insert(trace.end(), values, values + 6);
        }
    }
    return trace;
}

} // namespace

// Drops the car from 1 m and gives it 180 frames, 3 s, to settle before anything is measured.
TEST(QeCarStep, DroppedCarComesToRest)
{
    carrig::CarRig rig(qetest::projectMaterials(), carrig::Ground::Flat, 2);
    ASSERT_TRUE(rig.isValid());
    QeCar* car = addBoxCar(rig, 0.0f, 1.0f);
    ASSERT_NE(car, nullptr);
    for (int frame = 0; frame < 180; ++frame)
        rig.step(kFrame);
    // Spring 36000 N/m per wheel under a quarter of 1200 kg: a preload of 0.082 m carries it, so
    // at rest every wheel sits at its rest position.
    EXPECT_LT(std::fabs(car->body().linearVelocity.y), 0.01f);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(car->wheel(i).onGround, 1) << i;
        // The weight on one wheel is 1200 x 9.81 / 4 = 2943 N, and 2943 / 36000 gives an offset of
        // -0.08175 m. The preload already carries the car, which is why the compression checked
        // next is close to zero rather than 8 cm.
        EXPECT_NEAR(car->wheel(i).suspension.restOffset, -1200.0f * 9.81f / 4.0f / 36000.0f, 1e-5f) << i;
        EXPECT_NEAR(car->wheel(i).compression, 0.0f, 0.005f) << i;
        ASSERT_NE(car->wheel(i).surface, nullptr);
        EXPECT_STREQ(car->wheel(i).surface->name, "asphalt");
    }
    // The sub-steps' uneven lengths leave the stiff tyres a little noise, never a drift.
    EXPECT_NEAR(car->body().linearVelocity.x, 0.0f, 1e-3f);
    EXPECT_NEAR(car->body().linearVelocity.z, 0.0f, 1e-3f);
}

// Runs one drive with three worker counts and compares the raw bytes, so even a difference in the
// last bit fails. A tolerance would hide results that depend on the order in which jobs finish.
TEST(QeCarStep, SameResultWithOneOrFourWorkers)
{
    const std::vector<float> inline0 = drive(carrig::Ground::Split, 0, 4.0f, 3);
    const std::vector<float> one = drive(carrig::Ground::Split, 1, 4.0f, 3);
    const std::vector<float> four = drive(carrig::Ground::Split, 4, 4.0f, 3);
    // The sizes must agree before memcmp reads one.size() floats from both: 240 frames x 3 cars x
    // 6 values = 4320.
    ASSERT_EQ(one.size(), four.size());
    EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(one.data(), inline0.data(), one.size() * sizeof(float)), 0);
    // Cars that stood still would also give identical traces, so the last car's final z must show
    // real movement.
    EXPECT_GT(one[one.size() - 4], 5.0f) << "the cars drove forward";
}

TEST(QeCarStep, MudSlowsTheCarThatAsphaltDoesNot)
{
    // The split ground turns to mud at z 20: the same drive ends slower than on asphalt alone.
    const std::vector<float> asphalt = drive(carrig::Ground::Flat, 2, 8.0f, 1, 0.0f);
    const std::vector<float> mud = drive(carrig::Ground::Split, 2, 8.0f, 1, 0.0f);
    // The last float is the final z velocity. With zero steering the drive runs along z, so this
    // component serves as the speed.
    const float asphaltSpeed = asphalt[asphalt.size() - 1], mudSpeed = mud[mud.size() - 1];
    EXPECT_GT(mud[mud.size() - 4], 20.0f) << "the car reached the mud";
    EXPECT_LT(mudSpeed, 0.8f * asphaltSpeed);
    // A lower bound as well: mud must slow the car, not bring it to a halt.
    EXPECT_GT(mudSpeed, 1.0f);
}

TEST(QeCarStep, ListOrderAndEveryCarStepped)
{
    carrig::CarRig rig(qetest::projectMaterials(), carrig::Ground::Flat, 2);
    ASSERT_TRUE(rig.isValid());
    QeCar* first = addBoxCar(rig, 0.0f, 1.0f);
    QeCar* second = addBoxCar(rig, 4.0f, 1.0f);
    ASSERT_EQ(QeCarManager::count(), 2u);
    EXPECT_EQ(QeCarManager::get(0), second) << "the newest car is car 0";
    EXPECT_EQ(QeCarManager::get(1), first);
    // Sized once for all 30 cars. The cars keep pointers into this vector, so growing it later
    // would leave them dangling.
    std::vector<CountingListener> listeners(30);
    first->setListener(&listeners[0]);
    second->setListener(&listeners[1]);
    std::vector<QeCar*> cars = {first, second};
    for (uint32_t i = 2; i < 30; ++i) {
        // Six columns 4 m apart, each further row 3 m higher, so the cars do not start inside one
        // another. Car 6 goes to x 0, y 4 and car 29 to x 20, y 13; the first two already hold
        // places 0 and 1.
        cars.push_back(addBoxCar(rig, float(i % 6) * 4.0f, 1.0f + float(i / 6) * 3.0f));
        cars.back()->setListener(&listeners[i]);
    }
    ASSERT_EQ(QeCarManager::count(), 30u);
    // One frame of free fall gives 9.81 / 60 = 0.16 m/s downwards, so the limit of -0.05 below
    // leaves room for the springs' effect yet still catches a car whose job never ran.
    rig.step(kFrame);
    EXPECT_EQ(QeCarManager::lastJobCount(), 30u);
    for (uint32_t i = 0; i < 30; ++i)
        EXPECT_EQ(listeners[i].count, 1u) << "car " << i;
    // Every car fell under gravity in its own job, the 25th to the 30th included (a little slower
    // than free fall while the hubs drop on their springs).
    for (QeCar* car : cars)
        EXPECT_LT(car->body().linearVelocity.y, -0.05f);
    rig.removeCar(second);
    EXPECT_EQ(QeCarManager::count(), 29u);
    EXPECT_EQ(QeCarManager::get(0), cars.back()) << "the last car moves into the freed index";
}

TEST(QeCarStep, ZeroStepRunsOnlyPreAndPostStep)
{
    carrig::CarRig rig(qetest::projectMaterials(), carrig::Ground::Flat, 0);
    QeCar* car = addBoxCar(rig, 0.0f, 2.0f);
    ASSERT_NE(car, nullptr);
    car->chassis()->setLinearVelocity(QeVector4{1.0f, 2.0f, 3.0f, 0.0f});
    // Calls the manager directly instead of rig.step, with a step length of zero. The three
    // different velocity components would expose swapped axes in the copy from the chassis body to
    // the car and back.
    QeCarManager::update(0.0f, nullptr);
    const QeCarBody& b = car->body();
    EXPECT_FLOAT_EQ(b.linearVelocity.x, 1.0f) << "read from the body, no gravity or forces added";
    EXPECT_FLOAT_EQ(b.linearVelocity.y, 2.0f);
    EXPECT_FLOAT_EQ(b.matrix.row[3].y, 2.0f) << "not integrated";
    QeVector4 written;
    car->chassis()->getLinearVelocity(&written);
    EXPECT_FLOAT_EQ(written.z, 3.0f);
}

TEST(QeCarStep, TinyVelocitiesBecomeZero)
{
    carrig::CarRig rig(qetest::projectMaterials(), carrig::Ground::Flat, 0);
    QeCar* car = addBoxCar(rig, 0.0f, 2.0f);
    ASSERT_NE(car, nullptr);
    struct Case { QeVector4 v; bool zero; };
    // The cases place the limit between 9e-14 and 2e-13. The third vector must become zero
    // although its length is about 1.56e-13, while in the second a single larger component is
    // enough to keep the whole vector.
    const Case cases[] = {{{1e-14f, 0.0f, 0.0f, 0.0f}, true}, {{1e-14f, 1e-12f, 0.0f, 0.0f}, false},
                          {{-9e-14f, 9e-14f, -9e-14f, 0.0f}, true}, {{0.0f, 0.0f, 2e-13f, 0.0f}, false}};
    for (const Case& c : cases) {
        car->chassis()->setLinearVelocity(c.v);
        car->chassis()->setAngularVelocity(c.v);
        // Called alone so that no later stage adds gravity or forces to the velocities just read.
        car->preStep();
        EXPECT_EQ(car->body().linearVelocity.x == 0.0f && car->body().linearVelocity.y == 0.0f &&
                      car->body().linearVelocity.z == 0.0f,
                  c.zero);
        EXPECT_EQ(car->body().angularVelocity.x == 0.0f && car->body().angularVelocity.y == 0.0f &&
                      car->body().angularVelocity.z == 0.0f,
                  c.zero);
        if (!c.zero) {
            // The decision covers the whole vector: in the second case x is 1e-14, which would be
            // zeroed by itself, yet it must survive exactly because y is large.
            EXPECT_EQ(car->body().linearVelocity.x, c.v.x);
        }
    }
}

TEST(QeCarStep, ToggledCarIsRebuiltAndSimplifiedCarTakesNoSubdivision)
{
    carrig::CarRig rig(qetest::projectMaterials(), carrig::Ground::Flat, 0);
    QeCar* car = addBoxCar(rig, 0.0f, 1.0f);
    ASSERT_NE(car, nullptr);
    // Chassis, three hulls, the all-wheel box, four wheel boxes and the body's one hull cell.
    EXPECT_EQ(car->physicsObjectCount(), 10u);
    EXPECT_TRUE(car->hasSubdivisionMemory());
    car->setEnabled(false);
    // The presence checks come after a step, not straight after setEnabled.
    rig.step(kFrame);
    EXPECT_FALSE(car->isPresent());
    EXPECT_EQ(car->physicsObjectCount(), 1u) << "only the chassis body stays";
    car->setEnabled(true);
    rig.step(kFrame);
    EXPECT_TRUE(car->isPresent());
    EXPECT_EQ(car->physicsObjectCount(), 10u);
    EXPECT_NE(car->mainHull(), nullptr);

    QeCar* simple = addBoxCar(rig, 6.0f, 1.0f, 1);
    ASSERT_NE(simple, nullptr);
    EXPECT_FALSE(simple->hasSubdivisionMemory());
    EXPECT_EQ(simple->physicsObjectCount(), 8u) << "no third hull";
}

// The rig is never stepped here, so the tyre load changes only through the direct calls below.
TEST(QeCarStep, SlowHullContactUnloadsTheTyresUntilTheyRelax)
{
    carrig::CarRig rig(qetest::projectMaterials(), carrig::Ground::Flat, 0);
    ASSERT_TRUE(rig.isValid());
    QeCar* car = addBoxCar(rig, 0.0f, 0.6f);
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->mainHull(), nullptr);
    QePhysicsContactReport report{};
    // The contact counts as this car's because the geometry is its main hull; the same report with
    // a null geometry is ignored further down.
    report.geomB = car->mainHull();
    report.point = QeVector4{0.0f, 0.6f, 2.0f, 1.0f};
    report.impulse = FLT_MAX;
    car->onHullContact(report);
    EXPECT_FLOAT_EQ(car->tyreLoad(), 1.0f) << "an impulse never computed is ignored";
    // 2000 N s on 1200 kg: 0.125 + 0.875 x (1 - 2000 x 0.2 / 1200).
    report.impulse = 2000.0f;
    car->onHullContact(report);
    // Worked through: 2000 x 0.2 / 1200 = 0.333, then 0.125 + 0.875 x 0.667 = 0.708.
    const float unloaded = 0.125f + 0.875f * (1.0f - 2000.0f * 0.2f / 1200.0f);
    EXPECT_NEAR(car->tyreLoad(), unloaded, 1e-5f);
    report.geomB = nullptr;
    report.impulse = 1e6f;
    car->onHullContact(report);
    EXPECT_NEAR(car->tyreLoad(), unloaded, 1e-5f) << "a contact of another object";
    // Recovery runs at 0.25 per second, so 0.4 s adds 0.1 and takes 0.708 to 0.808. The 10 s that
    // follow would add 2.5 and must stop at 1.
    car->relaxTyreLoad(0.4f);
    EXPECT_NEAR(car->tyreLoad(), unloaded + 0.1f, 1e-5f);
    car->relaxTyreLoad(10.0f);
    EXPECT_FLOAT_EQ(car->tyreLoad(), 1.0f) << "never past 1";
}

TEST(QeCarStep, EventQueueHoldsOneStepsEvents)
{
    carrig::CarRig rig(qetest::projectMaterials(), carrig::Ground::Flat, 0);
    ASSERT_TRUE(rig.isValid());
    QeCar* car = addBoxCar(rig, 0.0f, 0.6f);
    ASSERT_NE(car, nullptr);
    // A second to settle, so that landing cannot raise events in the step under test.
    for (int frame = 0; frame < 60; ++frame)
        rig.step(kFrame);
    // Stale events put in by hand. The next step has to drop them, or a reader would see them
    // again as new.
    for (int i = 0; i < 4; ++i)
        car->events().push(QE_CAR_EVENT_GEAR_CHANGED);
    rig.step(kFrame);
    EXPECT_EQ(car->events().count, 0u) << "a car at rest reports nothing new";
}

TEST(QeCarStep, DebugGraphsFollowTheFeatureFlags)
{
    carrig::CarRig rig(qetest::projectMaterials(), carrig::Ground::Flat, 0);
    ASSERT_TRUE(rig.isValid());
    QeCar* car = addBoxCar(rig, 0.0f, 0.6f);
    ASSERT_NE(car, nullptr);
    for (int frame = 0; frame < 30; ++frame)
        rig.step(kFrame);
    ASSERT_NE(car->wheel(0).surface, nullptr);
    car->debugDraw(kFrame);
    EXPECT_FLOAT_EQ(car->debugGraph(0)[QE_CAR_DEBUG_SAMPLES - 1], 0.0f) << "no feature flags: nothing recorded";

    QeCarHandling h = car->handling();
    // Bit 4 switches on the graph in row 0, which records half the grip under wheel 0. The flags
    // are edited in a copy and take effect through applyHandling.
    h.ints[uint32_t(QeCarHandlingItem::feature_flags)] = 1 << 4;
    car->applyHandling(h);
    car->debugDraw(kFrame);
    // Copied now because the surface pointer is cleared below, while the older sample is still
    // compared with this grip afterwards.
    const float grip = car->wheel(0).surface->grip;
    EXPECT_FLOAT_EQ(car->debugGraph(0)[QE_CAR_DEBUG_SAMPLES - 1], 0.5f * grip);
    car->wheel(0).surface = nullptr; // in the air
    car->debugDraw(kFrame);
    EXPECT_FLOAT_EQ(car->debugGraph(0)[QE_CAR_DEBUG_SAMPLES - 1], 0.0f);
    EXPECT_FLOAT_EQ(car->debugGraph(0)[QE_CAR_DEBUG_SAMPLES - 2], 0.5f * grip) << "the row moved one sample on";
    EXPECT_FLOAT_EQ(car->debugGraph(4)[QE_CAR_DEBUG_SAMPLES - 1], 0.0f) << "the engine graph is off";
}

TEST(QeCarStep, WithTheAxesEachWheelsGroundProbeIsDrawnFromTopToBottom)
{
    qetest::QeTestPool pool;
    QeDebugDraw& dd = QeDebugDraw::instance();
    ASSERT_EQ(dd.initialise(&pool, nullptr, 0x10000), QE_OK);
    QeDebugDrawContext* context = dd.createThreadContext(0x10000, QeFixedString32("update_task"));
    ASSERT_NE(context, nullptr);
    dd.setEnabled(true);
    {
        // The inner block destroys the rig and its car before the draw context and the debug draw
        // are shut down.
        carrig::CarRig rig(qetest::projectMaterials(), carrig::Ground::Flat, 0);
        ASSERT_TRUE(rig.isValid());
        QeCar* car = addBoxCar(rig, 0.0f, 0.6f);
        ASSERT_NE(car, nullptr);
        for (int frame = 0; frame < 30; ++frame)
            rig.step(kFrame);
        QeCarHandling h = car->handling();
        h.ints[uint32_t(QeCarHandlingItem::feature_flags)] = 1 << 0;
        car->applyHandling(h);
        // The drawing has to fall between markFrameStart and endFrame, and the batches are counted
        // only after playInto.
        context->markFrameStart();
        car->debugDraw(kFrame);
        context->endFrame();
        dd.playInto(nullptr);
        uint32_t probes = 0, probeBatches = 0;
        for (uint32_t b = 0; b < dd.batchCount(); ++b)
            if (dd.batchAt(b)->state.colour == 0xc800ff00u) {
                ++probeBatches;
                probes += dd.batchAt(b)->count;
            }
        EXPECT_EQ(probeBatches, QE_CAR_WHEELS) << "one line per wheel";
        EXPECT_EQ(probes, 2u * QE_CAR_WHEELS);
        for (uint32_t w = 0; w < QE_CAR_WHEELS; ++w) {
            const QeCarWheel& wheel = car->wheel(w);
            // A quarter metre past the travel at both ends.
            EXPECT_NEAR(wheel.probeTop.y - wheel.probeBottom.y, wheel.travel + 0.5f, 1e-4f) << w;
        }
    }
    dd.destroyThreadContext(context);
    dd.shutdown();
}
