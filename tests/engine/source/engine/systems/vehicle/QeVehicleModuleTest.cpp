// The vehicle module over a physics module and its seven update stages: a "CarPhysics"
// component made by the module's factory becomes a car that the stages step as jobs on two
// worker threads, inside the physics step.
#include "engine/systems/vehicle/QePhysicsVehicleModule.h"

#include "QeCarTestRig.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/streams/QeStream.h"
#include "base/core/threads/QeRunLoop.h"
#include "base/core/threads/QeThread.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"
#include "engine/source/engine/systems/physics/QePhysicsModuleTestSupport.h"
#include "engine/systems/physics/QePhysicsUpdateStage.h"
#include "engine/systems/vehicle/QeMechEditorLink.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "engine/systems/vehicle/QeCarManager.h"
#include "engine/systems/vehicle/QeCarPhysicsComponent.h"
#include "engine/systems/vehicle/QePhysicsVehicleAssets.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "support/QeTestHeap.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// One worker on a thread of its own. The constructor returns only once the loop runs, so a stage
// can post jobs right after it. Nothing stops the thread on destruction: stop() has to be called
// before the object goes.
struct HandlingWorker {
    HandlingWorker(QeIAllocPool& pool, QeWorkerSet& set) : worker(&pool, 3, 0), thread("handling_worker", 0)
    {
        worker.attach(&set);
        set.addWorker(&worker);
        QeRunLoop::startOnThread(&worker, &thread);
        // Starting the loop and running it are two moments on two threads. Without this wait the
        // test could go on before the worker takes jobs.
        worker.started.wait(QE_WAIT_INFINITE);
    }
    // As the worker map does: the threads stop before the set detaches from them.
    void stop()
    {
        // The request only asks. The wait after it holds the caller until the loop has ended, so
        // that the worker is no longer in use when the set detaches and the members are destroyed.
        worker.requestStop();
        worker.stopped.wait(QE_WAIT_INFINITE);
    }
    // Declared before the thread and therefore destroyed after it.
    QeWorkerThread worker;
    QeThread thread;
};

// The physics module over its test doubles, under the vehicle tests' own suite name.
class VehicleModuleTest : public physmodtest::PhysicsModuleTest {};

// A one-byte block for the damage asset's constructor; its description is read from the car files
// later. The byte is static because the block only points at it and must stay valid after the
// return.
QeDataBlock noData()
{
    static uint8_t byte = 0;
    QeDataBlock block;
    block.data = &byte;
    block.size = 1;
    return block;
}

} // namespace

TEST_F(VehicleModuleTest, StepsCarComponentsInThePhysicsStages)
{
    ASSERT_EQ(module.initialise(), QE_OK);
    // The stages and the vehicle module get nothing but the system to find the physics module by,
    // so this entry is made before their resolveDependencies calls.
    system.modules["PhysicsSystem"] = &module;
    QePhysicsUpdateStage1 s1;
    QePhysicsUpdateStage2 s2;
    QePhysicsUpdateStage3 s3;
    QePhysicsUpdateStage4 s4;
    QePhysicsUpdateStage5 s5;
    QePhysicsUpdateStage6 s6;
    QePhysicsUpdateStage7 s7;
    // The array order is the order within a frame: the loop below runs stage 1 to stage 7 before
    // the next frame begins.
    QePhysicsUpdateStage* stages[] = {&s1, &s2, &s3, &s4, &s5, &s6, &s7};
    for (QePhysicsUpdateStage* stage : stages) {
        ASSERT_EQ(stage->resolveDependencies(system), QE_OK);
        ASSERT_EQ(stage->initialise(), QE_OK);
    }
    // 32u << 20 is 33554432 bytes. The heap is declared ahead of the worker set, the workers and
    // the vehicle module, and so outlives them.
    qetest::QeTestHeap heap("IXO_PHYSICS", 32u << 20);
    QeWorkerSet workers(&heap, 1u << 16);
    std::unique_ptr<HandlingWorker> a(new HandlingWorker(heap, workers));
    std::unique_ptr<HandlingWorker> b(new HandlingWorker(heap, workers));

    QePhysicsVehicleModule vehicles;
    ASSERT_EQ(vehicles.resolveDependencies(system), QE_OK);
    // Null is passed here and getWorld() must still give the physics module's world, so that world
    // comes through the resolved dependency. The heap and the worker set are handed over before
    // initialise.
    vehicles.attachWorld(nullptr, &heap);
    vehicles.setHandlingWorkers(&workers);
    ASSERT_EQ(vehicles.initialise(), QE_OK);
    QePhysicsWorld* world = module.getWorld();
    EXPECT_EQ(vehicles.getWorld(), world);
    // Two pairs with opposite answers: a world that let every pair collide, or none, would fail
    // one of them.
    EXPECT_TRUE(world->testGroupPair(6, 6));
    EXPECT_FALSE(world->testGroupPair(1, 1));
    EXPECT_EQ(vehicles.initialise(), QE_EDOOFUS) << "the step callbacks are listed already";

    QePhysicsBoxDesc groundDesc;
    groundDesc.halfExtents = QeVector4{100.0f, 0.5f, 100.0f, 0.0f};
    qeMatrixIdentity(&groundDesc.geom.localMatrix);
    // The box is one unit high and its centre lies at -0.5, so its top face is at -0.5 + 0.5 = 0,
    // the height the car comes to rest over.
    groundDesc.geom.localMatrix.row[3] = QeVector4{0.0f, -0.5f, 0.0f, 1.0f};
    groundDesc.geom.hasLocalMatrix = 1;
    QePhysicsFixedObjectDesc fixed;
    fixed.geometries[0] = world->createBox(groundDesc);
    fixed.geometryCount = 1;
    QePhysicsFixedObject* ground = world->createFixedObject(fixed);
    ASSERT_NE(ground, nullptr);

    const carrig::CarFiles files = qetest::boxCarFiles();
    QePhysicsVehicleMechanicsAsset mechanics;
    QePhysicsVehicleDamageAsset damage(noData());
    // The two assets take different files of the same car: the handling goes to the mechanics, the
    // description to the damage asset.
    ASSERT_EQ(mechanics.readHandling(files.handling.data(), uint32_t(files.handling.size())), QE_OK);
    ASSERT_EQ(damage.readDescription(files.description.data(), uint32_t(files.description.size()), heap), QE_OK);
    // Looked up only after the vehicle module's initialise, because the factory for this type name
    // is the module's.
    QeComponentFactory* factory = builder.getDefinitions()->factories.find("CarPhysics");
    ASSERT_NE(factory, nullptr);
    QeCarPhysicsComponent* component = static_cast<QeCarPhysicsComponent*>(factory->create());
    ASSERT_NE(component, nullptr);
    // Assets and start matrix are set before onActivate, and the car is asked for after it.
    component->bindAssets(&mechanics, &damage);
    QeMatrix4 start;
    qeMatrixIdentity(&start);
    // One unit above the ground's top face, so the car has to drop and settle instead of starting
    // in its rest position.
    start.row[3] = QeVector4{0.0f, 1.0f, 0.0f, 1.0f};
    component->setInitialMatrix(start);
    ASSERT_EQ(component->onActivate(), QE_OK);
    QeCar* car = component->getCar();
    ASSERT_NE(car, nullptr);

    // 180 frames of 1/60 second are three seconds of fall and settling. Each frame must step the
    // component exactly once, which is why the count below is 180 too.
    for (int frame = 0; frame < 180; ++frame)
        for (QePhysicsUpdateStage* stage : stages)
            ASSERT_EQ(stage->schedulerEntry(physmodtest::frameOf(1.0 / 60.0)), QE_OK);
    EXPECT_EQ(component->steppedCount(), 180u);
    // A single car gives a single job, although two workers are attached.
    EXPECT_EQ(QeCarManager::lastJobCount(), 1u);
    EXPECT_LT(std::fabs(car->body().linearVelocity.y), 0.01f) << "at rest on its springs";
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(car->wheel(i).onGround, 1) << i;

    // The editor's materials document reaches the world's material table.
    ASSERT_NE(module.getMaterialList(), nullptr);
    EXPECT_FALSE(module.getMaterialList()->isClosed()) << "no table read yet: the editor's makes it";
    // The editor works on this component, so the link to it is cleared again below before the
    // component is destroyed.
    vehicles.setMechEditorCar(component);
    const std::string document = "<MATERIALS><MATERIAL name=\"MECE\" friction=\"0.25\"/></MATERIALS>";
    // The request opens with a little-endian int32, 0xFFFFFFFC, and the document's characters
    // follow directly, without a terminating zero.
    std::vector<uint8_t> request = {0xFC, 0xFF, 0xFF, 0xFF}; // -4
    request.insert(request.end(), document.begin(), document.end());
    QeMechEditorLink* editor = vehicles.getMechEditorLink();
    ASSERT_NE(editor, nullptr);
    // Handling and applying are separate steps: handleRequest leaves the document pending, and
    // serviceMechEditor takes it and brings it into the material table. A null pendingMaterials()
    // afterwards shows that it is not applied twice.
    ASSERT_EQ(editor->handleRequest(request.data(), uint32_t(request.size()), 0.0), QE_OK);
    vehicles.serviceMechEditor(*editor);
    uint32_t pendingBytes = 0;
    EXPECT_EQ(editor->pendingMaterials(&pendingBytes), nullptr) << "taken";
    QePhysicsMaterial* edited = world->getCore()->materials->findByName("MECE");
    ASSERT_NE(edited, nullptr);
    EXPECT_FLOAT_EQ(edited->friction, 0.25f);
    // Once the table is made, a later document reads its entries again in place.
    const std::string again = "<MATERIALS><MATERIAL name=\"MECE\" friction=\"0.5\"/></MATERIALS>";
    // Keeps the four leading bytes and drops the first document, so the second request has the
    // same command in front.
    request.resize(4);
    request.insert(request.end(), again.begin(), again.end());
    ASSERT_EQ(editor->handleRequest(request.data(), uint32_t(request.size()), 0.0), QE_OK);
    vehicles.serviceMechEditor(*editor);
    // The same pointer as before: whoever holds the material sees the new friction without looking
    // it up again.
    EXPECT_EQ(world->getCore()->materials->findByName("MECE"), edited);
    EXPECT_FLOAT_EQ(edited->friction, 0.5f);
    vehicles.setMechEditorCar(nullptr);

    // Teardown runs against the setup: the component is deactivated and handed back to the factory
    // that made it while the module is still up, then the module shuts down, then the ground goes.
    // The workers stop last, when no stage can post a job any more.
    EXPECT_EQ(component->onDeactivate(), QE_OK);
    EXPECT_EQ(factory->destroy(component), QE_OK);
    EXPECT_EQ(QeCarManager::count(), 0u);
    EXPECT_EQ(vehicles.shutdown(), QE_OK);
    world->destroyObject(ground);
    a->stop();
    b->stop();
    workers.detachAll();
}

TEST_F(VehicleModuleTest, RegistersTheAssetFactoriesUntilShutdown)
{
    ASSERT_EQ(module.initialise(), QE_OK);
    system.modules["PhysicsSystem"] = &module;
    qetest::QeTestHeap heap("IXO_PHYSICS", 4u << 20);
    QeDSTAssetSystem assets(heap);
    ASSERT_EQ(assets.initialise(16), QE_OK);
    DnetCore toolLink(&heap, 20, 65536, 16384, 16384); // never started: its handler list only
    QePhysicsVehicleModule vehicles;
    ASSERT_EQ(vehicles.resolveDependencies(system), QE_OK);
    vehicles.attachWorld(nullptr, &heap);
    // Both are set before initialise, which registers the factories in the one and opens the
    // editor channel on the other.
    vehicles.setAssetSystem(&assets);
    vehicles.setToolLink(&toolLink);
    ASSERT_EQ(vehicles.initialise(), QE_OK);
    ASSERT_NE(vehicles.getMechEditorLink(), nullptr);
    DnetMessageHandler* channel = vehicles.getMechEditorLink()->handler();
    ASSERT_NE(channel, nullptr) << "the MechEditor channel opens on the tool link";
    EXPECT_STREQ(channel->getName(), "MechEditor");
    EXPECT_EQ(vehicles.schedulerEntry(physmodtest::frameOf(1.0 / 60.0)), QE_OK) << "not connected: nothing read";
    // Taking the link away closes the channel but leaves the editor link object in place, now
    // without a handler.
    vehicles.setToolLink(nullptr);
    EXPECT_EQ(vehicles.getMechEditorLink()->handler(), nullptr);
    // Removal serves as a probe: QE_ENOENT means that the link's list does not hold this channel.
    EXPECT_EQ(toolLink.removeHandler(channel), QE_ENOENT) << "the channel left the link";
    // Setting the link again opens a channel without another initialise.
    vehicles.setToolLink(&toolLink);
    ASSERT_NE(vehicles.getMechEditorLink()->handler(), nullptr);
    ASSERT_NE(vehicles.getMechanicsFactory(), nullptr);
    EXPECT_EQ(assets.findFactory(QE_ASSET_TYPE_CTF), vehicles.getMechanicsFactory());
    EXPECT_EQ(assets.findFactory(QE_ASSET_TYPE_ND2), vehicles.getDamageFactory());
    EXPECT_EQ(vehicles.initialise(), QE_EDOOFUS) << "the factories stay registered once";
    // Read afresh, because the pointer taken earlier belongs to the channel that was closed in
    // between.
    channel = vehicles.getMechEditorLink()->handler();
    // Shutdown has to undo all three registrations: the channel and both asset factories.
    EXPECT_EQ(vehicles.shutdown(), QE_OK);
    EXPECT_EQ(vehicles.getMechEditorLink(), nullptr);
    EXPECT_EQ(toolLink.removeHandler(channel), QE_ENOENT) << "shutdown closes the channel";
    EXPECT_EQ(assets.findFactory(QE_ASSET_TYPE_CTF), nullptr);
    EXPECT_EQ(assets.findFactory(QE_ASSET_TYPE_ND2), nullptr);
    EXPECT_EQ(vehicles.getMechanicsFactory(), nullptr);
}

// One of the two asset types is already served by another factory, so initialise fails partway.
// The shutdown after it must remove the module's own registration and leave the foreign one alone.
TEST_F(VehicleModuleTest, FactoryTypeTakenElsewhereFailsTheStart)
{
    ASSERT_EQ(module.initialise(), QE_OK);
    system.modules["PhysicsSystem"] = &module;
    qetest::QeTestHeap heap("IXO_PHYSICS", 4u << 20);
    QeDSTAssetSystem assets(heap);
    ASSERT_EQ(assets.initialise(16), QE_OK);
    QeDataBufferAssetFactory other(&heap);
    ASSERT_EQ(assets.registerFactory(&other, QE_ASSET_TYPE_ND2), QE_OK);
    QePhysicsVehicleModule vehicles;
    ASSERT_EQ(vehicles.resolveDependencies(system), QE_OK);
    vehicles.attachWorld(nullptr, &heap);
    vehicles.setAssetSystem(&assets);
    QeErrnoScope scope;
    EXPECT_EQ(vehicles.initialise(), QE_EALREADY);
    // Shutdown is valid after a failed initialise, and is what takes the CTF factory back.
    EXPECT_EQ(vehicles.shutdown(), QE_OK);
    EXPECT_EQ(assets.findFactory(QE_ASSET_TYPE_CTF), nullptr) << "what was registered is taken back";
    EXPECT_EQ(assets.findFactory(QE_ASSET_TYPE_ND2), &other);
    // The other factory belongs to the test, which therefore removes it itself.
    EXPECT_EQ(assets.unregisterFactory(&other), QE_OK);
}
