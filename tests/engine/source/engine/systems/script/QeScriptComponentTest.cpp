// The script component over a real script system and asset system: namespaces, hooks, the
// active list and the per-frame update, the saved values through the component's own state
// calls, and the script system's libraries and factories.
#include "engine/systems/script/QeScriptComponent.h"

#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/streams/QeBitStream.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeValueMap.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/script/QeScriptAsset.h"
#include "engine/systems/script/QeScriptStore.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeLuaProbe.h"
#include "support/QeTestPool.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Joins one script system, one asset system and one component factory on a shared pool. Tests add
// scripts with addScript and components with make, and both are recorded so that TearDown can undo
// them in a fixed order.
class ScriptComponentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(assets.initialise(64), QE_OK);
        scripts.setPool(&pool);
        // The asset system must be set before initialise: the factory that addScript looks up in
        // it is there afterwards, and is gone again after shutdown.
        scripts.setAssetSystem(&assets);
        ASSERT_EQ(scripts.initialise(), QE_OK);
        ASSERT_EQ(factories.add(factory, pool), QE_OK);
        // Borrowed from the script system, which closes it in shutdown. Nothing may use L after
        // that.
        L = scripts.getApplicationEnvironment()->getState();
    }
    // The order matters. Components go first because they hold references to the assets, then the
    // assets through their factory, and the script system last because its shutdown takes that
    // factory away.
    void TearDown() override
    {
        for (QeScriptComponent* c : components)
            EXPECT_EQ(c->release(factories), QE_OK);
        QeAssetFactory* assetFactory = assets.findFactory(QeScriptAssetFactory::kTypeId);
        for (uint64_t id : assetIds) {
            QeAssetEntry entry = {};
            // The entry is taken out of the asset system before its asset is destroyed, so no
            // lookup can return a dead pointer. The reference count must be 0 by then, also for
            // scripts that failed to load.
            ASSERT_TRUE(assets.takeAsset(id, &entry));
            EXPECT_EQ(entry.asset->getRefCount(), 0u) << "released components drop their reference";
            assetFactory->onAssetBufferDestroy(entry.asset, id);
        }
        for (QeValueMap* map : maps)
            map->destroy();
        EXPECT_EQ(scripts.shutdown(), QE_OK);
        EXPECT_EQ(assets.findFactory(QeScriptAssetFactory::kTypeId), nullptr);
    }

    // A script asset made the way a bundle section makes it.
    void addScript(uint64_t id, const std::string& text)
    {
        // Each text sits in its own heap allocation, so the pointer in the data block stays valid
        // when the vector grows and moves its elements.
        texts.push_back(std::make_unique<std::string>(text));
        QeDataBlock block = {texts.back()->data(), uint32_t(texts.back()->size())};
        QeAssetFactory* assetFactory = assets.findFactory(QeScriptAssetFactory::kTypeId);
        ASSERT_NE(assetFactory, nullptr);
        QeDSTAsset* asset = assetFactory->onAssetBufferCreate(block, QeDataBlock{nullptr, 0}, id, QeAssetPlacement{0, 1});
        ASSERT_NE(asset, nullptr);
        ASSERT_EQ(assets.addAsset(id, QeScriptAssetFactory::kTypeId, asset, block.data), QE_OK);
        // Recorded only after all checks passed, so TearDown does not ask for an asset that was
        // never added.
        assetIds.push_back(id);
    }
    // A component initialised as object `name`; scriptAsset is the property's text (null: none).
    QeScriptComponent* make(const char* name, const char* scriptAsset, QEerrno expect)
    {
        QeScriptComponent* component = static_cast<QeScriptComponent*>(factory.create());
        // The same name is used for the child added to the overrides below, which ties the
        // scriptAsset property to this component.
        component->name.set("script");
        QeGameObjectBuildContext context;
        context.instanceName = name;
        if (scriptAsset != nullptr) {
            QeValueMap* map = QeValueMap::create(pool);
            QeIValueTree* scope = nullptr;
            EXPECT_EQ(map->createChild(1, 0, &scope), QE_OK);
            EXPECT_EQ(map->addChild("script", scope), QE_OK);
            EXPECT_EQ(scope->setFromText("scriptAsset", qeValueTypeAssetGuid(), scriptAsset), QE_OK);
            // The context only borrows the map. It is kept here and destroyed in TearDown, after
            // the components have been released.
            maps.push_back(map);
            context.overrides = map;
        }
        // A failing code does not always mean an unusable component: without the property the
        // result is QE_ENOATTR, yet the component has a namespace and can be activated.
        EXPECT_EQ(component->initialise(context, resolver), expect) << name;
        // Added whatever initialise returned, so components that failed are released in TearDown
        // too.
        components.push_back(component);
        return component;
    }
    std::string probe(const char* expression) { return qetest::luaProbe(L, expression); }
    static QeFrameTiming frame(double realSeconds)
    {
        QeFrameTiming timing = {};
        timing.paused = true; // game time stands; scripts run on real time
        timing.realDelta = realSeconds;
        return timing;
    }

    // Declared first and therefore destroyed last, after the systems and factories that allocate
    // from it.
    qetest::QeTestPool pool;
    QeDSTAssetSystem assets{pool};
    QeScriptSystemModule scripts;
    QeComponentFactoryList factories;
    QeScriptComponentFactory factory{scripts};
    QeGameObjectAssetResolver resolver{&assets};
    lua_State* L = nullptr;
    std::vector<std::unique_ptr<std::string>> texts;
    std::vector<uint64_t> assetIds;
    std::vector<QeValueMap*> maps;
    std::vector<QeScriptComponent*> components;
};

// The hooks assign plain names, which land in the object's own namespace: started is read back as
// kart.started. The "or 0" parts start the counters, since the names are nil before the first
// update.
const char* const kHooks = "function initialise(c) started = c:getInstanceName() end\n"
                           "function destroy(c) stopped = true end\n"
                           "function update(dt) frames = (frames or 0) + 1; total = (total or 0) + dt end\n";

} // namespace

TEST_F(ScriptComponentTest, WithoutAScriptAssetTheNamespaceIsEmptyButActive)
{
    // Defines initialise and destroy as globals. Namespaces read globals through, so a component
    // without a script could pick these up by mistake, and hookRan would then be set.
    luaL_dostring(L, "function initialise() hookRan = true end function destroy() hookRan = true end");
    QeScriptComponent* lonely = make("lonely", nullptr, QE_ENOATTR);
    EXPECT_TRUE(lonely->hasNamespace());
    EXPECT_EQ(probe("type(lonely)"), "table");
    EXPECT_EQ(probe("lonely.component.Script:getInstanceName()"), "lonely");
    EXPECT_EQ(lonely->onActivate(), QE_OK);
    EXPECT_EQ(scripts.getActiveCount(), 1u) << "still on the active list";
    EXPECT_EQ(scripts.update(frame(0.016)), QE_OK);
    EXPECT_EQ(lonely->onDeactivate(), QE_OK);
    EXPECT_EQ(probe("hookRan"), "nil") << "no initialise or destroy without a script";
    EXPECT_EQ(scripts.getActiveCount(), 0u);

    // Tells a missing property from an empty one: no property gives QE_ENOATTR, the text "0x0"
    // gives QE_OK. Both end with a namespace and no asset.
    QeScriptComponent* zero = make("zero", "0x0", QE_OK);
    EXPECT_EQ(probe("type(zero.component)"), "table") << "id 0 is a present property naming no script";
    EXPECT_EQ(zero->getAsset(), nullptr);
}

TEST_F(ScriptComponentTest, HooksAndUpdateRunWithTheRealFrameTime)
{
    addScript(0x10, kHooks);
    QeScriptComponent* kart = make("kart", "0x10", QE_OK);
    EXPECT_EQ(kart->getAsset()->getRefCount(), 1u);
    // Loading the asset runs the chunk and so defines the hooks, but the initialise hook waits for
    // onActivate.
    EXPECT_EQ(probe("kart.started"), "nil");
    ASSERT_EQ(kart->onActivate(), QE_OK);
    EXPECT_EQ(probe("kart.started"), "kart");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(scripts.update(frame(0.25)), QE_OK);
    EXPECT_EQ(probe("kart.frames"), "3");
    // Three updates of 0.25 add up to exactly 0.75 in binary, so comparing the text is reliable.
    // It also shows that dt is the real time, since the timing is marked as paused.
    EXPECT_EQ(probe("kart.total"), "0.75");
    ASSERT_EQ(kart->onDeactivate(), QE_OK);
    EXPECT_EQ(probe("kart.stopped"), "true");
    scripts.update(frame(0.25));
    EXPECT_EQ(probe("kart.frames"), "3") << "inactive components get no update";
}

TEST_F(ScriptComponentTest, ScriptAssetsThatAreNotThereOrDoNotLoad)
{
    addScript(0x20, "this is not lua");
    addScript(0x21, "error('fails while running')");
    struct Case {
        const char* name;
        const char* assetId;
        QEerrno expect;
    };
    // One case for each stage: no asset under the id, text that does not compile, and a chunk that
    // compiles but raises when run. The last two give the same code.
    const Case cases[] = {
        {"absent", "0x99", QE_ENOENT},
        {"broken", "0x20", QE_EFAULT},
        {"failing", "0x21", QE_EFAULT},
    };
    for (const Case& c : cases) {
        QeScriptComponent* component = make(c.name, c.assetId, c.expect);
        EXPECT_FALSE(component->hasNamespace()) << c.name;
        EXPECT_EQ(component->getAsset(), nullptr) << c.name;
        // The failing chunk did begin to run, so its namespace has to be taken away again, not
        // merely left unfilled.
        EXPECT_EQ(probe(c.name), "nil") << c.name;
    }
}

TEST_F(ScriptComponentTest, TwoObjectsKeepTheirNamespacesApart)
{
    addScript(0x30, "count = 0\nfunction bump() count = count + 1 end\n");
    make("a", "0x30", QE_OK);
    make("b", "0x30", QE_OK);
    // Two calls on a and one on b. Had they shared one table, both counts would read 3.
    ASSERT_EQ(luaL_dostring(L, "a.bump() a.bump() b.bump()"), 0);
    EXPECT_EQ(probe("a.count"), "2");
    EXPECT_EQ(probe("b.count"), "1");
    EXPECT_EQ(probe("count"), "nil") << "nothing leaks into the globals";
    // Both components refer to one asset, so it is counted twice and not loaded as two.
    EXPECT_EQ(assets.findAsset(0x30)->getRefCount(), 2u);
}

TEST_F(ScriptComponentTest, OtherComponentsJoinTheComponentTable)
{
    QeScriptComponent* object = make("object", nullptr, QE_ENOATTR);
    // The value is pushed on the locked state and addToComponentTable takes it from the top of the
    // stack. The final check that the stack is empty shows it was consumed.
    lua_State* state = scripts.lockState();
    lua_pushinteger(state, 7);
    EXPECT_EQ(object->addToComponentTable("Other"), QE_OK);
    scripts.unlockState();
    EXPECT_EQ(probe("object.component.Other"), "7");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptComponentTest, SavedValuesTravelThroughTheComponent)
{
    addScript(0x40, "store = {lap = 3, name = 'Ana', boost = true, nested = {}}\n");
    QeScriptComponent* from = make("from", "0x40", QE_OK);
    // The target has no script of its own, so whatever is found in to.store later can only have
    // come from the stream.
    QeScriptComponent* to = make("to", nullptr, QE_ENOATTR);

    std::vector<uint8_t> bytes(1024);
    QeMemoryStream memory(bytes.data(), uint32_t(bytes.size()));
    QeLengthValueWriter writer;
    writer.setStream(&memory);
    // The scope must exist before the call. writeState returns QE_OK although it leaves a value
    // out, and only the scope's code tells of the skipped table.
    QeErrnoScope scope;
    EXPECT_EQ(from->writeState(writer), QE_OK);
    EXPECT_EQ(scope.code, QE_EDOOFUS) << "the nested table is skipped";
    // Limited to the bytes really written, so the reader meets the end of the data and not the
    // zeros behind it.
    QeMemoryReadStream input(bytes.data(), memory.tell());
    QeLengthValueReader reader;
    reader.setStream(&input);
    ASSERT_EQ(to->serialiseState(reader), QE_OK);
    // Number, string and boolean in one check: 3, "Ana" and true joined give "3Anatrue".
    EXPECT_EQ(probe("to.store.lap .. to.store.name .. tostring(to.store.boost)"), "3Anatrue");
    EXPECT_EQ(probe("to.store.nested"), "nil");

    QeINetSynchronisable* sync = static_cast<QeINetSynchronisable*>(from->queryInterface(&QeINetSynchronisable::typeInfo));
    ASSERT_NE(sync, nullptr);
    EXPECT_FALSE(sync->isPredicted());
    EXPECT_TRUE(sync->hasChanged());
    uint8_t buffer[2048] = {};
    QeBitStream out;
    out.attach(buffer, sizeof(buffer), true);
    ASSERT_EQ(sync->writeState(out), QE_OK);
    // Clears what the first transfer left, otherwise the check after readState would pass without
    // anything having been read.
    ASSERT_EQ(luaL_dostring(L, "to.store = nil"), 0);
    QeBitStream in;
    // The length is given in bits here, as reported by the writing stream, since the data need not
    // end on a byte boundary.
    in.attachBits(buffer, out.getWritePosition());
    ASSERT_EQ(static_cast<QeINetSynchronisable*>(to)->readState(in), QE_OK);
    EXPECT_EQ(probe("to.store.name"), "Ana");
    // Asking for the component's own type gives null, although asking for the network interface it
    // implements succeeds.
    EXPECT_EQ(from->queryInterface(&QeScriptComponent::typeInfo), nullptr);
}

TEST_F(ScriptComponentTest, ReleaseRemovesTheNamespace)
{
    make("gone", nullptr, QE_ENOATTR);
    QeScriptComponent* component = components.back();
    // Taken off the list because it is released by hand here. TearDown would otherwise release it
    // a second time.
    components.pop_back();
    EXPECT_EQ(component->release(factories), QE_OK);
    EXPECT_EQ(probe("gone"), "nil");
}

TEST(QeScriptSystemModule, LibrariesAndClassesAreBound)
{
    qetest::QeTestPool pool;
    QeScriptSystemModule scripts;
    scripts.setPool(&pool);
    ASSERT_EQ(scripts.initialise(), QE_OK);
    lua_State* L = scripts.getApplicationEnvironment()->getState();
    // Each chunk returns one boolean, which stays on the stack until the pop in the loop. The
    // vehicle table must exist but be empty, hence the check with next.
    const char* const checks[] = {
        "return type(vehicle) == 'table' and next(vehicle) == nil",
        "return type(Script.getInstanceName) == 'function'",
        "return type(BundleControl.loadBundle) == 'function' and type(BundleControl.unloadBundle) == 'function'",
        "return type(Vector4) == 'table'",
    };
    for (const char* check : checks) {
        ASSERT_EQ(luaL_dostring(L, check), 0) << check;
        EXPECT_TRUE(lua_toboolean(L, -1)) << check;
        lua_pop(L, 1);
    }
    EXPECT_NE(luaL_dostring(L, "Script.getInstanceName({})"), 0) << "only components answer";
    lua_pop(L, 1);
    scripts.shutdown();
    // No asset system is set in this test, and the pool must still be empty after shutdown.
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeScriptSystemModule, NeedsTheBuilderAndRegistersTheScriptFactory)
{
    qetest::QeTestPool pool;
    qetest::QeFakeModuleSystem system(&pool);
    QeApplicationServices application;
    QeGameObjectBuilderModule builder;
    QeScriptSystemModule scripts;
    system.modules["Application"] = &application;
    system.modules["ScriptSystem"] = &scripts;
    // "Application" is present this time, so the refusal can only be about the builder. Resolving
    // again after adding it succeeds, so a failed attempt does not block a later one.
    EXPECT_EQ(scripts.resolveDependencies(system), QE_EINVAL) << "no GameObjectBuilder";
    system.modules["GameObjectBuilder"] = &builder;
    ASSERT_EQ(scripts.resolveDependencies(system), QE_OK);
    builder.setPool(&pool);
    ASSERT_EQ(builder.resolveDependencies(system), QE_OK);
    // The builder is initialised before the script system, because the script factory is looked up
    // in the builder's definitions once scripts.initialise has run.
    ASSERT_EQ(builder.initialise(), QE_OK);
    scripts.setPool(&pool);
    ASSERT_EQ(scripts.initialise(), QE_OK);
    QeComponentFactory* found = builder.getDefinitions()->factories.find("Script");
    ASSERT_NE(found, nullptr);
    QeGameComponent* made = found->create();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getTypeInfo(), &QeScriptComponent::typeInfo);
    EXPECT_STREQ(QeScriptComponent::typeInfo.getShortName(), "Script");
    EXPECT_STREQ(QeScriptAsset::typeInfo.getShortName(), "ScriptAsset");
    EXPECT_TRUE(QeScriptAsset::typeInfo.isA(&QeDSTDataBufferAsset::typeInfo));
    // Given back to the factory that made it while the script system is still running. The systems
    // are then shut down in the reverse of their starting order.
    EXPECT_EQ(found->destroy(made), QE_OK);
    scripts.shutdown();
    builder.shutdown();
}
