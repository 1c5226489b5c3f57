// The game module: its look-ups, its 74 systems against the project's memory maps, the per-frame
// update with the pause rule and the game clock, the online pump, the deferred values change,
// "exitNow", the game time and the module creators.
#include "engine/systems/debug/QePropertiesModule.h"
#include "engine/systems/event_system/QeEventModule.h"
#include "engine/systems/event_system/QeEventNode.h"
#include "base/core/values/QePropertyRegistry.h"
#include "ai/AISystems.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "base/core/QeConfig.h"
#include "databases/DatabasesSystem.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "gameplay/FileManager.h"
#include "gameplay/GameModule.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "architecture/high_level/ui/QeUICameraDirector.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "engine/systems/services/QeUIModule.h"
#include "ui/UIManager.h"
#include "gameplay/GameValueDatabaseModule.h"
#include "gameplay/presentation/LoadingSteps.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeMemoryContext.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "gameplay/GameCoreSystems.h"
#include "gameplay/GameRenderModule.h"
#include "gameplay/ghosts/RaceSystemGhost.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "osd/HudSystems.h"
#include "renderer/scene/pipeline/QeRnDebugParameters.h"
#include "runtime/source/gameplay/GameModuleRig.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"
#include "ui/UIManager.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace game;
using namespace qevo;
using gametest::ProjectContexts;
using gametest::declaredPools;
using gametest::kMaps;

namespace {

// Counts the calls a system receives; `log` collects them across systems in call order.
class ProbeSystem : public GameSubsystem {
public:
    ProbeSystem(std::vector<std::string>* calls, const char* label, bool isActive, bool paused)
        : log(calls), name(label)
    {
        active = isActive ? 1 : 0;
        runWhilePaused = paused ? 1 : 0;
    }
    QEerrno initialise() override { return note("init", QE_OK); }
    QEerrno registerComponentTypes() override { return note("types", QE_OK); }
    void onGameValuesChanged() override { note("values", QE_OK); }
    QEerrno update(float step) override
    {
        lastStep = step;
        return note("update", QE_OK);
    }
    QEerrno shutdown() override { return note("shutdown", QE_OK); }

    float lastStep = -1.0f;

private:
    QEerrno note(const char* what, QEerrno result)
    {
        log->push_back(std::string(what) + ":" + name);
        return result;
    }
    std::vector<std::string>* log;
    const char* name;
};

// A probe of a type of its own, below the systems' base type.
class TypedProbeSystem : public ProbeSystem {
public:
    using ProbeSystem::ProbeSystem;
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getType() const override { return &typeInfo; }
};
const QeObjectTypeInfo TypedProbeSystem::typeInfo("TypedProbe", "TypedProbeSystem", &GameSubsystem::typeInfo);

struct ProbeSpec {
    const char* name;
    bool active;
    bool paused;
};

// The shared module part over probe systems and a pool of the test's own.
class ProbeModule : public GameModuleBase {
public:
    ProbeModule(std::vector<ProbeSpec> specs, std::vector<std::string>* calls) : probes(std::move(specs)), log(calls) {}
    std::vector<ProbeSystem*> made;

    TypedProbeSystem* addTypedProbe(const char* name)
    {
        auto* system = qeNewFromPool<TypedProbeSystem>(pool, log, name, true, false);
        return addSystem(system) == QE_OK ? system : nullptr;
    }

protected:
    QEerrno acquireModulePool() override
    {
        pool = &testPool;
        return QE_OK;
    }
    QEerrno createSystems() override
    {
        for (const ProbeSpec& spec : probes) {
            made.push_back(qeNewFromPool<ProbeSystem>(pool, log, spec.name, spec.active, spec.paused));
            addSystem(made.back());
        }
        return QE_OK;
    }

private:
    qetest::QeTestPool testPool;
    std::vector<ProbeSpec> probes;
    std::vector<std::string>* log;
};

QeFrameTiming frame(double step, bool paused)
{
    QeFrameTiming timing{};
    timing.paused = paused;
    timing.gameDelta = paused ? 0.0 : step;
    timing.realDelta = step;
    return timing;
}

std::vector<std::string> callsOf(const std::vector<std::string>& log, const char* what)
{
    std::vector<std::string> out;
    for (const std::string& entry : log) {
        if (entry.rfind(std::string(what) + ":", 0) == 0)
            out.push_back(entry.substr(entry.find(':') + 1));
    }
    return out;
}

uint32_t s_fakeNow = 0;
uint32_t fakeClock()
{
    return s_fakeNow;
}

class TestSession : public network::LobbySession {
public:
    bool isHost() const override { return host; }
    float getSessionTime() const override { return 42.5f; }
    void pumpTransport() override { ++pumps; }
    bool host = true;
    int pumps = 0;
};

} // namespace

TEST(GameModuleSystems, TheMemoryMapsDeclareEveryPoolOfTheTable)
{
    std::set<std::string> declared[3];
    for (uint32_t i = 0; i < 3; ++i)
        declared[i] = declaredPools(kMaps[i][1]);
    uint32_t count = 0;
    const GameSystemEntry* table = gameSystemTable(&count);
    ASSERT_EQ(count, 74u);
    for (uint32_t row = 0; row < count; ++row) {
        const GameSubsystemPools& pools = *table[row].pools;
        for (uint32_t p = 0; p < pools.count; ++p) {
            const std::string context = pools.list[p].context;
            const uint32_t map = context == "UPDATE" ? 0 : context == "APPLICATION" ? 1 : 2;
            EXPECT_EQ(declared[map].count(pools.list[p].name), 1u) << table[row].className << " " << pools.list[p].name;
        }
    }
}

// With the project's pools every system of the table starts; without them the systems that
// take pools answer 14 and the others still start.
TEST(GameModuleSystems, EverySystemStartsWithTheProjectsPools)
{
    ProjectContexts contexts;
    QeMemoryContextTable none;
    qetest::QeTestPool pool;
    uint32_t count = 0;
    const GameSystemEntry* table = gameSystemTable(&count);
    for (uint32_t row = 0; row < count; ++row) {
        for (QeMemoryContextTable* heaps : {&contexts.table, &none}) {
            GameSubsystem* system = table[row].create(pool);
            ASSERT_NE(system, nullptr) << table[row].className;
            system->setMemoryContexts(heaps);
            const QEerrno expected = heaps == &none && table[row].pools->count > 0 ? QE_EFAULT : QE_OK;
            EXPECT_EQ(system->initialise(), expected) << table[row].className;
            EXPECT_EQ(system->shutdown(), QE_OK) << table[row].className;
            qeDeleteFromPool(&pool, system);
        }
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(GameModuleUpdate, SystemsStartInOrderAndStopInReverse)
{
    std::vector<std::string> log;
    ProbeModule module({{"a", true, false}, {"b", false, false}, {"c", true, true}}, &log);
    ASSERT_EQ(module.initialise(), QE_OK);
    EXPECT_EQ(callsOf(log, "init"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(callsOf(log, "types"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(module.shutdown(), QE_OK);
    EXPECT_EQ(callsOf(log, "shutdown"), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(module.getSystemCount(), 0u);
}

// Paused: only active systems that run while paused are updated, the clock stands still and
// the frame count rises. A system never made active gets every call but update.
TEST(GameModuleUpdate, PauseRuleClockAndFrameCount)
{
    std::vector<std::string> log;
    ProbeModule module({{"running", true, false}, {"paused", true, true}, {"idle", false, true}}, &log);
    ASSERT_EQ(module.initialise(), QE_OK);
    module.setMillisecondClock(&fakeClock);

    struct Step {
        bool paused;
        std::vector<std::string> updated;
        float clock;
        uint32_t frames;
    };
    const Step steps[] = {
        {false, {"running", "paused"}, 0.5f, 1},
        {true, {"paused"}, 0.5f, 2},
        {true, {"paused"}, 0.5f, 3},
        {false, {"running", "paused"}, 1.0f, 4},
    };
    for (const Step& step : steps) {
        log.clear();
        EXPECT_EQ(module.update(frame(0.5, step.paused)), QE_OK);
        EXPECT_EQ(callsOf(log, "update"), step.updated) << step.frames;
        EXPECT_FLOAT_EQ(module.getGameClock(), step.clock);
        EXPECT_EQ(module.getFrameCount(), step.frames);
    }
    EXPECT_FLOAT_EQ(module.made[0]->lastStep, 0.5f);

    log.clear();
    module.notifyGameValuesChanged();
    EXPECT_EQ(module.shutdown(), QE_OK);
    EXPECT_EQ(callsOf(log, "values"), (std::vector<std::string>{"running", "paused", "idle"}));
    EXPECT_EQ(callsOf(log, "shutdown"), (std::vector<std::string>{"idle", "paused", "running"}));
}

// From another thread the change waits for the next update and comes before any update call;
// from the update thread it is applied at once.
TEST(GameModuleUpdate, ValuesChangeFromAnotherThreadIsAppliedAtTheNextUpdate)
{
    std::vector<std::string> log;
    ProbeModule module({{"a", true, false}, {"b", true, false}}, &log);
    ASSERT_EQ(module.initialise(), QE_OK);
    log.clear();

    std::thread render([&module] { module.notifyGameValuesChanged(); });
    render.join();
    EXPECT_TRUE(log.empty());
    module.update(frame(0.016, false));
    EXPECT_EQ(log, (std::vector<std::string>{"values:a", "values:b", "update:a", "update:b"}));

    log.clear();
    module.update(frame(0.016, false));
    EXPECT_EQ(callsOf(log, "values").size(), 0u) << "the flag was cleared";

    log.clear();
    module.notifyGameValuesChanged();
    EXPECT_EQ(log, (std::vector<std::string>{"values:a", "values:b"}));
    module.shutdown();
}

// On a fake clock: updates 20 ms apart pump once; one 31 ms after the first pumps again.
// Look-ups are remembered: each answer, a miss included, stays what a scan of the list gives,
// on every thread, until a system is added or the module shuts down.
TEST(GameModuleSystems, ALookUpAnswersAsTheScanDoesBeforeAndAfterASystemIsAdded)
{
    std::vector<std::string> log;
    ProbeModule module({{"a", true, false}, {"b", true, false}}, &log);
    ASSERT_EQ(module.initialise(), QE_OK);
    uint32_t index = 99;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(module.findSystem(&TypedProbeSystem::typeInfo), nullptr);
        EXPECT_EQ(module.findSystem(&GameSubsystem::typeInfo, &index), module.made[0]);
        EXPECT_EQ(index, 0u);
    }
    EXPECT_EQ(module.findSystem(nullptr), nullptr);

    TypedProbeSystem* late = module.addTypedProbe("late");
    ASSERT_NE(late, nullptr);
    std::vector<std::thread> finders;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        finders.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                uint32_t at = 99;
                if (module.findSystem(&TypedProbeSystem::typeInfo, &at) != late || at != 2)
                    wrong.fetch_add(1);
                if (module.findSystem(&GameSubsystem::typeInfo) != module.made[0])
                    wrong.fetch_add(1);
                if (module.findSystem(&AIManagerSystem::typeInfo) != nullptr)
                    wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& finder : finders)
        finder.join();
    EXPECT_EQ(wrong.load(), 0);

    EXPECT_EQ(module.shutdown(), QE_OK);
    EXPECT_EQ(module.findSystem(&TypedProbeSystem::typeInfo), nullptr);
    EXPECT_EQ(module.findSystem(&GameSubsystem::typeInfo), nullptr);
}

TEST(GameModuleUpdate, OnlinePumpAtMostOncePer31Milliseconds)
{
    std::vector<std::string> log;
    ProbeModule module({}, &log);
    ASSERT_EQ(module.initialise(), QE_OK);
    module.setMillisecondClock(&fakeClock);
    network::NetworkSystemModule network;
    TestSession session;

    module.update(frame(0.016, false)); // no session: nothing pumped, the time still counts
    network.setLobbySession(&session);
    struct Tick {
        uint32_t at;
        int pumps;
    };
    s_fakeNow = 1000;
    module.update(frame(0.016, false));
    const int first = session.pumps;
    const Tick ticks[] = {{1020, 0}, {1030, 0}, {1031, 1}, {1050, 1}, {1062, 2}};
    s_fakeNow = 1000;
    for (const Tick& tick : ticks) {
        s_fakeNow = tick.at;
        module.update(frame(0.016, false));
        EXPECT_EQ(session.pumps - first, tick.pumps) << tick.at;
    }
    network.setLobbySession(nullptr);
    module.shutdown();
}

using gametest::GameModuleRig;

TEST_F(GameModuleRig, RequiredAndOptionalModules)
{
    struct Case {
        const char* missing;
        QEerrno expect;
    };
    const Case cases[] = {{nullptr, QE_OK}, {"DebugOSD", QE_OK}, {"Properties", QE_OK}, {"Morpheme", QE_EINVAL},
                          {"SoundModule", QE_EINVAL}, {"AttachSystem", QE_EINVAL}, {"GameRenderModule", QE_EINVAL},
                          {"LocaleModule", QE_EINVAL}};
    for (const Case& c : cases) {
        QeModule* kept = c.missing != nullptr ? system.modules[c.missing] : nullptr;
        if (c.missing != nullptr)
            remove(c.missing);
        EXPECT_EQ(game->resolveDependencies(system), c.expect) << (c.missing ? c.missing : "none missing");
        if (c.missing != nullptr)
            system.modules[c.missing] = kept;
    }
    remove("GameModule");
    EXPECT_EQ(render->resolveDependencies(system), QE_EINVAL);
}

TEST_F(GameModuleRig, CreatesTheTableInOrderWithTheFourPausedAndFourActiveSystems)
{
    start();
    EXPECT_EQ(GameModule::getInstance(), game);
    ASSERT_EQ(game->getSystemCount(), GameModule::kSystemCount);
    uint32_t count = 0;
    const GameSystemEntry* table = gameSystemTable(&count);
    std::vector<std::string> paused, active;
    for (uint32_t row = 0; row < count; ++row) {
        GameSubsystem* system = game->getSystemAt(row);
        EXPECT_EQ(system, game->getSystemByRow(row));
        EXPECT_STREQ(system->getType()->getClassName(), table[row].className);
        EXPECT_EQ(system->owner, game);
        if (system->runWhilePaused)
            paused.push_back(table[row].className);
    }
    EXPECT_EQ(paused, (std::vector<std::string>{"PlayerSystem", "network::NetworkSystemModule", "FileManager", "ui::Manager"}));
    EXPECT_EQ(game->getNetworkSystem(), network::NetworkSystemModule::getInstance());
    ASSERT_NE(game->getCameraSystem(), nullptr);
    EXPECT_STREQ(game->getCameraSystem()->getType()->getClassName(), "CameraSystemModule");
    // The render module's one system, the race view, belongs to the game module and sleeps
    // unless the configuration draws a race.
    ASSERT_EQ(render->getSystemCount(), 1u);
    GameSubsystem* view = render->getSystemAt(0);
    EXPECT_STREQ(view->getType()->getClassName(), "RaceViewSystem");
    EXPECT_EQ(view->owner, game);
    EXPECT_EQ(view->active, 0);
    stop();
}

// "exitNow" in a race releases loaded set 3 and sends RACE_FLOW_UNINITIALISE once; in the front
// end it sends nothing.
TEST_F(GameModuleRig, ExitNowEndsARaceThatIsSetUp)
{
    start();
    MessageSystem* bus = game->getMessageSystem();
    ASSERT_EQ(bus, MessageSystem::getInstance());
    struct Listener {
        void onMessage(const GameMessageHeader*) { ++heard; }
        int heard = 0;
    } listener;
    MessageSubscription subscription;
    subscription.bind<Listener, &Listener::onMessage>(&listener);
    ASSERT_EQ(bus->subscribe("RACE_FLOW_UNINITIALISE", &subscription), QE_OK);

    worldMessages->post(QeExitNowMessage(0));
    worldMessages->dispatch();
    EXPECT_EQ(listener.heard, 0) << "front end: nothing to end";

    GameMessageHeader initialise{};
    bus->send(&initialise, "RACE_FLOW_INITIALISE", sizeof(initialise));
    EXPECT_TRUE(game->isRaceInitialised());
    game->getFileManager()->loadSet(3);
    worldMessages->post(QeExitNowMessage(0));
    worldMessages->dispatch();
    EXPECT_EQ(listener.heard, 1);
    EXPECT_FALSE(game->isRaceInitialised());
    EXPECT_EQ(game->getFileManager()->setStatus(3), 0u);
    worldMessages->post(QeExitNowMessage(0));
    worldMessages->dispatch();
    EXPECT_EQ(listener.heard, 1) << "once";

    subscription.cancel();
    stop();
    EXPECT_EQ(worldMessages->handlerCount("exitNow"), 0u);
}

// The values-ready step of set 3 tells every system once, at once on the update thread: the
// content store is built once.
TEST_F(GameModuleRig, TheValuesReadyStepTellsEverySystemOnce)
{
    start();
    DatabasesSystem* databases = game->getDatabases();
    ASSERT_NE(databases, nullptr);
    EXPECT_EQ(databases->getStore(), nullptr);
    GameValuesRefreshStep step;
    step.load(game);
    EXPECT_EQ(step.state, uint32_t(LOADING_STEP_LOADED));
    ASSERT_NE(databases->getStore(), nullptr);
    EXPECT_EQ(databases->getStore()->older, nullptr) << "built once";
    EXPECT_EQ(databases->active, 1);
    step.unload(game);
    EXPECT_EQ(step.state, uint32_t(LOADING_STEP_UNLOADED));
    stop();
}

// The game-value system gets the "Properties" module's registry from the game module, so the
// values are published as the property group "gvdb" while the game runs.
TEST_F(GameModuleRig, TheValueSystemPublishesThroughThePropertiesModule)
{
    QePropertiesModule* propertiesModule = static_cast<QePropertiesModule*>(system.modules["Properties"]);
    qetest::QeTestPool propertyPool;
    propertiesModule->setPool(&propertyPool);
    ASSERT_EQ(propertiesModule->initialise(), QE_OK);
    QePropertyRegistry* registry = propertiesModule->getRegistry();
    ASSERT_NE(registry, nullptr);
    start();
    GameValueDatabaseModule* values = game->getGameValueDatabase();
    EXPECT_EQ(values->getRegistry(), registry);
    EXPECT_EQ(values->getAssetSystem(), nullptr) << "the rig's application has no storage";
    EXPECT_EQ(values->getWorkers(), nullptr) << "nor a worker map";
    EXPECT_TRUE(registry->hasGroup("gvdb"));
    stop();
    EXPECT_FALSE(registry->hasGroup("gvdb"));
    EXPECT_EQ(propertiesModule->shutdown(), QE_OK);
}

// The crowds' component and visual-scripting node reach the builder's and event system's lists,
// once each however often the game starts.
TEST_F(GameModuleRig, CrowdFactoriesAreRegisteredWithTheWorldOncePerRecord)
{
    auto* builder = static_cast<QeGameObjectBuilderModule*>(system.modules["GameObjectBuilder"]);
    auto* events = static_cast<QeEventModule*>(system.modules["EventSystem"]);
    for (QeModule* module : {static_cast<QeModule*>(builder), static_cast<QeModule*>(events)}) {
        ASSERT_EQ(module->resolveDependencies(system), QE_OK);
        ASSERT_EQ(module->initialise(), QE_OK);
    }
    QeComponentFactoryList& factories = builder->getDefinitions()->factories;
    for (int round = 0; round < 2; ++round) {
        start();
        EXPECT_EQ(game->getComponentFactories(), &factories);
        EXPECT_EQ(game->getEventNodeRegistry(), events->getNodeRegistry());
        EXPECT_NE(factories.find("CrowdComponent"), nullptr) << round;
        QeValueName node;
        node.set("CrowdEventNode");
        EXPECT_NE(events->getNodeRegistry()->find(node), nullptr) << round;
        stop();
    }
    uint32_t links = 0;
    for (QeComponentFactory* f = factories.getHead(); f != nullptr && links < 1000; f = f->next)
        links += f == factories.find("CrowdComponent") ? 1 : 0;
    EXPECT_EQ(links, 1u) << "a record linked twice would loop the list";
    EXPECT_EQ(events->shutdown(), QE_OK);
    EXPECT_EQ(builder->shutdown(), QE_OK);
}

// The session's time on a client of a networked race; the game clock offline and on the host.
TEST_F(GameModuleRig, GameTimeFollowsTheSessionOnAClient)
{
    start();
    game->update(frame(0.25, false));
    EXPECT_FLOAT_EQ(game->getGameTime(), 0.25f);
    TestSession session;
    game->getNetworkSystem()->setLobbySession(&session);
    EXPECT_FLOAT_EQ(game->getGameTime(), 0.25f) << "host";
    session.host = false;
    EXPECT_FLOAT_EQ(game->getGameTime(), 42.5f) << "client";
    EXPECT_FLOAT_EQ(game->getRaceTime(), 0.0f);
    game->getNetworkSystem()->setLobbySession(nullptr);
    stop();
}

// "dvd", "dva" and "dvall" pick the renderer's "display" value, and do nothing without it.
TEST(GameRenderModuleDisplay, ChoosesTheDisplayOptionOnlyWhenItExists)
{
    static const char* const kValues[] = {"all", "ambientLight", "diffuseLight", "specularLight"};
    GameRenderModule::chooseDisplay(nullptr, "diffuselight"); // no parameters: nothing

    QeRnDebugParameters without;
    ASSERT_EQ(without.addEnumOption("lightCount", kValues, 4, 0), QE_OK);
    GameRenderModule::chooseDisplay(&without, "diffuselight");
    EXPECT_EQ(without.findOption("lightCount")->current, 0u);

    QeRnDebugParameters with;
    ASSERT_EQ(with.addEnumOption("display", kValues, 4, 0), QE_OK);
    struct Case {
        const char* value;
        uint32_t index;
    };
    for (const Case& c : {Case{"diffuselight", 2}, Case{"ambientlight", 1}, Case{"all", 0}}) {
        GameRenderModule::chooseDisplay(&with, c.value);
        EXPECT_EQ(with.findOption("display")->current, c.index) << c.value;
    }
}

TEST(GameModuleCreators, ExactClassNamesCreateTheirModules)
{
    EXPECT_EQ(QeModuleCreator::find("gamemodule"), nullptr);
    qetest::QeTestPool pool;
    struct Case {
        const char* name;
        const QeObjectTypeInfo* type;
    };
    const Case cases[] = {{"GameModule", &GameModule::typeInfo}, {"GameRenderModule", &GameRenderModule::typeInfo}};
    for (const Case& c : cases) {
        QeModuleCreator* creator = QeModuleCreator::find(c.name);
        ASSERT_NE(creator, nullptr) << c.name;
        QeModule* module = creator->create(pool);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->getTypeInfo(), c.type);
        creator->destroy(pool, module);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

// Every class of the creator table whose module exists in this build is created by its exact
// name and destroyed through its creator; the classes still to come have no creator.
TEST(GameModuleCreators, EveryExistingClassOfTheTableIsCreatedByName)
{
    static const char* const kTable[] = {
        "QeApplicationModule", "QeFileLoadMonitorModule", "QeFileCacheMonitorModule", "QeDebugDrawModule",
        "QePhysicsSystemModule", "QePhysicsUpdateStage1", "QePhysicsUpdateStage2", "QePhysicsUpdateStage3",
        "QePhysicsUpdateStage4", "QePhysicsUpdateStage5", "QePhysicsUpdateStage6", "QePhysicsUpdateStage7",
        "QePhysicsVehicleModule", "QeAnimatedCollisionModule", "QeGameObjectBuilderModule", "QeInputSystemModule",
        "QeViewportManagerModule", "QeStreamingSystemModule", "QeFileCacheModule", "QeSoundModule",
        "QeSoundGameParameterNodeModule", "QeWorldControlModule", "QePresenceModule", "QeDebugConsoleModule",
        "QeScriptSystemModule", "QeDebugOSDModule", "QeScriptEnvironmentModule", "QeWorldObjectModule",
        "QeWorldObjectControlModule", "QeWorldMessageDispatcherModule", "QeEventModule", "QeAnimModule",
        "QeAnimCompleteModule", "QeVideoModule", "QeSystemEventsModule", "QePropertiesModule", "QeUIModule",
        "QeUIRendererFenceModule", "QeLocaleModule", "QeDnetFileStreamerModule", "QeScreenshotModule",
        "QeAnimMorphemeModule", "QeAnimAvatarModule", "QeAttachmentSystemModule", "QeFlowModule",
        "QeAchievementsModule", "SaveSystemModule", "GameModule", "GameRenderModule", "SaveSystemRendererModule",
    };
    // Modules whose subsystems are not built yet.
    static const char* const kToCome[] = {"QeScriptEnvironmentModule"};
    std::set<std::string> toCome(std::begin(kToCome), std::end(kToCome));
    qetest::QeTestPool pool;
    for (const char* name : kTable) {
        QeModuleCreator* creator = QeModuleCreator::find(name);
        EXPECT_EQ(creator == nullptr, toCome.count(name) == 1) << name;
        if (creator == nullptr || std::string(name) == "QeApplicationModule")
            continue; // the application module is the process's one and only
        QeModule* module = creator->create(pool);
        ASSERT_NE(module, nullptr) << name;
        creator->destroy(pool, module);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

// Who drives the computer players' karts: the computer drivers in a race set up through the menus
// (they coasted there before) and in a command-line race, the line driver with "-drivers line".
TEST_F(GameModuleRig, TheComputerDriversDriveEveryRaceButALineDrivenOne)
{
    struct Row {
        const char* track;
        const char* drivers;
        bool computer;
        bool line;
    };
    const Row rows[] = {{nullptr, nullptr, true, false}, {"oval", "ai", true, false}, {"oval", "line", false, true}};
    for (const Row& row : rows) {
        qetest::QeTestPool configPool;
        QeConfig config;
        ASSERT_EQ(config.init(configPool), QE_OK);
        if (row.track != nullptr) {
            ASSERT_EQ(config.set("Race.track", row.track), QE_OK);
            ASSERT_EQ(config.set("Race.drivers", row.drivers), QE_OK);
        }
        application.setConfig(&config);
        start();
        auto* ai = static_cast<AIManagerSystem*>(game->findSystem(&AIManagerSystem::typeInfo));
        ASSERT_NE(ai, nullptr);
        EXPECT_EQ(ai->computerDriving, row.computer) << (row.track != nullptr ? row.drivers : "menus");
        EXPECT_EQ(ai->lineDriving, row.line) << (row.track != nullptr ? row.drivers : "menus");
        stop();
        application.setConfig(nullptr);
        config.release();
    }
}

// The projectiles take their sounds from the cue table the HUD's audio system keeps for the game.
TEST_F(GameModuleRig, TheWeaponsTakeTheirCuesFromTheHudAudioSystemsTable)
{
    start();
    const HudAudioSystem* audio = game->findSystem<HudAudioSystem>();
    const RaceSystemWeapons* weapons = game->findSystem<RaceSystemWeapons>();
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(weapons, nullptr);
    ASSERT_NE(audio->getCueTable(), nullptr);
    EXPECT_EQ(weapons->getCueTable(), audio->getCueTable());
    stop();
}

// The time-trial laps the ghosts record lower the best of the session the results screen reads.
TEST_F(GameModuleRig, TheGhostsRecordIntoTheCoordinatorsSession)
{
    start();
    const RaceSystemGhost* ghosts = game->findSystem<RaceSystemGhost>();
    NetRaceCoordinator* coordinator = game->findSystem<NetRaceCoordinator>();
    ASSERT_NE(ghosts, nullptr);
    ASSERT_NE(coordinator, nullptr);
    EXPECT_EQ(ghosts->getSessionState(), &coordinator->getSessionState());
    stop();
}

// Scripts reach the AI manager as the global "__AI", an object of the class registered under the
// manager's type name, while the game runs; after shutdown the global is gone.
TEST_F(GameModuleRig, ScriptsSeeTheAIManagerAsTheirGlobalAI)
{
    QeModule* builder = created["GameObjectBuilder"].second;
    ASSERT_EQ(builder->resolveDependencies(system), QE_OK);
    ASSERT_EQ(builder->initialise(), QE_OK); // the scripts file their component factory with it
    auto* scripts = static_cast<QeScriptSystemModule*>(created["ScriptSystem"].second);
    ASSERT_EQ(scripts->resolveDependencies(system), QE_OK);
    ASSERT_EQ(scripts->initialise(), QE_OK);
    start();
    auto* ai = game->findSystem(&AIManagerSystem::typeInfo);
    ASSERT_NE(ai, nullptr);
    lua_State* L = scripts->lockState();
    ASSERT_NE(L, nullptr);
    lua_getglobal(L, "__AI");
    ASSERT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    EXPECT_EQ(*static_cast<void**>(lua_touserdata(L, -1)), static_cast<void*>(ai));
    ASSERT_TRUE(lua_getmetatable(L, -1));
    lua_getfield(L, LUA_REGISTRYINDEX, "AIManagerSystem");
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "the class registered under the manager's type name";
    lua_settop(L, 0);
    scripts->unlockState();
    stop();
    L = scripts->lockState();
    lua_getglobal(L, "__AI");
    EXPECT_TRUE(lua_isnil(L, -1)) << "no manager left behind for the scripts";
    lua_settop(L, 0);
    scripts->unlockState();
    EXPECT_EQ(scripts->shutdown(), QE_OK);
    EXPECT_EQ(builder->shutdown(), QE_OK);
}

// Scripts reach the HUD audio system as "__bgm" while the game runs: play(1) asks for track 1.
TEST_F(GameModuleRig, ScriptsAskTheHudAudioForMusicThroughBgm)
{
    QeModule* builder = created["GameObjectBuilder"].second;
    ASSERT_EQ(builder->resolveDependencies(system), QE_OK);
    ASSERT_EQ(builder->initialise(), QE_OK);
    auto* scripts = static_cast<QeScriptSystemModule*>(created["ScriptSystem"].second);
    ASSERT_EQ(scripts->resolveDependencies(system), QE_OK);
    ASSERT_EQ(scripts->initialise(), QE_OK);
    start();
    auto* audio = static_cast<HudAudioSystem*>(game->findSystem(&HudAudioSystem::typeInfo));
    ASSERT_NE(audio, nullptr);
    lua_State* L = scripts->lockState();
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(luaL_dostring(L, "__bgm:play(1)"), 0) << lua_tostring(L, -1);
    lua_settop(L, 0);
    scripts->unlockState();
    EXPECT_EQ(audio->getRequestedTrack(), 1);
    stop();
    L = scripts->lockState();
    lua_getglobal(L, "__bgm");
    EXPECT_TRUE(lua_isnil(L, -1)) << "no system left behind for the scripts";
    lua_settop(L, 0);
    scripts->unlockState();
    EXPECT_EQ(scripts->shutdown(), QE_OK);
    EXPECT_EQ(builder->shutdown(), QE_OK);
}

// The menus' scene camera is viewport 0's camera and the UI's camera director drives it; when the
// flow comes back to the menus it takes viewport 0 back from whatever the race left there.
// The UI manager is active once initialised, so the module's own frames run it, paused or not:
// the first frame reads the menu devices, which the sign-in and multi-user controls then watch.
TEST_F(GameModuleRig, TheUIManagerRunsInTheModulesFramesFromItsInitialise)
{
    start();
    ui::Manager* manager = GameEventStructureFacade::findUIManager(game);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->active, 1);
    EXPECT_EQ(manager->getMenuDevices(), nullptr) << "no frame yet";
    game->update(frame(1.0 / 60.0, true));
    EXPECT_NE(manager->getMenuDevices(), nullptr);
    stop();
}

TEST_F(GameModuleRig, TheMenusSceneCameraIsViewportZerosAndTheDirectorsController)
{
    start();
    ui::Manager* manager = GameEventStructureFacade::findUIManager(game);
    ASSERT_NE(manager, nullptr);
    manager->update(1.0f / 60.0f);
    ASSERT_TRUE(manager->isSceneCameraAttached());
    CameraSystemModule* cameras = game->getCameraSystem();
    ASSERT_NE(cameras, nullptr);
    EXPECT_EQ(cameras->getStoredCamera(0), &manager->getSceneCamera());
    QeModule* uiModule = game->getUIModule();
    QeUISystem* ui = uiModule != nullptr ? static_cast<QeUIModule*>(uiModule)->getUISystem() : nullptr;
    if (ui != nullptr) {
        EXPECT_EQ(ui->getCameraDirector()->getController(), &manager->getSceneCamera());
    }
    game::UISceneCamera raceCamera;
    ASSERT_EQ(cameras->storeViewportCamera(&raceCamera, 0), QE_OK);
    manager->useSceneCamera();
    EXPECT_EQ(cameras->getStoredCamera(0), &manager->getSceneCamera());
    stop();
}
