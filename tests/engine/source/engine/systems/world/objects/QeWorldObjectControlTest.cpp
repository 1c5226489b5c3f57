// The world-object control module: its set-up, the templates and instances factories it
// registers, and the "CreateInstance" and "DestroyInstance" messages that make and remove
// objects of the world's list. Factory operations are called in the order a bundle section
// calls them, on this thread.
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"

#include "QeObjectPackage.h"
#include "engine/systems/debug/QePropertiesModule.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeConfig.h"
#include "base/core/QeTime.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/streams/QeStream.h"
#include "engine/source/engine/systems/world/builder/QeWorldTestSupport.h"
#include "engine/source/tasks/messaging/QeDirectoryTestFixture.h"
#include "engine/systems/world/builder/QeGameObjectAssetFactories.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/builder/QeGameObjectInstancesAsset.h"
#include "engine/systems/world/objects/QeSpawnIdCounter.h"
#include "engine/systems/world/objects/QeWorldMessageDispatcherModule.h"
#include "engine/systems/world/objects/QeWorldMessages.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "tasks/jobs/QeWorkerSet.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

using FakeModuleSystem = qetest::QeFakeModuleSystem;

// One template, "kart": a WorldObject root with a TestLeaf child. The size of 2 counts both
// components, nested ones included. The TestLeaf type has to be registered with the builder before
// this text is read, which the fixture does in SetUp.
const char* kTemplates = "<templates count=\"1\"><template name=\"kart\"><components size=\"2\">"
                         "<component name=\"root\" type=\"WorldObject\"><component name=\"body\" type=\"TestLeaf\"/>"
                         "</component></components></template></templates>";

// Gives one instance element of the "kart" template. The extra text lands inside the opening tag
// after the template attribute, so it has to be attributes, not child elements.
std::string instance(const char* name, const char* id, const char* extra = "")
{
    return std::string("<instance name=\"") + name + "\" uniqueid=\"" + id + "\" template=\"kart\" " + extra +
           "><overrides/></instance>";
}

// Two instances with different ids, of which the second carries the network attribute, so one
// document covers both create modes. It lives as long as the program, which matters where the text
// is read after the factory call has returned.
const std::string kTwoKarts = "<instances count=\"2\">" +
                              instance("red", "00000000000000010000000000000002") +
                              instance("blue", "00000000000000030000000000000004", "network=\"true\"") + "</instances>";

// What a recording handler keeps of one "CreateInstance" message. The name is copied, because the
// message itself holds just a pointer to the instance.
struct Heard {
    std::string name;
    uint32_t mode;
};

// Runs beside the control module's own handler for the same message. It returns
// QE_DISPATCH_CONTINUE so that listening does not keep the objects from being made, and the test
// that uses it expects both the record and the object.
uint32_t hearCreate(void* context, QeMessage* message)
{
    QeCreateInstanceMessage* m = static_cast<QeCreateInstanceMessage*>(message);
    static_cast<std::vector<Heard>*>(context)->push_back({m->instance->name.c_str(), m->mode});
    return QE_DISPATCH_CONTINUE;
}

// The clock the creation budget reads: it stands still unless a test moves it (each "SlowLeaf"
// activation moves it on by 4 ms, or every reading by g_step), so what one frame spawns never
// depends on the machine's load.
uint64_t g_counter = 0;
// Ticks added at each reading of the clock. At 0 the time between two readings is whatever
// advanceMs() put there.
uint64_t g_step = 0;
// Adds the step before returning, so two readings in a row differ by exactly g_step, plus anything
// advanceMs() added between them.
uint64_t fakeCounter() { return g_counter += g_step; }
// Turns milliseconds into ticks of the real counter's frequency, so the module's own conversion
// gives the same milliseconds back. At 10,000,000 ticks a second, 4 ms is 40,000 ticks. A part of
// a tick is cut off.
uint64_t ticks(double ms) { return uint64_t(ms * double(qeReadPerformanceFrequency()) / 1000.0); }
void advanceMs(double ms) { g_counter += ticks(ms); }

// Fixture with real builder, properties, world and dispatcher modules, already initialised, around
// a control module that has its dependencies but is not initialised. Each test calls
// control.initialise() itself, after setting the config values, workers or id counter that it
// wants the module to start with.
class ControlTest : public QeDirectoryTest {
protected:
    // assets takes the pool here, so pool has to stay declared above it: members are built in the
    // order of their declarations.
    ControlTest() : assets(pool), leafFactory("TestLeaf") {}

    void SetUp() override
    {
        QeDirectoryTest::SetUp();
        // The source that was there before is kept so that TearDown can put it back. Without that,
        // later tests in the same program would run on the fake clock.
        realClock = qeSetPerformanceCounterSource(&fakeCounter);
        // A fixed start makes names built from the counter predictable: the 14 low hex digits of
        // this value are 23456789abcdef, which the spawn tests expect after the "!".
        g_counter = 0x0123456789abcdefull;
        g_step = 0;
        // These logs are globals that outlive a test, so they are emptied here rather than carried
        // over from the test before.
        g_worldLog.clear();
        g_worldFailures.clear();
        ASSERT_EQ(config.init(pool), QE_OK);
        application.setConfig(&config);
        ASSERT_EQ(assets.initialise(64), QE_OK);
        // The keys are the names under which modules look each other up in resolveDependencies(),
        // so a changed spelling makes the lookup fail.
        system.modules = {{"Application", &application}, {"GameObjectBuilder", &builder}, {"Properties", &properties},
                          {"WorldObjects", &world},      {"WorldMsgDisp", &dispatcher}};
        // Dependencies are resolved for all four before any of them is initialised, with the pools
        // set in between. The control module is left out of both loops because the tests start it
        // themselves.
        for (auto* m : {static_cast<QeModule*>(&builder), static_cast<QeModule*>(&properties),
                        static_cast<QeModule*>(&world), static_cast<QeModule*>(&dispatcher)}) {
            ASSERT_EQ(m->resolveDependencies(system), QE_OK);
        }
        builder.setPool(&pool);
        properties.setPool(&pool);
        world.setPool(&pool);
        dispatcher.setPool(&pool);
        control.setPool(&pool);
        control.setAssetSystem(&assets);
        for (auto* m : {static_cast<QeModule*>(&builder), static_cast<QeModule*>(&properties),
                        static_cast<QeModule*>(&world), static_cast<QeModule*>(&dispatcher)}) {
            ASSERT_EQ(m->initialise(), QE_OK);
        }
        // A template that names a component type without a factory is refused, so this comes
        // before any test creates templates.
        builder.getDefinitions()->factories.add(leafFactory, pool);
        ASSERT_EQ(control.resolveDependencies(system), QE_OK);
    }
    void TearDown() override
    {
        // The control module goes first, while the dispatcher's queue, the world's list and the
        // asset system it registered with are still there to be unregistered from. The tests may
        // already have shut it down, or may never have initialised it.
        control.shutdown();
        dispatcher.shutdown();
        world.shutdown();
        builder.shutdown();
        properties.shutdown();
        qeSetPerformanceCounterSource(realClock);
        QeDirectoryTest::TearDown();
    }

    // One tick of the engine: the dispatcher hands out the queued messages, then the control
    // module does its update. A message posted before the call is handled inside it, unless the
    // budget runs out first.
    void frame()
    {
        dispatcher.update(QeFrameTiming());
        control.update(QeFrameTiming());
    }
    QeAssetFactory* factory(uint32_t type) { return assets.findFactory(type); }
    // Does what a section does when it loads an asset. The data block points straight at the bytes
    // of text, and a const char* argument makes a temporary string that is gone after the calling
    // statement, so a read left to a job should be given a string that lives on, as kTwoKarts
    // does. Returns null when no factory has the type.
    QeDSTAsset* create(uint32_t type, const std::string& text)
    {
        static const QeAssetPlacement placement = {0, 1};
        QeAssetFactory* f = factory(type);
        return f != nullptr ? f->onAssetBufferCreate(QeDataBlock{const_cast<char*>(text.data()), uint32_t(text.size())},
                                                     QeDataBlock{nullptr, 0}, 1, placement)
                            : nullptr;
    }
    // Unloads an asset in two steps. onAssetDestroy starts the removal of the spawned objects,
    // each of which holds a reference to the asset, and the frames in between let those messages
    // be handled. The buffer goes once the count is 0. The limit of 16 frames turns a reference
    // that is never given back into a failed test instead of an endless loop.
    void destroy(uint32_t type, QeDSTAsset* asset)
    {
        factory(type)->onAssetDestroy(asset, 1);
        // The unspawning messages; they count against the frame's budget too.
        for (int i = 0; i < 16 && asset->getRefCount() != 0; ++i)
            frame();
        ASSERT_EQ(asset->getRefCount(), 0u);
        factory(type)->onAssetBufferDestroy(asset, 1);
    }
    QeWorldObjectList& list() { return *world.getList(); }

    QePerformanceCounterSource realClock = nullptr;
    QeTestPool pool;
    QeConfig config;
    QeDSTAssetSystem assets;
    FakeModuleSystem system{&pool};
    QeApplicationServices application;
    QeGameObjectBuilderModule builder;
    QePropertiesModule properties;
    QeWorldObjectModule world;
    QeWorldMessageDispatcherModule dispatcher;
    QeWorldObjectControlModule control;
    QeComponentFactoryOf<QeTestLeaf> leafFactory;
};

constexpr uint32_t kTPLT = QeGameObjectTemplatesFactory::kTypeId;
constexpr uint32_t kINST = QeGameObjectInstancesFactory::kTypeId;

} // namespace

TEST(WorldObjectControl, NeedsItsModules)
{
    QeTestPool pool;
    FakeModuleSystem system(&pool);
    QeApplicationServices application;
    QeGameObjectBuilderModule builder;
    QeWorldObjectModule world;
    QeWorldMessageDispatcherModule dispatcher;
    QeWorldObjectControlModule control;
    const std::pair<const char*, QeModule*> needed[] = {
        {"Application", &application}, {"GameObjectBuilder", &builder}, {"WorldObjects", &world}, {"WorldMsgDisp", &dispatcher}};
    // Adds one module per pass and expects a refusal before each, which shows that every one of
    // the four is required and that a refused call can be repeated.
    for (const auto& n : needed) {
        EXPECT_EQ(control.resolveDependencies(system), QE_EINVAL) << "before " << n.first;
        system.modules[n.first] = n.second;
    }
    EXPECT_EQ(control.resolveDependencies(system), QE_OK);
    EXPECT_EQ(control.initialise(), QE_EFAULT); // no pool, no list, no queue
}

TEST_F(ControlTest, InitialiseAddsTheHandlersAndFactoriesAndReadsTheBudget)
{
    // Stored little-endian, 0x544C5054 is the bytes 54 50 4C 54, which read as T, P, L, T.
    EXPECT_EQ(QeGameObjectTemplatesFactory::kTypeId, 0x544C5054u); // "TPLT" in reading order
    ASSERT_EQ(control.initialise(), QE_OK);
    EXPECT_EQ(control.initialise(), QE_EALREADY);
    // The value used when the config has no createInstanceTimeBudget entry.
    EXPECT_EQ(control.getCreateBudgetMs(), 15.0f);
    EXPECT_NE(factory(kTPLT), nullptr);
    EXPECT_NE(factory(kINST), nullptr);
    QeMulticastMessageQueue* queue = dispatcher.getQueue();
    EXPECT_EQ(queue->handlerCount("CreateInstance"), 1u);
    EXPECT_EQ(queue->handlerCount("DestroyInstance"), 1u);
    EXPECT_EQ(control.shutdown(), QE_OK);
    EXPECT_EQ(factory(kTPLT), nullptr);
    EXPECT_EQ(factory(kINST), nullptr);
    EXPECT_EQ(queue->handlerCount("CreateInstance"), 0u);

    // The budget is read in initialise(), so the new value is set while the module is shut down.
    // The shutdown above is also what lets initialise() succeed again instead of giving
    // QE_EALREADY.
    ASSERT_EQ(config.set("WorldObjects.createInstanceTimeBudget", "2.5"), QE_OK);
    ASSERT_EQ(control.initialise(), QE_OK);
    EXPECT_EQ(control.getCreateBudgetMs(), 2.5f);
}

TEST_F(ControlTest, WithoutTheQueueOrWithTheTypeTakenInitialiseFails)
{
    // Shutting the dispatcher down takes its queue away, and the control module needs that queue
    // to register its handlers.
    dispatcher.shutdown();
    EXPECT_EQ(control.initialise(), QE_EFAULT);
    ASSERT_EQ(dispatcher.initialise(), QE_OK);
    QeDataBufferAssetFactory other(&pool);
    // Another factory takes the instances type first, so initialise() fails part of the way
    // through. The checks below make sure that it leaves neither its templates factory nor its
    // handlers behind.
    ASSERT_EQ(assets.registerFactory(&other, kINST), QE_OK);
    EXPECT_EQ(control.initialise(), QE_EALREADY);
    EXPECT_EQ(factory(kTPLT), nullptr); // undone
    EXPECT_EQ(dispatcher.getQueue()->handlerCount("CreateInstance"), 0u);
    assets.unregisterFactory(&other);
    // Once the type is free again the same module starts normally, so neither failed attempt left
    // it half initialised.
    EXPECT_EQ(control.initialise(), QE_OK);
}

TEST_F(ControlTest, AutoSpawnPostsOneCreateInstancePerInstanceAndUnloadingRemovesTheObjects)
{
    ASSERT_EQ(control.initialise(), QE_OK);
    std::vector<Heard> heard;
    // Registered after initialise(), so the queue already holds the control module's handler when
    // this one joins it.
    ASSERT_EQ(dispatcher.getQueue()->registerMulticastHandler<QeCreateInstanceMessage>(&hearCreate, &heard), QE_OK);
    QeDSTAsset* templates = create(kTPLT, kTemplates);
    ASSERT_NE(templates, nullptr);
    ASSERT_NE(builder.getDefinitions()->findTemplate("kart"), nullptr);

    // No workers are set, so the document is read inside this call: reading is back at 0 and both
    // messages are queued when it returns.
    QeDSTAsset* asset = create(kINST, kTwoKarts);
    ASSERT_NE(asset, nullptr);
    QeGameObjectInstancesAsset* instances = static_cast<QeGameObjectInstancesAsset*>(asset);
    EXPECT_EQ(asset->getTypeInfo(), &QeGameObjectInstancesAsset::typeInfo);
    EXPECT_EQ(instances->reading.load(), 0u);
    ASSERT_EQ(instances->list.count(), 2u);
    EXPECT_EQ(asset->getRefCount(), 2u); // one per queued message
    EXPECT_EQ(list().getActive().size(), 0u);

    frame();
    // In list order; the networked instance with mode 7.
    ASSERT_EQ(heard.size(), 2u);
    // The networked instance differs by the bit of value 2: 5 | 2 is 7.
    EXPECT_EQ(heard[0].name, "red");
    EXPECT_EQ(heard[0].mode, 5u);
    EXPECT_EQ(heard[1].name, "blue");
    EXPECT_EQ(heard[1].mode, 7u);
    ASSERT_EQ(list().getActive().size(), 2u);
    EXPECT_NE(list().findByName("red"), nullptr);
    EXPECT_EQ(control.spawnedCount(), 2u);
    // spawned runs parallel to list: entry 1 is the handle of the object made from the second
    // instance, "blue". A handle of 0 means that no object was made.
    ASSERT_NE(instances->spawned[1], 0u);
    EXPECT_EQ(control.findSpawned(instances->spawned[1]), list().findByName("blue"));
    EXPECT_EQ(asset->getRefCount(), 2u); // now one per object

    destroy(kINST, asset);
    EXPECT_EQ(list().getActive().size(), 0u);
    EXPECT_EQ(control.spawnedCount(), 0u);
    // Templates have no spawned objects to wait for here, so both steps can follow each other
    // without a frame in between.
    factory(kTPLT)->onAssetDestroy(templates, 1);
    factory(kTPLT)->onAssetBufferDestroy(templates, 1);
    EXPECT_EQ(builder.getDefinitions()->findTemplate("kart"), nullptr);
}

TEST_F(ControlTest, PackagedDocumentsAreReadByTheSameFactoriesAndSpawnAlike)
{
    ASSERT_EQ(control.initialise(), QE_OK);
    struct Package {
        // The compiled bytes have to stay in memory while the asset uses them, so each Package is
        // a local that lives until the end of the test.
        std::vector<uint64_t> words; // 16-aligned, as a section places it
        uint32_t size = 0;
        explicit Package(const std::string& text)
        {
            std::vector<uint8_t> bytes;
            std::string error;
            // An EXPECT rather than an ASSERT, because gtest's fatal assertions return from the
            // function and cannot be used in a constructor.
            EXPECT_TRUE(qetool::compileObjectDocument(std::vector<uint8_t>(text.begin(), text.end()), &bytes, &error)) << error;
            // Dividing by 8 rounds down, and the 2 extra words cover the rest and leave some
            // zeroed room: 100 bytes give 12 + 2 = 14 words, or 112 bytes. The factory is told the
            // true size, not the rounded one.
            words.assign(bytes.size() / 8 + 2, 0);
            memcpy(words.data(), bytes.data(), bytes.size());
            size = uint32_t(bytes.size());
        }
        QeDSTAsset* create(QeAssetFactory* f)
        {
            static const QeAssetPlacement placement = {0, 1};
            return f->onAssetBufferCreate(QeDataBlock{words.data(), size}, QeDataBlock{nullptr, 0}, 1, placement);
        }
    };
    Package templatesPackage(kTemplates), instancesPackage(kTwoKarts);
    QeDSTAsset* templates = templatesPackage.create(factory(kTPLT));
    ASSERT_NE(templates, nullptr);
    ASSERT_NE(builder.getDefinitions()->findTemplate("kart"), nullptr);
    QeDSTAsset* asset = instancesPackage.create(factory(kINST));
    ASSERT_NE(asset, nullptr);
    ASSERT_EQ(static_cast<QeGameObjectInstancesAsset*>(asset)->list.count(), 2u);
    frame();
    ASSERT_EQ(list().getActive().size(), 2u);
    EXPECT_NE(list().findByName("blue"), nullptr);
    destroy(kINST, asset);
    // The buffer step alone is enough to take the templates out of the builder's definitions, as
    // the next check shows.
    factory(kTPLT)->onAssetBufferDestroy(templates, 1);
    EXPECT_EQ(builder.getDefinitions()->findTemplate("kart"), nullptr);

    // Data that says it is a package but fails its checks is not read as text.
    Package broken(kTemplates);
    // Puts a number 64 above the block's real size into the second 32-bit word and leaves the
    // first word alone, so the data is still taken for a package and then fails its checks.
    reinterpret_cast<uint32_t*>(broken.words.data())[1] = broken.size + 64;
    // Has to exist before the call, since the error code is read from it afterwards; the factory
    // itself just returns null.
    QeErrnoScope scope;
    EXPECT_EQ(broken.create(factory(kTPLT)), nullptr);
    EXPECT_EQ(scope.code, QE_EFAULT);
}

TEST_F(ControlTest, TheReadJobRunsOnTheWorkerSetAndTheAssetWaitsForIt)
{
    QeTestHeap jobPool("workers", 1u << 20);
    QeWorkerThread worker(&jobPool, 3, 0); // attached, not running: the test runs the job
    QeWorkerSet workers(&jobPool, 4096);
    ASSERT_TRUE(worker.attach(&workers));
    workers.addWorker(&worker);
    // Set before initialise(), and it is what makes the read a job. Without workers the same call
    // reads the document at once.
    control.setWorkers(&workers);
    ASSERT_EQ(control.initialise(), QE_OK);
    QeDSTAsset* templates = create(kTPLT, kTemplates);
    QeDSTAsset* asset = create(kINST, kTwoKarts);
    ASSERT_NE(asset, nullptr);
    QeGameObjectInstancesAsset* instances = static_cast<QeGameObjectInstancesAsset*>(asset);
    // Returned at once, still being read: nothing is read or posted yet.
    EXPECT_EQ(instances->reading.load(), 1u);
    EXPECT_EQ(instances->list.count(), 0u);
    EXPECT_EQ(asset->getRefCount(), 0u);

    // The test stands in for the worker thread: it takes the job, runs it and sets its state by
    // hand. That gives a fixed point before the read and one after it, with no waiting on a real
    // thread.
    QeWorkerJob* job = workers.takeJob();
    ASSERT_NE(job, nullptr);
    EXPECT_STREQ(job->getName(), "InstancesReadJob");
    job->run(&worker);
    job->setState(0);
    EXPECT_EQ(instances->reading.load(), 0u);
    EXPECT_EQ(instances->list.count(), 2u);
    EXPECT_EQ(asset->getRefCount(), 2u);
    frame();
    EXPECT_EQ(list().getActive().size(), 2u);
    destroy(kINST, asset);
    factory(kTPLT)->onAssetBufferDestroy(templates, 1);
}

TEST_F(ControlTest, AnInstanceMessageMakesAnObjectAndItsHandleRemovesIt)
{
    ASSERT_EQ(control.initialise(), QE_OK);
    QeDSTAsset* templates = create(kTPLT, kTemplates);
    QeGameObjectInstance placed(pool);
    // The description is not owned by the message. Both placed and handle have to outlive the
    // frame that handles the message, since the handle is written then and not at the time of the
    // post.
    placed.setTemplateName("kart");
    placed.name.assign("spare");
    uint32_t handle = 0;
    // From here on the name create means this message and hides the fixture's create(), so the
    // templates are made above it.
    QeCreateInstanceMessage create;
    create.instance = &placed;
    create.slot = &handle;
    create.mode = 0; // built, not activated
    ASSERT_EQ(dispatcher.getQueue()->post(create), QE_OK);
    frame();
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(list().getInactive().size(), 1u);
    EXPECT_EQ(control.findSpawned(handle), list().getInactive()[0]);

    // A handle that no object has is simply ignored. It is posted ahead of the real one, so the
    // test also shows that the message behind it is still handled.
    QeDestroyInstanceMessage unknown;
    unknown.handle = handle + 1;
    QeDestroyInstanceMessage remove;
    remove.handle = handle;
    ASSERT_EQ(dispatcher.getQueue()->post(unknown), QE_OK);
    ASSERT_EQ(dispatcher.getQueue()->post(remove), QE_OK);
    frame();
    EXPECT_EQ(list().getInactive().size(), 0u);
    EXPECT_EQ(control.findSpawned(handle), nullptr);

    // An instance whose template is unknown makes nothing and fills no handle.
    placed.setTemplateName("bike");
    // Clears the pointer that goes with the old name, so the second message has to go by "bike"
    // and cannot fall back on the kart template.
    placed.objectTemplate = nullptr;
    handle = 0;
    ASSERT_EQ(dispatcher.getQueue()->post(create), QE_OK);
    frame();
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(control.spawnedCount(), 0u);
    factory(kTPLT)->onAssetBufferDestroy(templates, 1);
}

TEST_F(ControlTest, ObjectsRemovedByTheWorldAreNotRemovedTwice)
{
    ASSERT_EQ(control.initialise(), QE_OK);
    QeDSTAsset* templates = create(kTPLT, kTemplates);
    QeDSTAsset* asset = create(kINST, kTwoKarts);
    frame();
    ASSERT_EQ(list().getActive().size(), 2u);
    // The objects go without the control module being asked, so the handles stored in the asset no
    // longer lead to live objects when the asset is unloaded below.
    ASSERT_EQ(list().removeAll(), QE_OK); // a reload, say
    destroy(kINST, asset);                // still lets the asset go
    factory(kTPLT)->onAssetBufferDestroy(templates, 1);
}

TEST_F(ControlTest, CreationStopsForTheFrameOnceTheBudgetIsSpent)
{
    ASSERT_EQ(config.set("WorldObjects.createInstanceTimeBudget", "0.5"), QE_OK);
    ASSERT_EQ(control.initialise(), QE_OK);
    QeDSTAsset* templates = create(kTPLT, kTemplates);
    QeDSTAsset* asset = create(kINST, kTwoKarts);
    // Set after the assets are created, so it affects just the frames. Each reading of the clock
    // is now 1 ms later than the last against a budget of 0.5 ms.
    g_step = ticks(1.0); // every message takes longer than the budget
    frame();
    // The budget is checked against time already spent, so a frame still makes one object even
    // when that one costs more than the whole budget. The queue therefore keeps moving, one object
    // a frame in this case.
    EXPECT_EQ(list().getActive().size(), 1u); // the first one spent the budget
    frame();
    EXPECT_EQ(list().getActive().size(), 2u);
    // The clock is still stepping, so the removals are slowed down as well, which is why destroy()
    // runs several frames.
    destroy(kINST, asset);
    factory(kTPLT)->onAssetBufferDestroy(templates, 1);
}

TEST_F(ControlTest, WithoutABudgetAFrameCreatesEveryQueuedInstanceHoweverSlowTheClock)
{
    struct Case {
        const char* budget;
        // Added at each clock reading, so a single message costs at least this much if the clock
        // is read around it.
        double msPerMessage;
    } cases[] = {{"0", 1.0}, {"0", 1000.0}, {"-1", 50.0}};
    // Zero and a negative budget both mean no limit. Two instances at 1000 ms each would never fit
    // the default of 15 ms, yet one frame has to make both.
    for (const Case& c : cases) {
        ASSERT_EQ(config.set("WorldObjects.createInstanceTimeBudget", c.budget), QE_OK);
        ASSERT_EQ(control.initialise(), QE_OK);
        QeDSTAsset* templates = create(kTPLT, kTemplates);
        QeDSTAsset* asset = create(kINST, kTwoKarts);
        g_step = ticks(c.msPerMessage);
        frame();
        EXPECT_EQ(list().getActive().size(), 2u) << c.budget << " at " << c.msPerMessage << " ms a message";
        destroy(kINST, asset);
        factory(kTPLT)->onAssetBufferDestroy(templates, 1);
        // The clock stops and the module shuts down before the next case, because the budget is
        // read again in initialise() alone.
        g_step = 0;
        control.shutdown();
    }
}

TEST_F(ControlTest, DocumentsThatSpawnNothing)
{
    ASSERT_EQ(control.initialise(), QE_OK);
    // The "kart" template is loaded so that an instance of it could be spawned. What stops the
    // spawn in each case is then the document, not an absent template.
    QeDSTAsset* templates = create(kTPLT, kTemplates);
    struct Case {
        const char* what;
        std::string text;
        uint32_t instances; // read into the list
    };
    // The number is how many instances were read before the document ended or failed. "second one
    // broken" keeps its first instance in the list but spawns nothing, so a document that fails is
    // not half spawned. The 60 characters of "truncated" end 8 digits into the first uniqueid,
    // before any instance is complete.
    const Case cases[] = {
        {"autoSpawn off", "<instances count=\"1\" autoSpawn=\"false\">" + instance("a", "") + "</instances>", 1},
        {"count 0", "<instances count=\"0\"/>", 0},
        {"empty", "", 0},
        {"wrong root", "<templates/>", 0},
        {"bad count", "<instances count=\"x\"/>", 0},
        {"no template", "<instances count=\"1\"><instance name=\"a\"><overrides/></instance></instances>", 0},
        {"second one broken", "<instances count=\"2\">" + instance("a", "") + "<thing/></instances>", 1},
        {"truncated", kTwoKarts.substr(0, 60), 0},
    };
    for (const Case& c : cases) {
        QeDSTAsset* asset = create(kINST, c.text);
        ASSERT_NE(asset, nullptr) << c.what; // a document that fails still gives its asset
        QeGameObjectInstancesAsset* instances = static_cast<QeGameObjectInstancesAsset*>(asset);
        EXPECT_EQ(instances->list.count(), c.instances) << c.what;
        EXPECT_EQ(asset->getRefCount(), 0u) << c.what; // nothing posted
        frame();
        EXPECT_EQ(list().getActive().size(), 0u) << c.what;
        destroy(kINST, asset);
    }
    factory(kTPLT)->onAssetBufferDestroy(templates, 1);
}

TEST_F(ControlTest, MalformedTemplatesGiveNoAssetAndLeaveNoTemplate)
{
    ASSERT_EQ(control.initialise(), QE_OK);
    // The third text has a good "kart" followed by an empty template, so the template already read
    // has to be taken back when the second fails. The fourth names a component type that has no
    // factory. The last one stops before its closing tags.
    const char* cases[] = {
        "",
        "<instances/>",
        "<templates count=\"2\"><template name=\"kart\"><components size=\"1\">"
        "<component name=\"root\" type=\"WorldObject\"/></components></template><template/></templates>",
        "<templates count=\"1\"><template name=\"kart\"><components size=\"1\">"
        "<component name=\"root\" type=\"Nobody\"/></components></template></templates>",
        "<templates count=\"1\"><template name=\"kart\"><components size=\"1\">",
    };
    // The template map keeps the nodes it once used, so the second pass must take nothing more.
    int live = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (const char* text : cases) {
            EXPECT_EQ(create(kTPLT, text), nullptr) << text;
            EXPECT_EQ(builder.getDefinitions()->findTemplate("kart"), nullptr) << text;
        }
        if (pass == 0)
            live = pool.getLiveCount();
    }
    EXPECT_EQ(pool.getLiveCount(), live);
}

namespace {

// A component whose activation costs 4 ms on the fake clock. Building one without activating it
// costs nothing, so the time a frame spends can be counted exactly from the objects it activates.
class SlowLeaf : public QeTestLeaf {
public:
    static const QeObjectTypeInfo typeInfo; // "SlowLeaf", parent "TestLeaf"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno onActivate() override
    {
        advanceMs(4.0);
        return QE_OK;
    }
};
const QeObjectTypeInfo SlowLeaf::typeInfo("SlowLeaf", "SlowLeaf", &QeTestLeaf::typeInfo);

// Replaces kTemplates in the spawn tests: the same "kart", plus a "slow" template whose child is
// the SlowLeaf. A test picks its cost by the template name.
const char* kSlowTemplates = "<templates count=\"2\">"
                             "<template name=\"kart\"><components size=\"2\"><component name=\"root\" type=\"WorldObject\">"
                             "<component name=\"body\" type=\"TestLeaf\"/></component></components></template>"
                             "<template name=\"slow\"><components size=\"2\"><component name=\"root\" type=\"WorldObject\">"
                             "<component name=\"body\" type=\"SlowLeaf\"/></component></components></template></templates>";

// Writes down each call from the world as a word and the object's name, so a test can compare both
// the kinds of event and their order in one check.
struct Listener : QeWorldObjectListener {
    void onCreated(QeWorldObjectRecord& entry, bool restored) override
    {
        log.push_back(std::string(restored ? "restored " : "created ") + entry.getName());
    }
    QEerrno onRemoved(QeWorldObjectRecord& entry, bool archived) override
    {
        log.push_back(std::string(archived ? "archiving " : "removing ") + entry.getName());
        return QE_OK;
    }
    std::vector<std::string> log;
};

// Adds to the fixture an initialised control module, loaded templates, an id counter that starts
// fresh for each test, and a listener on the world.
class SpawnTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // Has to come before the templates are created below, since they name the SlowLeaf type.
        builder.getDefinitions()->factories.add(slowFactory, pool);
        control.setIdCounter(&ids);
        ASSERT_EQ(control.initialise(), QE_OK);
        templates = create(kTPLT, kSlowTemplates);
        ASSERT_NE(templates, nullptr);
        ASSERT_EQ(world.addListener(&listener), QE_OK);
    }
    void TearDown() override
    {
        // The listener leaves first, so it is not called for the objects that the shutdown
        // removes.
        world.removeListener(&listener);
        world.shutdown(); // the objects go before their templates and descriptions
        // gtest runs TearDown even when SetUp stopped at a failed assertion, so the templates may
        // not be there.
        if (templates != nullptr) {
            factory(kTPLT)->onAssetDestroy(templates, 1);
            factory(kTPLT)->onAssetBufferDestroy(templates, 1);
        }
        control.shutdown();
        // The base shuts the control and world modules down a second time, so both have to accept
        // a shutdown when they are already down.
        ControlTest::TearDown();
    }
    // Makes a description the fixture keeps until the test is over. Just the first byte of the id
    // is set, so descriptions meant to be different objects need different idByte values, while
    // giving the same one twice names the same object.
    QeGameObjectInstance* describe(const char* name, uint8_t idByte, uint8_t flags, const char* templateName = "kart")
    {
        instances.emplace_back(new QeGameObjectInstance(pool));
        QeGameObjectInstance* d = instances.back().get();
        d->name.assign(name);
        d->setTemplateName(templateName);
        d->uniqueId[0] = idByte;
        d->flags = flags;
        return d;
    }

    QeSpawnIdCounter ids;
    QeComponentFactoryOf<SlowLeaf> slowFactory{"SlowLeaf"};
    QeDSTAsset* templates = nullptr;
    Listener listener;
    // Holds pointers rather than the descriptions themselves, so an address given to a message or
    // a record stays good when the vector grows. As a member of the derived class it is destroyed
    // before the base's pool.
    std::vector<std::unique_ptr<QeGameObjectInstance>> instances;
};

// Prints the 16 bytes in memory order, so a 32-bit word shows its low byte first on a
// little-endian machine: a word of 1 reads as 01000000.
std::string hexId(const uint8_t* id)
{
    std::string s;
    char b[3];
    for (int i = 0; i < 16; ++i) {
        snprintf(b, sizeof(b), "%02x", id[i]);
        s += b;
    }
    return s;
}

} // namespace

TEST(SpawnIdCounter, StartsAtTwoAllOnesWordsAndWrapsThere)
{
    QeSpawnIdCounter counter;
    uint8_t id[16];
    // take() hands out the present value and then counts up. The id is four 32-bit words: the
    // first two stay all ones, and words 2 and 3 form one 64-bit count with word 2 as the low
    // half.
    counter.take(id);
    EXPECT_EQ(hexId(id), "ffffffffffffffff0000000000000000");
    counter.take(id);
    EXPECT_EQ(hexId(id), "ffffffffffffffff0100000000000000");
    counter.words[2] = 0xFFFFFFFFu;
    counter.take(id);
    EXPECT_EQ(counter.words[2], 0u);
    EXPECT_EQ(counter.words[3], 1u); // the carry into w3
    // The last value that may be handed out: the low word is FFFFFFFE and the high word all ones.
    // One step further would make the whole id all ones, so the count goes back to 0 instead.
    counter.words[2] = 0xFFFFFFFEu;
    counter.words[3] = 0xFFFFFFFFu;
    counter.take(id);
    EXPECT_EQ(hexId(id), "fffffffffffffffffeffffffffffffff");
    EXPECT_EQ(counter.words[2], 0u); // all ones is never handed out
    EXPECT_EQ(counter.words[3], 0u);
    EXPECT_EQ(counter.words[0], 0xFFFFFFFFu);
}

TEST_F(SpawnTest, TwoSpawnsInOneTickShareTheNameNeverTheId)
{
    QeWorldObjectRecord* a = nullptr;
    QeWorldObjectRecord* b = nullptr;
    ASSERT_EQ(control.spawnObject("kart", &a, nullptr), QE_OK);
    ASSERT_EQ(control.spawnObject("kart", &b, nullptr), QE_OK);
    // The name comes from the clock, which stands still here, so both spawns get the same one.
    // Telling the two apart is left to the ids from the counter.
    EXPECT_STREQ(a->getName(), "!23456789abcdef"); // "!" and the counter's 14 low digits
    EXPECT_STREQ(b->getName(), a->getName());
    EXPECT_EQ(hexId(a->objectId), "ffffffffffffffff0000000000000000");
    EXPECT_EQ(hexId(b->objectId), "ffffffffffffffff0100000000000000");
    EXPECT_EQ(control.spawnedCount(), 2u);
    EXPECT_EQ(control.spawnDescriptionCount(), 2u);
    EXPECT_EQ(listener.log, (std::vector<std::string>{"created !23456789abcdef", "created !23456789abcdef"}));

    // The module keeps one description for each object it spawned and gives it back with the
    // object. Removing a leaves b in place although they share a name, so the removal goes by the
    // record and not by the name.
    ASSERT_EQ(control.despawn(a), QE_OK);
    EXPECT_EQ(control.spawnedCount(), 1u);
    EXPECT_EQ(control.spawnDescriptionCount(), 1u);
    EXPECT_EQ(world.findObjectById(b->objectId), b);
    EXPECT_EQ(list().getActive().size(), 1u);
}

TEST_F(SpawnTest, AFailedSpawnKeepsNothing)
{
    // Starts as a value that is not null, so the check below proves that a failed spawn writes
    // null to it.
    QeWorldObjectRecord* entry = reinterpret_cast<QeWorldObjectRecord*>(1);
    EXPECT_NE(control.spawnObjectNamed("no_such_template", &entry, nullptr, "ghost"), QE_OK);
    const int live = pool.getLiveCount(); // after what a first build keeps for good
    EXPECT_NE(control.spawnObjectNamed("no_such_template", &entry, nullptr, "ghost"), QE_OK);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(control.spawnedCount(), 0u);
    EXPECT_EQ(control.spawnDescriptionCount(), 0u);
    EXPECT_EQ(pool.getLiveCount(), live); // the description went back
    EXPECT_TRUE(listener.log.empty());
}

TEST_F(SpawnTest, FindingByNameIgnoresCaseAndTakesTheFirstActive)
{
    QeWorldObjectRecord* hidden = nullptr;
    QeWorldObjectRecord* first = nullptr;
    QeWorldObjectRecord* second = nullptr;
    // Made first and left inactive, so it would be the first match if inactive objects were
    // searched too.
    ASSERT_EQ(world.createObject(*describe("kart", 1, 0), &hidden, QE_WORLD_OBJECT_MODE_INACTIVE), QE_OK);
    ASSERT_EQ(control.spawnObjectNamed("kart", &first, nullptr, "Kart"), QE_OK);
    ASSERT_EQ(control.spawnObjectNamed("kart", &second, nullptr, "KART"), QE_OK);
    // The comparison is between addresses: the lookup returns a pointer to the id inside the
    // record, so equality means this very record and not merely an equal id.
    for (const char* name : {"kart", "KART", "kArT"})
        EXPECT_EQ(world.findObjectByName(name), first->objectId) << name;
    EXPECT_EQ(world.findObjectById(world.findObjectByName("kart")), first);
    EXPECT_EQ(world.findObjectByName("karts"), nullptr);
    QeWorldObjectRecordArray all(pool);
    ASSERT_EQ(world.collectObjects(all), QE_OK);
    EXPECT_EQ(all.size(), 2u); // active objects only
}

TEST_F(SpawnTest, PersistObjectsSurviveDestroyAndArchiveObjectsComeBack)
{
    QeWorldObjectRecord* keeper = nullptr;
    QeWorldObjectRecord* again = nullptr;
    ASSERT_EQ(world.createObject(*describe("keeper", 1, QE_GAME_OBJECT_PERSIST), &keeper, QE_WORLD_OBJECT_MODE_ACTIVE), QE_OK);
    // Destroying a persist object reports QE_OK but leaves the object in place, and the listener
    // log at the end has no entry for it.
    EXPECT_EQ(world.destroyObject(keeper), QE_OK);
    EXPECT_NE(world.findObjectByName("keeper"), nullptr);
    // The same persist id again is the object already there.
    ASSERT_EQ(world.createObject(*describe("keeper", 1, QE_GAME_OBJECT_PERSIST), &again, QE_WORLD_OBJECT_MODE_ACTIVE), QE_OK);
    EXPECT_EQ(again, keeper);

    QeWorldObjectRecord* saved = nullptr;
    QeGameObjectInstance* d = describe("saved", 2, QE_GAME_OBJECT_ARCHIVE);
    ASSERT_EQ(world.createObject(*d, &saved, QE_WORLD_OBJECT_MODE_ACTIVE), QE_OK);
    ASSERT_EQ(world.destroyObject(saved), QE_OK);
    // The record is kept, out of reach of a lookup by name, until an object with the same
    // description is created. That create returns the same record and is reported as "restored",
    // not "created".
    EXPECT_TRUE(saved->isArchived());
    EXPECT_EQ(world.findObjectByName("saved"), nullptr);
    QeWorldObjectRecord* back = nullptr;
    ASSERT_EQ(world.createObject(*d, &back, QE_WORLD_OBJECT_MODE_ACTIVE), QE_OK);
    EXPECT_EQ(back, saved);
    EXPECT_TRUE(back->isActive());
    EXPECT_EQ(listener.log, (std::vector<std::string>{"created keeper", "created saved", "archiving saved",
                                                      "restored saved"}));
}

TEST_F(SpawnTest, InstanceMessagesStopAfterTheOneThatCrossesTheBudget)
{
    // The clock step is 0, so activation alone moves the time: the messages end at 4, 8, 12 and 16
    // ms. After the third, 12 ms is still under 15, so the fourth is begun; after it the other two
    // wait.
    for (int i = 0; i < 6; ++i) {
        QeCreateInstanceMessage m;
        m.instance = describe(("slow" + std::to_string(i)).c_str(), uint8_t(10 + i), 0, "slow");
        m.mode = QE_CREATE_INSTANCE_ACTIVATE;
        ASSERT_EQ(dispatcher.getQueue()->post(m), QE_OK);
    }
    // 4 ms each under 15 ms: the fourth message ends at 16 ms and is the last of the frame.
    frame();
    EXPECT_EQ(list().getActive().size(), 4u);
    // Just the dispatcher runs here, without the control module's update, so that the count read
    // below still covers the two messages of this tick.
    dispatcher.update(QeFrameTiming());
    EXPECT_EQ(list().getActive().size(), 6u);
    EXPECT_EQ(control.getInstancesThisFrame(), 2u);
    EXPECT_NE(world.findObjectByName("slow5"), nullptr);
}

TEST_F(SpawnTest, RestoringFromAWrittenRecordBringsTheObjectBackActive)
{
    QeWorldObjectRecord* original = nullptr;
    // No flags, so destroying the object below neither keeps nor archives it, and the written
    // record is the one way back.
    QeGameObjectInstance* d = describe("phoenix", 3, 0);
    ASSERT_EQ(world.createObject(*d, &original, QE_WORLD_OBJECT_MODE_ACTIVE), QE_OK);
    std::vector<uint8_t> bytes(4096);
    QeMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    QeLengthValueWriter writer;
    writer.setStream(&stream);
    ASSERT_EQ(original->writeRecord(writer), QE_OK);
    // The stream's position after writing is the length of the record; the rest of the 4096 bytes
    // is unused and is not handed over.
    const uint32_t size = uint32_t(stream.tell());
    ASSERT_EQ(world.destroyObject(original), QE_OK);
    EXPECT_EQ(world.findObjectByName("phoenix"), nullptr);

    struct Case {
        uint32_t size; // of the written record handed over
        bool back;
    };
    // The short record comes first, so anything it left behind would still be there when the full
    // one is restored.
    for (const Case& c : {Case{4, false}, Case{size, true}}) {
        QeCreateInstanceMessage m;
        m.instance = d;
        m.mode = QE_CREATE_INSTANCE_RESTORE | QE_CREATE_INSTANCE_ACTIVATE;
        m.payloadAllocator = &pool;
        // The payload needs its own allocation in each pass, because it belongs to the queued
        // message after the post and is freed through payloadAllocator. The test must not free it
        // or use it again.
        m.payload = pool.allocate(c.size, 8);
        m.payloadSize = c.size;
        memcpy(m.payload, bytes.data(), c.size);
        ASSERT_EQ(dispatcher.getQueue()->post(m), QE_OK); // the queued copy frees the payload
        frame();
        EXPECT_EQ(world.findObjectByName("phoenix") != nullptr, c.back) << c.size;
        EXPECT_EQ(list().getInactive().size(), 0u) << c.size; // a short record leaves nothing behind
    }
}
