// The car component over the vehicle module: assets, activation, the control gate, the
// replicated state, the "vehicle" script library, and the module's group pairs.
#include "engine/systems/vehicle/QeCarPhysicsComponent.h"

#include "QeCarTestRig.h"
#include "QeMecToolRun.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/streams/QeBitStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/streams/QeStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "engine/systems/event_system/QeEventNode.h"
#include "engine/systems/vehicle/QeCarManager.h"
#include "engine/systems/vehicle/QeCarPrediction.h"
#include "engine/systems/vehicle/QeMechEditorLink.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"
#include "engine/systems/debug/dnet/DnetQueue.h"
#include "engine/systems/vehicle/QePhysicsVehicleAssets.h"
#include "engine/systems/vehicle/QePhysicsVehicleModule.h"
#include "engine/systems/vehicle/QeVehicleScriptLib.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/builder/QeGameObjectTemplatesAsset.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/components/QeNetComponent.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeHierarchicalModelComponent.h"
#include "engine/systems/script/QeScriptClassBinder.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

using namespace qevo;

namespace {

// The byte is static, so the pointer in the block stays valid after the call returns. Callers
// share that one byte, and the block has a non-null address and size 1. The fixture uses it just
// to construct the damage asset, whose real content arrives later through readDescription.
QeDataBlock emptyBlock()
{
    static uint8_t byte = 0;
    QeDataBlock block;
    block.data = &byte;
    block.size = 1;
    return block;
}

// A module over the rig's world, the box car's two assets and one component bound to them.
struct CarFixture {
    // Declaration order matters here: members are destroyed in reverse, so the component goes
    // first, then the assets and the module it points to, and the rig with its world and pool goes
    // last.
    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    QePhysicsVehicleModule module;
    QePhysicsVehicleMechanicsAsset mechanics;
    QePhysicsVehicleDamageAsset damage{emptyBlock()};
    // The component takes the module's address when it is constructed, so the module has to be
    // declared above it.
    QeCarPhysicsComponent component{&module};

    CarFixture()
    {
        // The constructor reports with EXPECT because gtest's ASSERT macros return from the
        // enclosing function, which a constructor does not allow. A failed read therefore marks
        // the test as failed but still lets its body run.
        const carrig::CarFiles files = qetest::boxCarFiles();
        module.attachWorld(rig.world(), rig.pool());
        EXPECT_EQ(mechanics.readHandling(files.handling.data(), uint32_t(files.handling.size())), QE_OK);
        EXPECT_EQ(damage.readDescription(files.description.data(), uint32_t(files.description.size()), *rig.pool()), QE_OK);
        component.bindAssets(&mechanics, &damage);
        QeMatrix4 m;
        qeMatrixIdentity(&m);
        // Row 3 holds the translation, so the car starts half a metre-unit up at y = 0.5. Several
        // tests compare against that 0.5 after activation and after a reset, so changing it here
        // means changing them too.
        m.row[3] = QeVector4{0.0f, 0.5f, 0.0f, 1.0f};
        component.setInitialMatrix(m);
    }
    // This runs for each test that uses the fixture, including those that already deactivated the
    // component themselves, so a second onDeactivate has to be harmless. It takes the car off the
    // QeCarManager list, which is shared between tests; a car left there would shift the index
    // that get(0) relies on.
    ~CarFixture() { component.onDeactivate(); }
};

} // namespace

TEST(QeCarPhysicsComponent, TypeRecords)
{
    // One row per type: its record, the short name it must carry and the short name of its direct
    // parent. The parent is asserted non-null before its name is read, because a null parent would
    // crash the whole run.
    struct Case { const QeObjectTypeInfo* record; const char* shortName; const char* parent; };
    const Case cases[] = {{&QeCarPhysicsComponent::typeInfo, "CarPhysics", "GameComp"},
                          {&QePhysicsVehicleModule::typeInfo, "VehicleModule", "Module"},
                          {&QePhysicsVehicleMechanicsAsset::typeInfo, "PhysVehicleMech", "DSTAsset"},
                          {&QePhysicsVehicleDamageAsset::typeInfo, "PhysVehicleDmg", "DSTDataBufAsset"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(c.record->getShortName(), c.shortName);
        ASSERT_NE(c.record->getParent(), nullptr);
        EXPECT_STREQ(c.record->getParent()->getShortName(), c.parent);
    }
    EXPECT_EQ(QE_ASSET_TYPE_CTF, 0x7E465443u);
    uint32_t nd2;
    // Copying the four characters reads the tag in the machine's own byte order. On a
    // little-endian machine 'N' (0x4E) lands in the lowest byte and '~' (0x7E) in the highest,
    // which gives 0x7E32444E.
    std::memcpy(&nd2, "ND2~", 4);
    EXPECT_EQ(QE_ASSET_TYPE_ND2, nd2);
}

TEST(QeCarPhysicsComponent, TemplateWithoutAssetsFailsWith87)
{
    QePhysicsVehicleModule module;
    QeCarPhysicsComponent component(&module);
    QeGameObjectBuildContext context;
    QeGameObjectAssetResolver resolver(nullptr);
    QeErrnoScope scope;
    // The context carries no attributes and the resolver has no asset system, so initialise has
    // nothing to bind. Activation is then tried anyway: it must refuse by itself with QE_EINVAL,
    // not count on the caller having noticed the first error.
    EXPECT_EQ(component.initialise(context, resolver), QE_ENOATTR);
    EXPECT_EQ(component.getCar(), nullptr);
    EXPECT_EQ(component.onActivate(), QE_EINVAL) << "no assets bound: no car";
    EXPECT_EQ(component.getCar(), nullptr);
}

TEST(QeCarPhysicsComponent, ActivatedCarIsListedAtRestInModeFour)
{
    CarFixture f;
    ASSERT_EQ(f.component.onActivate(), QE_OK);
    QeCar* car = f.component.getCar();
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(QeCarManager::get(0), car);
    // The car reports back to the component through this listener. The step count, the object's
    // matrix and the wheel joints checked in other tests all depend on the link being set up
    // during activation.
    EXPECT_EQ(car->getListener(), &f.component);
    EXPECT_EQ(car->transmission().getMode(), QE_CAR_MODE_FULL_AUTO_REVERSE);
    EXPECT_FLOAT_EQ(car->body().matrix.row[3].y, 0.5f);
    for (int i = 0; i < 30; ++i)
        f.rig.step(1.0f / 60.0f);
    // The count goes up once per world step and not once per sub-step, so 30 steps of 1/60 s give
    // 30.
    EXPECT_EQ(f.component.steppedCount(), 30u);
    EXPECT_EQ(f.component.onDeactivate(), QE_OK);
    // The car must leave the manager during onDeactivate itself. The fixture's destructor calls it
    // again later, which is too late for this check.
    EXPECT_EQ(QeCarManager::count(), 0u);
}

TEST(QeCarPhysicsComponent, CarDrivenByAnotherMachineIgnoresResetAndControls)
{
    CarFixture f;
    ASSERT_EQ(f.component.onActivate(), QE_OK);
    QeCar* car = f.component.getCar();
    // A third of a second of simulation lets the car leave its initial matrix. Without it, a reset
    // that wrongly went through would put the car back where it already was and the comparison
    // below could not tell.
    for (int i = 0; i < 20; ++i)
        f.rig.step(1.0f / 60.0f);
    qetest::QeTestPool pool;
    QeNetComponent net(true, &pool);
    QeNetSyncState state(pool);
    // The sync state is a local that the test lends to the net component, so the authority can be
    // flipped directly: 0 means another machine drives the car, 1 means this one does.
    net.syncState = &state;
    f.component.setNetComponent(&net);
    state.authority = 0;
    const QeCarBody before = car->body();
    f.component.resetCar();
    // The matrices are compared byte by byte, so even a reset that moved the car by a rounding
    // error would show.
    EXPECT_EQ(std::memcmp(&before.matrix, &car->body().matrix, sizeof before.matrix), 0);
    EXPECT_FALSE(f.component.isControlGateOpen());
    // Just the authority changes between the two resetCar calls, so the different outcome can come
    // from nothing else.
    state.authority = 1;
    f.component.resetCar();
    EXPECT_FLOAT_EQ(car->body().matrix.row[3].y, 0.5f) << "back at its initial matrix";
    // The state is declared after the net component and is therefore destroyed before it. Clearing
    // the pointer keeps the net component's destructor from reaching a dead local.
    net.syncState = nullptr;
}

TEST(QeCarPhysicsComponent, WorldObjectMatrixPlacesTheCarAndIsWhereResetReturns)
{
    CarFixture f;
    ASSERT_EQ(f.component.onActivate(), QE_OK);
    QeCar* car = f.component.getCar();
    // The car is reached the way a world object would reach it, through the listener interface.
    // The result must be cast to the same interface whose type record was passed in, or the
    // pointer would be read as the wrong type.
    QeITransformListener* listener =
        static_cast<QeITransformListener*>(f.component.queryInterface(&QeITransformListener::typeInfo));
    ASSERT_NE(listener, nullptr);
    QeMatrix4 placed;
    qeMatrixIdentity(&placed);
    placed.row[3] = QeVector4{3.0f, 0.6f, -2.0f, 1.0f};
    // The listener takes the matrix as a pointer to its first float, so the address of row 0's x
    // stands for all sixteen values.
    listener->onTransformChanged(&placed.row[0].x);
    EXPECT_FLOAT_EQ(car->body().matrix.row[3].x, 3.0f);
    EXPECT_FLOAT_EQ(car->body().matrix.row[3].z, -2.0f);
    // Half a second of stepping gives the car a velocity and moves it, so the checks below show
    // that reset restores the placed matrix (3, 0.6, -2), not the fixture's (0, 0.5, 0), and that
    // it clears the speed.
    for (int i = 0; i < 30; ++i)
        f.rig.step(1.0f / 60.0f);
    f.component.resetCar();
    EXPECT_FLOAT_EQ(car->body().matrix.row[3].x, 3.0f) << "reset returns to the world object's matrix";
    EXPECT_FLOAT_EQ(car->body().matrix.row[3].y, 0.6f);
    EXPECT_FLOAT_EQ(car->body().linearVelocity.y, 0.0f);
}

TEST(QeCarPhysicsComponent, ObjectEventResetReturnsTheCarToItsInitialMatrixAtRest)
{
    CarFixture f;
    qetest::QeTestPool pool;
    QeEventComponent events(pool, nullptr);
    QeGameComponentHierarchy parent;
    // The component finds the event component through their common parent, so the hierarchy has to
    // be wired before onActivate. The handler looked up right after activation exists because of
    // that.
    QeGameComponent* children[2] = {&events, &f.component};
    parent.children = children;
    parent.count = 2;
    events.parent = f.component.parent = &parent;
    ASSERT_EQ(f.component.onActivate(), QE_OK);
    QeCar* car = f.component.getCar();
    // Activation registers a handler under the hashed name "reset". The test calls it directly
    // with its own context, so no event has to travel through the event system.
    QeObjectEventHandler* handler = events.findEventHandler(qeEventNameId("reset"));
    ASSERT_NE(handler, nullptr);
    QeWorldObjectNode node;

    // Full throttle for one second moves the car away from where it started; the assertion after
    // the loop stops the test if it did not, since the reset checks would then prove nothing.
    car->setControl(QE_CAR_CONTROL_THROTTLE, 1.0f);
    for (int i = 0; i < 60; ++i)
        f.rig.step(1.0f / 60.0f);
    ASSERT_GT(std::fabs(car->body().matrix.row[3].y - 0.5f), 1e-3f) << "the car has moved off its initial matrix";
    // The mode is changed on purpose so that finding QE_CAR_MODE_FULL_AUTO_REVERSE afterwards
    // shows that the reset also restores the gearbox mode.
    car->transmission().setMode(QE_CAR_MODE_MANUAL);
    handler->callback(handler->context, qeEventNameId("reset"), node);
    EXPECT_FLOAT_EQ(car->body().matrix.row[3].x, 0.0f);
    EXPECT_FLOAT_EQ(car->body().matrix.row[3].y, 0.5f);
    EXPECT_FLOAT_EQ(car->body().matrix.row[3].z, 0.0f);
    QeVector4 linear, angular;
    car->chassis()->getLinearVelocity(&linear);
    car->chassis()->getAngularVelocity(&angular);
    // Exact comparison with zero is meant: a reset writes zero velocities to the chassis, it does
    // not brake the car down to something small.
    EXPECT_EQ(linear.x, 0.0f);
    EXPECT_EQ(linear.y, 0.0f);
    EXPECT_EQ(linear.z, 0.0f);
    EXPECT_EQ(angular.x, 0.0f);
    EXPECT_EQ(angular.y, 0.0f);
    EXPECT_EQ(angular.z, 0.0f);
    EXPECT_EQ(car->transmission().getMode(), QE_CAR_MODE_FULL_AUTO_REVERSE);
    // The reset keeps the same car and its link to the component; losing the listener here would
    // silently stop the object from following the car.
    EXPECT_EQ(car->getListener(), &f.component);

    // Driven by another machine: the event changes nothing.
    for (int i = 0; i < 20; ++i)
        f.rig.step(1.0f / 60.0f);
    QeNetComponent net(true, &pool);
    QeNetSyncState state(pool);
    state.authority = 0;
    net.syncState = &state;
    f.component.setNetComponent(&net);
    // QeCarBody is copied by value, so the snapshot does not change when the car does.
    const QeCarBody before = car->body();
    handler->callback(handler->context, qeEventNameId("reset"), node);
    EXPECT_EQ(std::memcmp(&before.matrix, &car->body().matrix, sizeof before.matrix), 0);
    // Both links are cut before the locals go out of scope: the net component lets go of the sync
    // state, and the car component lets go of the net component. The rest of the test then runs as
    // on a machine that drives its own car.
    net.syncState = nullptr;
    f.component.setNetComponent(nullptr);

    // Deactivated and activated again: the one handler still resets the new car.
    ASSERT_EQ(f.component.onDeactivate(), QE_OK);
    // The event arrives while no car exists. The handler stays registered across deactivation, so
    // it has to cope with that without doing anything.
    handler->callback(handler->context, qeEventNameId("reset"), node);
    ASSERT_EQ(f.component.onActivate(), QE_OK);
    // Getting the same pointer back shows that the second activation reuses the registered
    // handler. A second registration would run the reset twice per event.
    EXPECT_EQ(events.findEventHandler(qeEventNameId("reset")), handler);
    f.component.onDeactivate();
    // The children array is a local of this test, so the parent must not walk it during
    // destruction. Deactivation comes first because the component may still use its parent there.
    parent.children = nullptr;
    parent.count = 0;
    events.parent = f.component.parent = nullptr;
}

TEST(QeCarPhysicsComponent, TheObjectFollowsTheChassisAndTheWheelJointsFollowTheWheels)
{
    CarFixture f;
    qetest::QeTestPool pool;
    // A world object holding a model (a body and the sixteen wheel joints, the hub calipers of
    // the back wheels left out) and the car.
    QeWorldObjectComponent object(nullptr);
    QeHierarchicalModelComponent model;
    // The position in this list is the piece index that the joint lookup returns: body 0, wheels 1
    // to 4, tyres 5 to 8, discs 9 to 12 and the two front hub calipers 13 and 14. Reordering the
    // names changes the expected numbers below.
    const char* const names[] = {"body", "x0_wheel_bl", "x0_wheel_br", "x0_wheel_fl", "x0_wheel_fr",
                                 "x0_tyre_bl", "x0_tyre_br", "x0_tyre_fl", "x0_tyre_fr", "x0_disc_bl",
                                 "x0_disc_br", "x0_disc_fl", "x0_disc_fr", "x0_hub_caliper_fl", "x0_hub_caliper_fr"};
    ASSERT_EQ(model.setPieceCount(pool, 15), QE_OK);
    for (uint32_t i = 0; i < 15; ++i)
        model.setPieceName(i, names[i]);
    QeGameComponent* children[2] = {&model, &f.component};
    object.children = children;
    object.count = 2;
    model.parent = f.component.parent = &object;
    // The model and its piece names are in place before activation, so the joints can be matched
    // by name by the time they are queried.
    f.component.setModel(&model);
    ASSERT_EQ(f.component.onActivate(), QE_OK);
    EXPECT_EQ(f.component.wheelJoint(QE_CAR_JOINT_WHEEL, QE_CAR_WHEEL_REAR_LEFT), 1);
    // Discs start at index 9 in the order bl, br, fl, fr, so the front right one is 9 + 3 = 12. A
    // joint whose name no piece carries, such as the rear hub caliper, gives -1, and the component
    // has to skip it when it writes the wheels.
    EXPECT_EQ(f.component.wheelJoint(QE_CAR_JOINT_DISC, QE_CAR_WHEEL_FRONT_RIGHT), 12);
    EXPECT_EQ(f.component.wheelJoint(QE_CAR_JOINT_HUB_CALIPER, QE_CAR_WHEEL_REAR_LEFT), -1);
    EXPECT_EQ(f.component.wheelJoint(QE_CAR_JOINT_HUB_CALIPER, QE_CAR_WHEEL_FRONT_LEFT), 13);

    QeCar* car = f.component.getCar();
    car->setControl(QE_CAR_CONTROL_THROTTLE, 0.6f);
    car->setControl(QE_CAR_CONTROL_STEERING, 0.5f);
    // One and a half seconds with throttle and steering gives the wheels both a steering angle and
    // a roll angle, which the matrix checks below need.
    for (int i = 0; i < 90; ++i)
        f.rig.step(1.0f / 60.0f);

    QeMatrix4 chassis;
    car->chassis()->getWorldMatrix(&chassis);
    EXPECT_GT(std::fabs(chassis.row[3].z) + std::fabs(chassis.row[3].x), 0.5f) << "the car has driven off";
    // Byte equality means the object receives the chassis matrix as it is, with no conversion or
    // recomputation on the way.
    EXPECT_EQ(std::memcmp(object.worldMatrix, &chassis, sizeof chassis), 0) << "the object sits on the chassis";
    // Moving the object also notifies transform listeners, and the car component is one. If that
    // notification came back as a request to place the car, it would be set anew after each step
    // and would lose contact with the ground.
    EXPECT_EQ(car->wheel(QE_CAR_WHEEL_REAR_LEFT).onGround, 1) << "the car was not moved again by its own listener";

    // The loop variable is used as the car's wheel index and also as the wheel argument of
    // wheelJoint, so both follow the same wheel order.
    for (uint32_t w = 0; w < QE_CAR_WHEELS; ++w) {
        const QeCarWheel& wheel = car->wheel(w);
        QeMatrix4 tyre, hub;
        ASSERT_TRUE(model.getPieceTransform(f.component.wheelJoint(QE_CAR_JOINT_TYRE, w), &tyre));
        // At the hub: the full-extension mount lifted by the suspension.
        EXPECT_NEAR(tyre.row[3].x, wheel.mount.x, 1e-5f) << w;
        // The mount is the hub's position at full extension, and compression - minHeight is how
        // far the suspension has lifted it. When the two are equal the tyre sits exactly at the
        // mount; 0.05 more compression raises it by 0.05.
        EXPECT_NEAR(tyre.row[3].y, wheel.mount.y + wheel.compression - wheel.minHeight, 1e-5f) << w;
        EXPECT_NEAR(tyre.row[3].z, wheel.mount.z, 1e-5f) << w;
        // The axle (x) turns only with the steering; the rolling wheel's up axis turns with its angle.
        EXPECT_NEAR(tyre.row[0].x, wheel.steerCos, 1e-5f) << w;
        // Row 0 is the axle. Steering turns it about the up axis to (cos, 0, -sin), and rolling is
        // a turn about the axle itself, so the roll angle must not appear in this row.
        EXPECT_NEAR(tyre.row[0].z, -wheel.steerSin, 1e-5f) << w;
        // Steering about y leaves the y part of the up axis alone, so this value depends on the
        // roll alone: 1 at angle 0, 0 after a quarter turn, -1 upside down.
        EXPECT_NEAR(tyre.row[1].y, std::cos(wheel.angle), 1e-5f) << w;
        // Front wheels come last in the wheel order, so this comparison selects both of them; the
        // model has hub calipers for those two alone.
        if (w >= QE_CAR_WHEEL_FRONT_LEFT) {
            ASSERT_TRUE(model.getPieceTransform(f.component.wheelJoint(QE_CAR_JOINT_HUB_CALIPER, w), &hub));
            EXPECT_EQ(hub.row[1].y, 1.0f) << "the caliper steers but does not roll";
            EXPECT_NEAR(hub.row[2].x, wheel.steerSin, 1e-6f);
            EXPECT_NEAR(hub.row[3].y, tyre.row[3].y, 1e-6f);
        }
    }
    // These three checks give the loop above its weight. With no steering and no roll, identity
    // matrices would have passed most of it. The rear wheels must show an exact zero, as they do
    // not steer.
    EXPECT_GT(std::fabs(car->wheel(QE_CAR_WHEEL_FRONT_LEFT).steerSin), 0.01f) << "the front wheels steer";
    EXPECT_EQ(car->wheel(QE_CAR_WHEEL_REAR_LEFT).steerSin, 0.0f);
    EXPECT_GT(std::fabs(car->wheel(QE_CAR_WHEEL_REAR_LEFT).angle), 0.5f) << "the wheels have rolled";
    QeMatrix4 body;
    // Piece 0 is "body", which is not a wheel joint. The car has been driving, so a component that
    // wrote chassis data into it would leave a height other than 0.
    ASSERT_TRUE(model.getPieceTransform(0, &body));
    EXPECT_EQ(body.row[3].y, 0.0f) << "pieces that are no joint keep their matrices";

    // The component is deactivated while its parent and model are still linked. After that the
    // links to the local array are cleared, so no destructor follows them.
    f.component.onDeactivate();
    object.children = nullptr;
    object.count = 0;
    model.parent = f.component.parent = nullptr;
}

TEST(QeCarPhysicsComponent, ABentMountTiltsItsWheelsAxleInTheModel)
{
    CarFixture f;
    qetest::QeTestPool pool;
    QeWorldObjectComponent object(nullptr);
    QeHierarchicalModelComponent model;
    // Just three pieces are given, so the indices are 0, 1 and 2. The car's other joints have no
    // piece in this model, and the step must still update these three.
    const char* const names[] = {"x0_tyre_fl", "x0_tyre_fr", "x0_hub_caliper_fl"};
    ASSERT_EQ(model.setPieceCount(pool, 3), QE_OK);
    for (uint32_t i = 0; i < 3; ++i)
        model.setPieceName(i, names[i]);
    QeGameComponent* children[2] = {&model, &f.component};
    object.children = children;
    object.count = 2;
    model.parent = f.component.parent = &object;
    f.component.setModel(&model);
    ASSERT_EQ(f.component.onActivate(), QE_OK);
    QeCar* car = f.component.getCar();
    // Both front hubs pushed up by 0.1 rad: each axle's outer end rises, so the left tyre's x
    // (outwards) tilts up and the right one's (inwards) down; the caliper tilts with its hub.
    car->wheel(QE_CAR_WHEEL_FRONT_LEFT).mountCamber = 0.1f;
    car->wheel(QE_CAR_WHEEL_FRONT_RIGHT).mountCamber = 0.1f;
    // One step is enough, because the pieces are written from the wheels' state at each step. The
    // camber is set after activation, so it is read live and not taken over once at the start.
    f.rig.step(1.0f / 60.0f);
    QeMatrix4 left, right, caliper;
    ASSERT_TRUE(model.getPieceTransform(0, &left));
    ASSERT_TRUE(model.getPieceTransform(1, &right));
    ASSERT_TRUE(model.getPieceTransform(2, &caliper));
    // An angle of 0.1 rad gives sin(0.1), about 0.0998. The left and right tyres get opposite
    // signs for the same camber because their x axes point away from the car on one side and
    // towards it on the other.
    EXPECT_NEAR(left.row[0].y, std::sin(0.1f), 1e-5f);
    EXPECT_NEAR(right.row[0].y, -std::sin(0.1f), 1e-5f);
    EXPECT_NEAR(caliper.row[0].y, std::sin(0.1f), 1e-5f);
    // Tilting the axle alone would skew or stretch the matrix, and the wheel would be drawn
    // distorted. The axle must stay a unit vector, at right angles to row 2.
    EXPECT_NEAR(qeVec3Length(left.row[0]), 1.0f, 1e-5f);
    EXPECT_NEAR(qeVec3Dot(left.row[0], left.row[2]), 0.0f, 1e-5f) << "the frame stays orthonormal";

    f.component.onDeactivate();
    object.children = nullptr;
    object.count = 0;
    model.parent = f.component.parent = nullptr;
}

namespace {

// A handling-data request carrying a CTF stream (zero-padded to whole words).
std::vector<uint8_t> handlingRequest(std::vector<uint8_t> ctf)
{
    // Integer division rounds the size up to a multiple of four: 6 bytes become (6 + 3) / 4 * 4 =
    // 8, while 8 bytes stay 8. The padding bytes are zero.
    ctf.resize((ctf.size() + 3) / 4 * 4, 0);
    std::vector<uint8_t> bytes(4);
    // The prefix counts 32-bit words, not bytes, with the lowest byte first. A padded stream of 8
    // bytes is announced as 02 00 00 00 and the request is 12 bytes long.
    const uint32_t words = uint32_t(ctf.size() / 4);
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(words >> (8 * i));
    bytes.insert(bytes.end(), ctf.begin(), ctf.end());
    return bytes;
}

// A command request is two 32-bit words, first the code and then its value, lowest byte first. The
// casts to unsigned keep the shifts well defined for negative arguments. A value of 50 becomes 32
// 00 00 00 in hexadecimal.
std::vector<uint8_t> wordsRequest(int32_t code, int32_t value)
{
    std::vector<uint8_t> bytes(8);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = uint8_t(uint32_t(code) >> (8 * i));
        bytes[4 + i] = uint8_t(uint32_t(value) >> (8 * i));
    }
    return bytes;
}

} // namespace

TEST(QeCarPhysicsComponent, AWorldObjectSpawnedFromTheBoxCarTemplateBecomesACarItFollows)
{
    // The fixture lends its module, world and two assets here. Its own component is never
    // activated, so the car found at manager index 0 can just be the one built from the template.
    CarFixture f;
    qetest::QeTestPool pool;
    // The box car's two assets under the ids the project's template names.
    const uint64_t mechanicsId = 0x6f0b7c2a51d3e801ull, damageId = 0x6f0b7c2a51d3e802ull;
    QeDSTAssetSystem assets(pool);
    ASSERT_EQ(assets.initialise(8), QE_OK);
    // The asset system is given the addresses of fixture members, which it does not own. That is
    // why the test takes both entries out again at the end, before the system is destroyed.
    ASSERT_EQ(assets.addAsset(mechanicsId, QE_ASSET_TYPE_CTF, &f.mechanics, nullptr), QE_OK);
    ASSERT_EQ(assets.addAsset(damageId, QE_ASSET_TYPE_ND2, &f.damage, nullptr), QE_OK);
    QeGameObjectDefinitions definitions(pool, &assets);
    ASSERT_EQ(definitions.factories.registerWorldObjectFactory(pool, nullptr), QE_OK);
    // Without this factory the template's car component has nothing to build it. The factory also
    // carries the module that the new component is bound to.
    ASSERT_EQ(qeCarAddComponentFactory(f.module, definitions), QE_OK);

    QeGameObjectTemplatesAsset templates(definitions, pool);
    {
        // The stream reads straight from the string's buffer, so the string has to outlive the
        // stream and the reader. The block keeps the three together and ends them before the
        // object is built.
        const std::string text = qetest::readText("data/world/car_templates.xml");
        QeMemoryReadStream stream(text.data(), uint32_t(text.size()));
        QeXmlReader reader(&stream, &pool, 2048);
        ASSERT_EQ(reader.open(), QE_OK);
        ASSERT_EQ(templates.readTemplates(reader), QE_OK);
        reader.close();
    }
    QeGameObjectInstance instance(pool);
    instance.setTemplateName("BoxCar");
    QeGameComponent* root = nullptr;
    ASSERT_EQ(definitions.buildObject(instance, &root), QE_OK);
    // The type record is checked before the static_cast, since the cast itself verifies nothing.
    // The same is done for the child component below.
    ASSERT_TRUE(root->getTypeInfo()->isA(&QeWorldObjectComponent::typeInfo));
    QeWorldObjectComponent* object = static_cast<QeWorldObjectComponent*>(root);
    ASSERT_EQ(object->count, 1u);
    ASSERT_TRUE(object->children[0]->getTypeInfo()->isA(&QeCarPhysicsComponent::typeInfo));
    QeCarPhysicsComponent* component = static_cast<QeCarPhysicsComponent*>(object->children[0]);

    // Activating the root is enough: the call reaches the child component, which creates the car.
    // Deactivating the root later removes it the same way.
    ASSERT_EQ(root->onActivate(), QE_OK);
    QeCar* car = component->getCar();
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(QeCarManager::get(0), car);
    EXPECT_FLOAT_EQ(car->body().matrix.row[3].y, 0.5f) << "the car starts at the object's matrix";
    car->setControl(QE_CAR_CONTROL_THROTTLE, 0.6f);
    for (int i = 0; i < 60; ++i)
        f.rig.step(1.0f / 60.0f);
    EXPECT_EQ(component->steppedCount(), 60u);
    QeMatrix4 chassis;
    car->chassis()->getWorldMatrix(&chassis);
    EXPECT_GT(std::fabs(chassis.row[3].z) + std::fabs(chassis.row[3].x), 0.2f) << "the car has driven off";
    EXPECT_EQ(std::memcmp(object->worldMatrix, &chassis, sizeof chassis), 0) << "the object sits on the chassis";

    EXPECT_EQ(root->onDeactivate(), QE_OK);
    EXPECT_EQ(QeCarManager::count(), 0u);
    // The component tree is handed back to the factories that made it while they and the pool
    // still exist, and after the car is gone.
    definitions.factories.releaseComponent(*root);
    QeAssetEntry entry;
    EXPECT_TRUE(assets.takeAsset(mechanicsId, &entry));
    EXPECT_TRUE(assets.takeAsset(damageId, &entry));
}

TEST(QePhysicsVehicleModule, TheEditorSetsDamageAndRebuildsTheCarOnlyForChangedHandling)
{
    CarFixture f;
    ASSERT_EQ(f.component.onActivate(), QE_OK);
    qetest::QeTestPool linkPool;
    QeMechEditorLink link(linkPool);
    // A request takes two steps: handleRequest stores it in the link, and serviceMechEditor
    // applies it to the editor car. An ASSERT that fails in here leaves the lambda but not the
    // test.
    auto send = [&](const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(link.handleRequest(bytes.data(), uint32_t(bytes.size()), 0.0), QE_OK);
        f.module.serviceMechEditor(link);
    };
    // Without an editor car nothing is taken.
    send(wordsRequest(QE_MEC_SET_LEVEL, 50));
    EXPECT_EQ(f.component.getCar()->damageModel().levels[0], 0.0f);
    f.module.setMechEditorCar(&f.component);
    // Nothing is sent again. The level request from before stayed pending in the link while no
    // editor car was set, and this call now applies it: 50 is a percentage and becomes 0.5.
    f.module.serviceMechEditor(link);
    EXPECT_FLOAT_EQ(f.component.getCar()->damageModel().levels[0], 0.5f) << "set level 50 on kind 0";
    send(wordsRequest(QE_MEC_PREVIOUS_KIND, 0));
    // The selection wraps around. Going back from kind 0 leads to 17, and going forward from 17
    // leads to 0 again, so the kinds run from 0 to 17.
    EXPECT_EQ(f.module.getSelectedDamageKind(), 17);
    send(wordsRequest(QE_MEC_NEXT_KIND, 0));
    EXPECT_EQ(f.module.getSelectedDamageKind(), 0);

    for (int i = 0; i < 30; ++i)
        f.rig.step(1.0f / 60.0f);
    // The car's own table: no rebuild.
    const carrig::CarFiles files = qetest::boxCarFiles();
    send(handlingRequest(files.handling));
    // The table is compared with the one in use before anything is rebuilt, because a rebuild
    // would throw away the running car's state for no change.
    EXPECT_EQ(f.component.rebuildCount(), 0u);
    uint32_t words = 0;
    EXPECT_EQ(link.pendingHandling(&words), nullptr) << "taken in every case";
    // A table the reader refuses (format 99): the car keeps its handling.
    std::vector<uint8_t> refused = files.handling;
    // Overwriting the first byte changes the format number and leaves the rest of the table alone,
    // so the reader refuses it for that reason.
    refused[0] = 99;
    send(handlingRequest(refused));
    EXPECT_EQ(f.component.rebuildCount(), 0u);
    EXPECT_FLOAT_EQ(f.component.getCar()->handling().get(QeCarHandlingItem::mass), 1200.0f);

    // A heavier car: rebuilt where it was, at 1.2 x idle, in its mode.
    QeCar* car = f.component.getCar();
    // Manual mode differs from the mode a new car starts in, so finding it after the rebuild shows
    // that it was carried over.
    car->transmission().setMode(QE_CAR_MODE_MANUAL);
    QeMatrix4 before;
    car->chassis()->getWorldMatrix(&before);
    std::string text = qetest::readText("data/cars/boxcar/boxcar.ctf.txt");
    const size_t at = text.find("mass = 1200");
    ASSERT_NE(at, std::string::npos);
    // The 11 characters of "mass = 1200" are replaced by a text of the same length. The assertion
    // before this matters, as replace throws when it is given npos.
    text.replace(at, 11, "mass = 1500");
    std::vector<uint8_t> heavier;
    std::string error;
    ASSERT_TRUE(ctf::writeFromText(text, heavier, error)) << error;
    send(handlingRequest(heavier));
    EXPECT_EQ(f.component.rebuildCount(), 1u);
    // The rebuild makes a new car, so the old pointer must not be used any more and has to be
    // fetched again.
    car = f.component.getCar();
    ASSERT_NE(car, nullptr);
    EXPECT_FLOAT_EQ(car->handling().get(QeCarHandlingItem::mass), 1500.0f);
    EXPECT_EQ(car->transmission().getMode(), QE_CAR_MODE_MANUAL);
    // The engine speed is not carried over from the old car. The new one starts just above idle:
    // with an idle of 90 rad/s that is 108 rad/s.
    EXPECT_FLOAT_EQ(car->engineSpeed(), 1.2f * car->idleSpeed());
    EXPECT_EQ(car->getListener(), &f.component);
    QeMatrix4 after;
    car->chassis()->getWorldMatrix(&after);
    EXPECT_NEAR(after.row[3].y, before.row[3].y, 1e-5f);
    EXPECT_FLOAT_EQ(car->damageModel().levels[0], 0.0f) << "the stored damage state: the level set above was never stored";
    // The module keeps the plain pointer it was given, so it is told to forget the component
    // before the fixture is torn down.
    f.module.setMechEditorCar(nullptr);
}

namespace {

// The editor's channel as if a tool were connected to the (never started) link.
class ConnectedEditorLink : public QeMechEditorLink {
public:
    using QeMechEditorLink::QeMechEditorLink;
    // An opened link has a handler, so this reports a listener from open() on. Samples are then
    // queued without a real connection, and the test can pop them itself.
    bool telemetryListened() const override { return handler() != nullptr; }
};

} // namespace

TEST(QePhysicsVehicleModule, TelemetrySamplesFollowTheCarAndAFullQueueDropsThemWithoutWaiting)
{
    CarFixture f;
    ASSERT_EQ(f.component.onActivate(), QE_OK);
    f.module.setMechEditorCar(&f.component);
    qetest::QeTestPool linkPool;
    DnetCore core(&linkPool, 20, 65536, 16384, 16384);
    {
        // Nobody connected: the record starts, but no sample is made.
        QeMechEditorLink quiet(linkPool);
        // The channel is open but reports no listener. The request still creates the car's record,
        // while the sequence stays at 0 and the queue stays empty.
        ASSERT_EQ(quiet.open(&core), QE_OK);
        const std::vector<uint8_t> ask = wordsRequest(QE_MEC_TELEMETRY, 0);
        ASSERT_EQ(quiet.handleRequest(ask.data(), uint32_t(ask.size()), 0.0), QE_OK);
        f.module.serviceMechEditor(quiet);
        ASSERT_NE(f.component.getCar()->telemetryRecord(), nullptr);
        f.rig.step(1.0f / 60.0f);
        EXPECT_EQ(f.component.getCar()->telemetryRecord()->sequence, 0u);
        EXPECT_TRUE(quiet.handler()->outgoingQueue()->isEmpty());
        // The record names this link: a rebuilt car starts without one.
        ASSERT_EQ(f.component.rebuildCar(f.component.getCar()->handling()), QE_OK);
        // The record points to the link, and this link ends with the block. It has to be gone by
        // then, or the next step would write into a destroyed object.
        ASSERT_EQ(f.component.getCar()->telemetryRecord(), nullptr);
        // The handling passed to rebuildCar lives inside the car being replaced, so it has to be
        // copied before that car is destroyed. A mass of 1200 afterwards shows that it was.
        EXPECT_FLOAT_EQ(f.component.getCar()->handling().get(QeCarHandlingItem::mass), 1200.0f)
            << "rebuilt from the old car's own record";
    }
    // The pointer is fetched after the rebuild on purpose; one taken earlier would belong to the
    // old car.
    QeCar* car = f.component.getCar();
    car->setControl(QE_CAR_CONTROL_THROTTLE, 0.8f);
    for (int i = 0; i < 90; ++i)
        f.rig.step(1.0f / 60.0f);
    // Rolling: the tyres turn the wheels.
    car->chassis()->setLinearVelocity(QeVector4{0.0f, 0.0f, 4.0f, 0.0f});

    ConnectedEditorLink link(linkPool);
    ASSERT_EQ(link.open(&core), QE_OK);
    const std::vector<uint8_t> ask = wordsRequest(QE_MEC_TELEMETRY, 0);
    ASSERT_EQ(link.handleRequest(ask.data(), uint32_t(ask.size()), 0.0), QE_OK);
    f.module.serviceMechEditor(link);
    // One sample a sub-step (16 a frame): the last of a frame is the car as the frame left it.
    constexpr uint32_t kSubSteps = 16;
    std::vector<float> spins;
    for (uint32_t step = 0; step < 10; ++step) {
        f.rig.step(1.0f / 60.0f);
        // The spins are taken right after the step, so they are the state that the frame's last
        // sample must contain.
        spins = {car->wheel(0).spin, car->wheel(1).spin, car->wheel(2).spin, car->wheel(3).spin};
        for (uint32_t i = 0; i < kSubSteps; ++i) {
            DnetMessageTag tag = DnetMessageTag::receiveDefault();
            // The buffer is 16 bytes larger than a sample, so a message that is slightly too long
            // still fits and is caught by the length check below.
            uint8_t sample[QE_CAR_TELEMETRY_PAYLOAD_BYTES + 16];
            uint32_t length = 0;
            ASSERT_EQ(link.handler()->outgoingQueue()->pop(&tag, sample, sizeof sample, &length), QE_OK) << i;
            EXPECT_TRUE(tag.hasType("mec.anl"));
            ASSERT_EQ(length, QE_CAR_TELEMETRY_PAYLOAD_BYTES);
            uint32_t sequence;
            std::memcpy(&sequence, sample, 4);
            // Numbering runs on across frames: sample 5 of step 2 carries 2 * 16 + 5 = 37. The new
            // car's record began at 0, so the quiet link's step does not count.
            EXPECT_EQ(sequence, step * kSubSteps + i);
            // The first four bytes are the integer sequence number, which is one of the telemetry
            // values, so one fewer float follows it. Copying with memcpy avoids reading floats
            // from a byte buffer that may not be aligned for them.
            float values[QE_CAR_TELEMETRY_VALUES - 1];
            std::memcpy(values, sample + 4, sizeof values);
            // The load is summed over wheels 0 and 2, so one of them may be unloaded for a
            // sub-step without failing the test.
            const float load = values[QE_CAR_TELEMETRY_WHEEL_LOAD] + values[QE_CAR_TELEMETRY_WHEEL_LOAD + 2];
            EXPECT_GT(load, 0.0f) << "the tyres carry the car, sample " << sequence;
            if (i + 1 < kSubSteps)
                continue;
            for (uint32_t w = 0; w < 4; ++w) {
                // Exact equality holds because the floats are copied as bits into the sample. Just
                // the last sub-step can be compared like this, as the car has moved on since the
                // earlier ones.
                EXPECT_EQ(values[QE_CAR_TELEMETRY_WHEEL_SPIN + w], spins[w]) << "step " << step << " wheel " << w;
                EXPECT_EQ(values[QE_CAR_TELEMETRY_COMPRESSION + w], car->wheel(w).compression) << step;
            }
        }
        EXPECT_TRUE(link.handler()->outgoingQueue()->isEmpty()) << "no more than one a sub-step";
    }
    EXPECT_GT(std::fabs(spins[0]) + std::fabs(spins[2]), 0.0f) << "the wheels turn";

    // Nobody reads: the queue fills, the steps go on and the samples past it are counted.
    for (int i = 0; i < 300; ++i)
        f.rig.step(1.0f / 60.0f);
    const QeCarTelemetry* record = car->telemetryRecord();
    ASSERT_NE(record, nullptr);
    // The sequence counts dropped samples too: 10 frames read and 300 unread make 310 * 16 = 4960.
    // A reader can therefore tell a loss from the gap in the numbers.
    EXPECT_EQ(record->sequence, 310u * kSubSteps);
    EXPECT_GT(record->dropped, 50u);
    // The budget falls by one per sample, whether it was queued or dropped, so a stalled reader
    // does not keep the recording running for longer.
    EXPECT_EQ(record->budget, QE_CAR_TELEMETRY_SAMPLES - 310u * kSubSteps);
    // The component's count survives the rebuild: 1 step with the quiet link, 90 to get going,
    // then 310 with the connected one, 401 in all.
    EXPECT_EQ(f.component.steppedCount(), 1u + 90u + 310u) << "every step ran";
    f.module.setMechEditorCar(nullptr);
    // The car and its record go before the link, which was declared after the fixture and is
    // therefore destroyed first.
    f.component.onDeactivate();
}

TEST(QePhysicsVehicleModule, TheToolsTelemetryCommandPrintsTheEditorCarsWheelSpinsSubStepBySubStep)
{
    CarFixture f;
    ASSERT_EQ(f.component.onActivate(), QE_OK);
    f.module.setMechEditorCar(&f.component);
    QeCar* car = f.component.getCar();
    car->setControl(QE_CAR_CONTROL_THROTTLE, 0.8f);
    for (int i = 0; i < 60; ++i)
        f.rig.step(1.0f / 60.0f);
    car->chassis()->setLinearVelocity(QeVector4{0.0f, 0.0f, 4.0f, 0.0f});
    qetest::QeTestPool linkPool;
    QeMechEditorLink link(linkPool);
    // The game's frame: the module services the channel, and once the car's record runs, one step.
    std::vector<std::vector<float>> spins;
    // The tool's command runs against the link, and the lambda acts as the game's frame in
    // between. The tool asks for 32 samples, which is two frames of 16 sub-steps.
    const qetest::ToolRun run = qetest::runTool(linkPool, link, {"mec-telemetry", "32"}, [&] {
        f.module.serviceMechEditor(link);
        // Until the tool's request has been serviced there is no record, and stepping the car then
        // would shift spins[0] away from the first sampled frame. The limit of four frames leaves
        // more than the two that are needed.
        if (car->telemetryRecord() == nullptr || spins.size() >= 4)
            return;
        f.rig.step(1.0f / 60.0f);
        spins.push_back({car->wheel(0).spin, car->wheel(1).spin, car->wheel(2).spin, car->wheel(3).spin});
    });
    EXPECT_EQ(run.exitCode, 0) << run.printed;
    std::vector<std::string> lines;
    size_t start = 0;
    // The output is cut at line ends; text after the last newline would not count as a line. The
    // 32 samples follow two leading lines, which makes 34 and explains the 2 + i below.
    for (size_t end; (end = run.printed.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(run.printed.substr(start, end - start));
    // Two frames of 16 sub-steps: each frame's last sample holds its wheels as it left them.
    ASSERT_EQ(lines.size(), 34u) << run.printed;
    for (uint32_t i = 0; i < 32; ++i) {
        std::vector<float> values;
        const char* text = lines[2 + i].c_str();
        // strtof leaves end on the character behind the number. A comma means another value
        // follows, so parsing goes on just past it; anything else ends the line.
        for (char* end = nullptr;; text = end + 1) {
            values.push_back(std::strtof(text, &end));
            if (*end != ',')
                break;
        }
        ASSERT_EQ(values.size(), 79u) << i;
        EXPECT_EQ(values[0], float(i)) << "the sequence number";
        // Just samples 15 and 31 close a frame. They belong to spins[0] and spins[1], which is
        // what i / 16 gives.
        if (i % 16 != 15)
            continue;
        ASSERT_LT(i / 16, spins.size());
        // The printed line starts with the sequence number, so the telemetry indices are moved up
        // by one here. Exact equality also requires the tool to print enough digits for a float to
        // be read back unchanged.
        for (uint32_t w = 0; w < 4; ++w)
            EXPECT_EQ(values[1 + QE_CAR_TELEMETRY_WHEEL_SPIN + w], spins[i / 16][w]) << "sample " << i << " wheel " << w;
    }
    EXPECT_GT(std::fabs(spins[1][0]) + std::fabs(spins[1][2]), 0.0f) << "the wheels turn";
    f.module.setMechEditorCar(nullptr);
    f.component.onDeactivate();
}

TEST(QeCarPhysicsComponent, ReplicatedStateRoundTripsClampedAndRefusesNaN)
{
    CarFixture f;
    ASSERT_EQ(f.component.onActivate(), QE_OK);
    QeCar* car = f.component.getCar();
    QeMatrix4 turned;
    qeMatrixIdentity(&turned);
    // The car is turned by 0.3 rad about the up axis, which gives row 2 an x of about 0.2955 and a
    // z of about 0.9553. These are the two values checked after the round trip.
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    turned.row[0] = QeVector4{c, 0.0f, -s, 0.0f};
    turned.row[2] = QeVector4{s, 0.0f, c, 0.0f};
    turned.row[3] = QeVector4{3.0f, 1.5f, -7.25f, 1.0f};
    car->setWorldMatrix(turned);
    // The y speed of 70 and the turn rate of 7 lie beyond the limits of 50 and 5, while the other
    // components lie within them. This shows that clamping works per component and leaves x = 12
    // alone.
    car->chassis()->setLinearVelocity(QeVector4{12.0f, 70.0f, -3.0f, 0.0f});
    car->chassis()->setAngularVelocity(QeVector4{7.0f, -0.5f, 0.0f, 0.0f});
    car->setControl(QE_CAR_CONTROL_THROTTLE, 0.8f);
    car->setControl(QE_CAR_CONTROL_STEERING, -0.25f);
    car->setControlFlag(QE_CAR_CONTROL_HANDBRAKE, 1);
    uint8_t buffer[256];
    QeBitStream out;
    out.attach(buffer, sizeof buffer, true);
    ASSERT_EQ(f.component.writePrediction(out), QE_OK);
    // The length is kept in bits, because the state does not have to end on a byte boundary. The
    // reader is attached to exactly that many.
    const uint32_t bits = out.getWritePosition();

    // The car is moved back to the origin and the throttle closed, so the position, rotation and
    // throttle found after reading must have come from the stream.
    car->setWorldMatrix(QeMatrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
    car->setControl(QE_CAR_CONTROL_THROTTLE, 0.0f);
    QeBitStream in;
    in.attachBits(buffer, bits);
    ASSERT_EQ(f.component.readPrediction(in), QE_OK);
    QeVector4 linear, angular;
    car->chassis()->getLinearVelocity(&linear);
    car->chassis()->getAngularVelocity(&angular);
    EXPECT_NEAR(linear.y, 50.0f, 0.01f) << "70 arrives clamped to 50";
    EXPECT_NEAR(linear.x, 12.0f, 0.01f);
    EXPECT_NEAR(angular.x, 5.0f, 0.01f) << "7 is sent as 5";
    EXPECT_FLOAT_EQ(car->body().matrix.row[3].z, -7.25f);
    // The rotation gets a wider tolerance than the position, which has to come back to float
    // precision; the rotation is sent with less.
    EXPECT_NEAR(car->body().matrix.row[2].x, s, 0.004f);
    EXPECT_NEAR(car->body().matrix.row[2].z, c, 0.004f);
    EXPECT_NEAR(car->getControl(QE_CAR_CONTROL_THROTTLE), 0.8f, 0.01f);
    EXPECT_NEAR(car->getControl(QE_CAR_CONTROL_STEERING), -0.25f, 0.01f);
    EXPECT_EQ(car->controls().getByte(QE_CAR_CONTROL_HANDBRAKE), 1);

    // Cut short, or with a NaN position: 5, and the car stays where it is.
    const QeCarBody before = car->body();
    QeBitStream cut;
    // With three bits less, the last field cannot be read completely. All fields have to be read
    // and checked before the first one is applied, or the car would be left with half of a new
    // state.
    cut.attachBits(buffer, bits - 3);
    EXPECT_EQ(f.component.readPrediction(cut), QE_EIO);
    const float nan = NAN;
    uint8_t poisoned[256];
    std::memcpy(poisoned, buffer, sizeof poisoned);
    QeBitStream rewrite;
    // Writing starts at the front of the copied message, so its first tagged float becomes NaN.
    // The tag and all later bits keep their places, and nothing but the value itself can cause the
    // refusal.
    rewrite.attach(poisoned, sizeof poisoned, true);
    uint32_t nanBits;
    std::memcpy(&nanBits, &nan, 4);
    ASSERT_TRUE(rewrite.writeTag(QE_BITTAG_FLOAT) && rewrite.writeBits(&nanBits, 32));
    QeBitStream poisonedIn;
    poisonedIn.attachBits(poisoned, bits);
    EXPECT_EQ(f.component.readPrediction(poisonedIn), QE_EIO);
    // One comparison covers both refused reads, since neither may have touched the car since the
    // snapshot.
    EXPECT_EQ(std::memcmp(&before.matrix, &car->body().matrix, sizeof before.matrix), 0);
}

TEST(QeCarPhysicsComponent, PackedQuaternionKeepsTheLargestComponentImplicit)
{
    struct Case { QeQuaternion q; };
    const float h = std::sqrt(0.5f);
    // The cases include ties for the largest component (two of 0.7071, four of 0.5) and largest
    // components that are negative, where dropping one component and rebuilding it is easiest to
    // get wrong.
    const Case cases[] = {{{0, 0, 0, 1}}, {{h, 0, 0, h}}, {{0, -h, 0, h}}, {{0.5f, 0.5f, -0.5f, -0.5f}}, {{0, 0, -1, 0}}};
    for (const Case& c : cases) {
        const QeQuaternion back = qeNetUnpackQuaternion(qeNetPackQuaternion(c.q));
        // The same rotation: equal up to the sign, within the 10-bit step.
        const float dot = back.x * c.q.x + back.y * c.q.y + back.z * c.q.z + back.w * c.q.w;
        EXPECT_NEAR(std::fabs(dot), 1.0f, 0.005f);
    }
}

TEST(QeVehicleScriptLib, ScriptDrivesTheCarAndSelectsTheEditorCar)
{
    CarFixture f;
    ASSERT_EQ(f.component.onActivate(), QE_OK);
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    // lua_cpcall runs the binding in protected mode with the module's address as its argument, so
    // an error while binding comes back as a non-zero result and does not end the process.
    ASSERT_EQ(lua_cpcall(L, &qeBindVehicleScriptLib, &f.module), 0);
    qeScriptPushObject(L, "CarPhysics", &f.component);
    lua_setglobal(L, "car");
    // The script uses three ways in: library functions that take the car as an argument, the same
    // kind of calls as methods on the car, and the PhysicsVehicle object for the module itself.
    const char* script = "vehicle.setThrottle(car, 0.75)\n"
                         "car:setSteering(0.5)\n"
                         "vehicle.setHandbrake(car, 0.5)\n"
                         "rpm = vehicle.getRPM(car)\n"
                         "minimum = car:getMinRPM()\n"
                         "maximum = car:getMaxRPM()\n"
                         "PhysicsVehicle:setMechEditorCar(car)\n";
    // On failure Lua leaves its message on top of the stack, and the test prints it.
    ASSERT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1);
    QeCar* car = f.component.getCar();
    EXPECT_FLOAT_EQ(car->getControl(QE_CAR_CONTROL_THROTTLE), 0.75f);
    EXPECT_FLOAT_EQ(car->getControl(QE_CAR_CONTROL_STEERING), 0.5f);
    EXPECT_EQ(car->controls().getByte(QE_CAR_CONTROL_HANDBRAKE), 0) << "0.5 releases the handbrake";
    ASSERT_EQ(luaL_dostring(L, "vehicle.setHandbrake(car, 0.51)"), 0);
    // The value has to be above 0.5 to pull the handbrake: 0.5 gives 0 and 0.51 gives 1.
    EXPECT_EQ(car->controls().getByte(QE_CAR_CONTROL_HANDBRAKE), 1);
    lua_getglobal(L, "minimum");
    // The factor is 60 / (2 * pi), so 90 rad/s is about 859.4 revolutions per minute and 680 rad/s
    // about 6493.5.
    EXPECT_NEAR(lua_tonumber(L, -1), 90.0 * 9.549296, 0.01) << "idle 90 rad/s in revolutions per minute";
    lua_getglobal(L, "rpm");
    // No step runs between the script and this check, so the engine speed is still the one the
    // script read.
    EXPECT_NEAR(lua_tonumber(L, -1), car->engineSpeed() * 9.549296, 0.01);
    lua_getglobal(L, "maximum");
    EXPECT_NEAR(lua_tonumber(L, -1), 680.0 * 9.549296, 0.01);
    lua_pop(L, 3);
    EXPECT_EQ(f.module.getMechEditorCar(), &f.component);
    lua_close(L);
}

// The car groups of a fresh world's table, one row per group, bit g set when (row, g) meet.
// Derived from the pairs' order by hand for the rows the cars use: 6 meets 0, 5, 6, 9, 11, 18
// (and 4 is cleared from it); 5 copies 6; 10 and 12 meet nothing but 18 for 12.
TEST(QePhysicsVehicleModule, CollisionGroupPairs)
{
    carrig::CarRig rig(qetest::projectMaterials(), carrig::Ground::Flat, 0);
    QePhysicsWorld& w = *rig.world();
    // Each result is widened to 64 bits before the shift, because shifting a plain int by 32 or
    // more is undefined. If a group meets just group 18, the row is 0x40000.
    auto row = [&](uint8_t a) {
        uint64_t bits = 0;
        for (uint8_t g = 0; g < 64; ++g)
            bits |= uint64_t(w.testGroupPair(a, g)) << g;
        return bits;
    };
    // The six bits add up to 0x40A61, the same number that stands in the table below for groups 5
    // and 6.
    const uint64_t meetsSix = (1ull << 0) | (1ull << 5) | (1ull << 6) | (1ull << 9) | (1ull << 11) | (1ull << 18);
    EXPECT_EQ(row(6), meetsSix);
    EXPECT_EQ(row(5), meetsSix);
    EXPECT_EQ(row(10), 0u);
    EXPECT_EQ(row(12), 1ull << 18);
    static const uint64_t golden[19] = {
        0xFFFFFFFFFFFFE0ECULL, 0xFFFFFFFFFFFBE184ULL, 0xFFFFFFFFFFFFE18FULL,
        0xFFFFFFFFFFFFE005ULL, 0x8000000000000A00ULL, 0x0000000000040A61ULL,
        0x0000000000040A61ULL, 0xFFFFFFFFFFFFE187ULL, 0xFFFFFFFFFFFFE186ULL,
        0x8000000000000070ULL, 0x0000000000000000ULL, 0x8000000000000070ULL,
        0x0000000000040000ULL, 0xFFFFFFFFFFFFE18FULL, 0xFFFFFFFFFFFFE18FULL,
        0xFFFFFFFFFFFFE18FULL, 0xFFFFFFFFFFFFE18FULL, 0xFFFFFFFFFFFFE18FULL,
        0xFFFFFFFFFFFFF1EDULL};
    for (uint8_t a = 0; a < 19; ++a)
        EXPECT_EQ(row(a), golden[a]) << "group " << int(a);
    // The check covers all 64 groups, beyond the 19 rows of the table. A pair set in one direction
    // alone would make a collision depend on which body is asked first.
    for (uint8_t a = 0; a < 64; ++a)
        for (uint8_t b = 0; b < 64; ++b)
            ASSERT_EQ(w.testGroupPair(a, b), w.testGroupPair(b, a));
}

namespace {

// The block points into the vector and owns nothing, so the vector must outlive it. The const_cast
// is there because the block's pointer is not const. An empty vector gives size 0, and its address
// may be null.
QeDataBlock blockOf(const std::vector<uint8_t>& bytes)
{
    QeDataBlock block;
    block.data = const_cast<uint8_t*>(bytes.data());
    block.size = uint32_t(bytes.size());
    return block;
}

} // namespace

TEST(QeVehicleAssetFactories, BuildAssetsFromTheirBuffers)
{
    qetest::QeTestPool pool;
    const carrig::CarFiles files = qetest::boxCarFiles();
    const QeAssetPlacement placement{0, 1};
    QePhysicsVehicleMechanicsFactory mechanicsFactory(&pool);
    QeDSTAsset* mechanics = mechanicsFactory.onAssetBufferCreate(blockOf(files.handling), QeDataBlock{}, 1, placement);
    ASSERT_NE(mechanics, nullptr);
    ASSERT_TRUE(mechanics->getTypeInfo()->isA(&QePhysicsVehicleMechanicsAsset::typeInfo));
    EXPECT_STREQ(static_cast<QePhysicsVehicleMechanicsAsset*>(mechanics)->handling().carName, "boxcar");
    // Destruction mirrors creation in two calls with the same id that was used to create: first
    // the asset is destroyed, then its buffer. The pointer must not be used after the second.
    mechanicsFactory.onAssetDestroy(mechanics, 1);
    mechanicsFactory.onAssetBufferDestroy(mechanics, 1);

    QePhysicsVehicleDamageFactory damageFactory(&pool);
    QeDSTAsset* damage = damageFactory.onAssetBufferCreate(blockOf(files.description), QeDataBlock{}, 2, placement);
    ASSERT_NE(damage, nullptr);
    ASSERT_TRUE(damage->getTypeInfo()->isA(&QePhysicsVehicleDamageAsset::typeInfo));
    const QePhysicsVehicleDamageAsset* description = static_cast<QePhysicsVehicleDamageAsset*>(damage);
    EXPECT_TRUE(description->hasDescription());
    ASSERT_NE(description->tree(), nullptr) << "the document stays for the readers that come back to it";
    damageFactory.onAssetDestroy(damage, 2);
    damageFactory.onAssetBufferDestroy(damage, 2);
}

TEST(QeVehicleAssetFactories, RefusedBuffersGiveNoAsset)
{
    qetest::QeTestPool pool;
    const carrig::CarFiles files = qetest::boxCarFiles();
    const std::vector<uint8_t> truncated(files.handling.begin(), files.handling.begin() + 6);
    std::vector<uint8_t> otherFormat = files.handling;
    // XOR with 0x5A changes the byte whatever its value was, so the format number is sure to
    // differ from the valid one. The rest of the table stays intact.
    otherFormat[0] ^= 0x5A;
    // Half of the table keeps the start intact, so the format is accepted and the reader has to
    // notice by itself that the data ends too early.
    const std::vector<uint8_t> halfTable(files.handling.begin(), files.handling.begin() + files.handling.size() / 2);
    const std::string unclosed = "<VehicleDescription><Wheels>";
    const std::string notXml = "this is not a document";
    const std::vector<uint8_t> empty;
    const QeAssetPlacement placement{0, 1};
    // Each case owns its bytes, so the block made from them stays valid for the whole create call.
    struct Case { const char* name; bool mechanics; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        {"empty handling", true, empty},
        {"handling shorter than its header", true, truncated},
        {"handling of another format", true, otherFormat},
        {"handling cut in half", true, halfTable},
        {"empty description", false, empty},
        {"unclosed description", false, std::vector<uint8_t>(unclosed.begin(), unclosed.end())},
        {"description that is not a document", false, std::vector<uint8_t>(notXml.begin(), notXml.end())},
    };
    QePhysicsVehicleMechanicsFactory mechanicsFactory(&pool);
    QePhysicsVehicleDamageFactory damageFactory(&pool);
    for (const Case& c : cases) {
        QeErrnoScope scope;
        // Both branches of the conditional need a common type, so one is cast to the base class
        // and the other then converts to it.
        QeAssetFactory& factory = c.mechanics ? static_cast<QeAssetFactory&>(mechanicsFactory) : damageFactory;
        EXPECT_EQ(factory.onAssetBufferCreate(blockOf(c.bytes), QeDataBlock{}, 3, placement), nullptr) << c.name;
    }
}
