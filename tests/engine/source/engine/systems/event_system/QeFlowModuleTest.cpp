// The flow module: its dependencies and set-up, the FLOW asset factory it registers, the frame
// update that ends the machine on "StateExit", and the script call "initialiseSystem".
#include "engine/systems/event_system/QeFlowModule.h"

#include "QeFlowTestStates.h"
#include "engine/systems/event_system/QeFlowAsset.h"
#include "engine/systems/event_system/QeFlowState.h"
#include "engine/systems/event_system/QeFlowStateMachine.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/streams/QeStream.h"
#include "engine/systems/script/QeScriptEnvironment.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

using namespace qevo;
using namespace flowtest;

namespace {

// Finds modules in a plain map, so a test can leave a dependency out or put the wrong module under
// a name. The map borrows its modules, and an unknown name gives null.
class FakeModuleSystem : public QeModuleSystem {
public:
    explicit FakeModuleSystem(QeIAllocPool* pool) : QeModuleSystem(pool) {}
    QeModule* findModule(const char* name) const override
    {
        auto it = modules.find(name);
        return it != modules.end() ? it->second : nullptr;
    }
    std::map<std::string, QeModule*> modules;
};

// Root has one child, A, and its link 1 leads to "StateExit", the name that ends the machine.
const char* kDocument = "<state_machine><state name=\"Root\"><link id=\"1\" target=\"StateExit\"/>"
                        "<state name=\"A\"/></state></state_machine>";

class FlowModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetTestStates();
        ASSERT_EQ(assets.initialise(64), QE_OK);
        // The names are the ones the modules ask for when they resolve their dependencies.
        system.modules = {{"Application", &application}, {"GameObjectBuilder", &builder}, {"ScriptSystem", &scripts}};
        builder.setPool(&scriptPool);
        ASSERT_EQ(builder.initialise(), QE_OK); // the script system registers its component there
        ASSERT_EQ(scripts.resolveDependencies(system), QE_OK);
        scripts.setPool(&scriptPool);
        ASSERT_EQ(scripts.initialise(), QE_OK);
        // The flow module gets its pool and asset system here but is not initialised, so a test
        // can set more, such as a storage manager, before start().
        flow.setPool(&pool);
        flow.setAssetSystem(&assets);
    }
    void TearDown() override
    {
        // Has to succeed in three situations: the module is running, was never started, or was
        // already shut down by the test.
        EXPECT_EQ(flow.shutdown(), QE_OK);
        // The script system goes after the flow module, which removes its script globals while
        // shutting down, and before the builder, where it registered its component.
        scripts.shutdown();
        builder.shutdown();
        EXPECT_EQ(g_liveStates, 0);
        // Counts the flow module's memory alone; the script system and the builder use a pool of
        // their own.
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    void start()
    {
        ASSERT_EQ(flow.resolveDependencies(system), QE_OK);
        ASSERT_EQ(flow.initialise(), QE_OK);
        ASSERT_NE(flow.getStateMachine(), nullptr);
        // The machine exists only after initialise(), and the state factories have to be in it
        // before a document is loaded, as states are made through them by name.
        registerTestStates(*flow.getStateMachine());
    }
    // The factory takes the document from either block. `asTemp` picks the one that holds the text
    // and leaves the other empty; without a registered factory the result is null.
    QeDSTAsset* createAsset(const char* text, bool asTemp = true)
    {
        // The length leaves out the terminating zero, so the reader has to go by the size.
        QeDataBlock block = {const_cast<char*>(text), uint32_t(strlen(text))};
        QeDataBlock none = {nullptr, 0};
        QeAssetFactory* factory = assets.findFactory(QeFlowAssetFactory::kTypeId);
        return factory != nullptr ? factory->onAssetBufferCreate(asTemp ? none : block, asTemp ? block : none, 7, {0, 1})
                                  : nullptr;
    }
    void destroyAsset(QeDSTAsset* asset)
    {
        QeAssetFactory* factory = assets.findFactory(QeFlowAssetFactory::kTypeId);
        // The asset is unplugged first and its memory released after that.
        factory->onAssetDestroy(asset, 7);
        factory->onAssetBufferDestroy(asset, 7);
    }
    QEerrno runScript(const std::string& text)
    {
        return scripts.getApplicationEnvironment()->runChunk(text.data(), text.size(), "flowtest");
    }
    QeFrameTiming frame(double real)
    {
        QeFrameTiming t = {};
        // Game time stands still while real time moves, so the walk is seen to go on without game
        // time.
        t.gameDelta = 0.0;
        t.realDelta = real;
        return t;
    }

    // Members are destroyed in reverse order: the flow module, declared last, goes before the
    // modules, asset system and pools it was given.
    qetest::QeTestPool pool;
    qetest::QeTestPool scriptPool;
    QeMemorySystem assetPool{QeAllocDesc("IXO_DST_ASSET_SYSTEM")};
    QeDSTAssetSystem assets{assetPool};
    qetest::QeTestPool systemPool;
    FakeModuleSystem system{&systemPool};
    QeApplicationServices application;
    QeGameObjectBuilderModule builder;
    QeScriptSystemModule scripts;
    QeFlowModule flow;
};

} // namespace

// The dependencies are added one at a time, so that a failure can be put down to the one that is
// still absent or of the wrong type.
TEST_F(FlowModuleTest, NeedsApplicationAndScriptSystem)
{
    EXPECT_STREQ(QeFlowModule::typeInfo.getShortName(), "FlowSystem");
    EXPECT_TRUE(QeFlowModule::typeInfo.isA(&QeModule::typeInfo));
    FakeModuleSystem partial(&systemPool);
    QeFlowModule other;
    EXPECT_EQ(other.resolveDependencies(partial), QE_EINVAL);
    partial.modules["Application"] = &application;
    EXPECT_EQ(other.resolveDependencies(partial), QE_EINVAL);
    // The name is found this time, so the refusal comes from the module's type.
    partial.modules["ScriptSystem"] = &application; // not a script system
    EXPECT_EQ(other.resolveDependencies(partial), QE_EINVAL);
    partial.modules["ScriptSystem"] = &scripts;
    EXPECT_EQ(other.resolveDependencies(partial), QE_OK);
    // No heap contexts: no "IXO_FLOW".
    EXPECT_EQ(other.initialise(), QE_EFAULT);
}

TEST_F(FlowModuleTest, AssetsLoadTheMachineAndExitEndsIt)
{
    start();
    ASSERT_NE(assets.findFactory(QeFlowAssetFactory::kTypeId), nullptr);
    QeDSTAsset* asset = createAsset(kDocument);
    ASSERT_NE(asset, nullptr);
    EXPECT_TRUE(asset->getTypeInfo()->isA(&QeFlowAsset::typeInfo));
    EXPECT_STREQ(QeFlowAsset::typeInfo.getParent()->getShortName(), "DSTAsset");
    destroyAsset(asset); // the document was consumed: the tree stays
    QeFlowStateMachine& machine = *flow.getStateMachine();
    ASSERT_NE(machine.getRoot(), nullptr);

    // Root's first update returns 0 and it stays; the second returns 1 and it takes link 1.
    // Entering uses the frame before these two and leaving the one after, so the exit shows in the
    // fourth frame.
    g_plans["Root"].updates = {0, 1};
    EXPECT_EQ(flow.update(frame(0.25)), QE_OK); // Root enters, A starts
    EXPECT_EQ(flow.update(frame(0.25)), QE_OK); // A enters, Root stays
    EXPECT_EQ(flow.update(frame(0.25)), QE_OK); // Root takes link 1
    // Taking a link only starts the leaving phase; the tree has to last until Root has left.
    EXPECT_NE(machine.getRoot(), nullptr);
    EXPECT_EQ(flow.update(frame(0.25)), QE_OK); // Root leaves with "StateExit"
    EXPECT_EQ(machine.getRoot(), nullptr);
    // The end of the machine drops the factories along with the tree.
    EXPECT_EQ(machine.factories.size(), 0u);
    EXPECT_EQ(g_liveStates, 0);
    // An update without a tree is still a success.
    EXPECT_EQ(flow.update(frame(0.25)), QE_OK);

    // Without factories a new document makes no states.
    asset = createAsset(kDocument, false);
    // This time the text came in the data block. The states' names are unknown now, which leaves
    // the tree empty but is no reason to refuse the asset.
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(machine.getRoot(), nullptr);
    destroyAsset(asset);
}

TEST_F(FlowModuleTest, ABadDocumentStillGivesTheAsset)
{
    start();
    QeDSTAsset* asset = nullptr;
    {
        // The factory returns an asset whether or not the document loads, so the load's error is
        // read from the error scope.
        QeErrnoScope scope;
        asset = createAsset("<state_machine><link id=\"1\" target=\"A\"/></state_machine>");
        EXPECT_EQ(scope.code, QE_ENOENT);
    }
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(flow.getStateMachine()->getRoot(), nullptr);
    destroyAsset(asset);
    // Makes the next allocation fail; -1 below turns the failing off again before teardown.
    pool.failAfter(0);
    EXPECT_EQ(createAsset(kDocument), nullptr) << "no memory for the asset";
    pool.failAfter(-1);
}

TEST_F(FlowModuleTest, ShutdownUnregistersTheFactory)
{
    start();
    QeFlowAssetFactory other(&pool, nullptr);
    // Refused because the module is already running. The same code further down has another cause:
    // the asset type is taken.
    EXPECT_EQ(flow.initialise(), QE_EALREADY);
    EXPECT_EQ(flow.shutdown(), QE_OK);
    EXPECT_EQ(assets.findFactory(QeFlowAssetFactory::kTypeId), nullptr);
    EXPECT_EQ(flow.getStateMachine(), nullptr);
    // A type that already has a factory: the registration's code.
    ASSERT_EQ(assets.registerFactory(&other, QeFlowAssetFactory::kTypeId), QE_OK);
    EXPECT_EQ(flow.initialise(), QE_EALREADY);
    // The failed initialise() has not displaced the factory that was there, and the shutdown after
    // it leaves that factory registered too, as its own unregistering still succeeds.
    EXPECT_EQ(assets.findFactory(QeFlowAssetFactory::kTypeId), &other);
    EXPECT_EQ(flow.shutdown(), QE_OK);
    EXPECT_EQ(assets.unregisterFactory(&other), QE_OK);
}

TEST_F(FlowModuleTest, ScriptsLoadDocumentsByFileName)
{
    const std::string dir = qetest::scratchDir("FlowModuleScripts");
    // Scripts name the file without "data/": 'flow/game.xml' is found under that folder of the
    // storage root.
    qetest::writeFile(dir + "/data/flow/game.xml", kDocument);
    QeMemorySystem storagePool{QeAllocDesc("IXO_STORAGE")};
    QeApplicationStorage storage(&storagePool);
    QeApplicationStorageDesc desc;
    qeDefaultApplicationStorageDesc(&desc);
    desc.storagePool = &storagePool;
    desc.scratchPool = &storagePool;
    desc.rootFolder = dir.c_str();
    ASSERT_EQ(storage.setUp(desc), QE_OK);
    // Given before start(), so the module already has it when the script calls arrive.
    flow.setStorageManager(storage.getStorageManager());
    start();

    EXPECT_EQ(runScript("assert(FlowSystem ~= nil and __StateMachine ~= nil)"), QE_OK);
    // The script call succeeds even when the file is not found. The code QE_ENOENT is seen by
    // calling the module directly, as done below.
    EXPECT_EQ(runScript("__StateMachine:initialiseSystem('flow/missing.xml')"), QE_OK);
    EXPECT_EQ(flow.getStateMachine()->getRoot(), nullptr);
    EXPECT_EQ(runScript("__StateMachine:initialiseSystem('flow/game.xml')"), QE_OK);
    ASSERT_NE(flow.getStateMachine()->getRoot(), nullptr);
    EXPECT_EQ(flow.getStateMachine()->getRoot()->getName(), QeInputActionIdWrapper("Root"));
    EXPECT_EQ(flow.initialiseSystem("flow/missing.xml"), QE_ENOENT);
    // Wrong arguments are script errors, not calls.
    EXPECT_EQ(runScript("__StateMachine:initialiseSystem({})"), QE_ENOEXEC);
    // Here the file name is right and the object is wrong: a plain table is not accepted in place
    // of the flow system.
    EXPECT_EQ(runScript("FlowSystem.initialiseSystem({}, 'flow/game.xml')"), QE_ENOEXEC);

    // Shut down by hand while the storage still exists, since the module holds its manager. The
    // script environment lives on, so the removal of the global can be checked.
    EXPECT_EQ(flow.shutdown(), QE_OK);
    EXPECT_EQ(runScript("assert(__StateMachine == nil)"), QE_OK);
    storage.tearDown();
}
