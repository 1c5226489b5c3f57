// The wet weather kind over a small race with the project's values, the puddle's fades, and its
// puddles on the race's object spawner: laid at the idle puddle points for their owner, announced
// to the other machines, none on a client, and back in the pool once faded out.
#include "gameplay/powerups/types/PowerupTypeWetWeather.h"

#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/pickups/SpawnerComponents.h"
#include "gameplay/pickups/WetWeatherPuddleComponent.h"
#include "kart/animation/KartAnimVocabulary.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/driving/KartModifiers.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "runtime/source/gameplay/powerups/PowerupTestRig.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

namespace {

using namespace game;

// Fires wet weather from one of four karts and reads back its traces: bus messages, the track's
// wet switch, the players' wet flags, the kart flags and the speed factors. isDone both advances
// the weather and applies it for the frame, so tests reset the factors and call it before reading
// them. The last tests leave the weather out and lay puddles through a spawner system fed with
// hand-made objects, from laying through fade-out to reuse. This constant is the usual step, one
// frame at 60 Hz.
constexpr float kWetFrame = 1.0f / 60.0f;

struct WetWeatherTest : ::testing::Test {
    WetWeatherTest()
    {
        // The rig's players come without race data, and wet() reads the rain flag from it, so each
        // gets one here.
        for (uint32_t i = 0; i < kKarts; ++i) {
            raceData[i] = std::make_unique<PlayerRaceData>(race.players[i].get());
            race.players[i]->raceData = raceData[i].get();
        }
    }
    Kart& kart(uint32_t i) { return *race.karts[i]; }
    // Gives the kart a wet weather, uses it and takes it out of the holder, which is then empty
    // for the next shot while the weather runs on. The pointer is not the caller's to free: the
    // system's releaseAll destroys the object. Null when the holder got nothing.
    PowerupTypeWetWeather* fire(uint32_t i)
    {
        EXPECT_TRUE(race.system.forcePowerupOfType(kart(i), kPowerupWetWeather, true));
        PowerupType* object = kart(i).powerupHolder.held;
        if (object != nullptr)
            object->use(kart(i), 0);
        kart(i).powerupHolder.takeHeld();
        return static_cast<PowerupTypeWetWeather*>(object);
    }
    // Sets the factors back to the neutral 1, so values read afterwards come from the calls made
    // since.
    void clearFactors()
    {
        for (Kart* k : race.karts)
            for (float& f : k->locomotion.frameFactors)
                f = 1.0f;
    }
    float topSpeed(uint32_t i) { return kart(i).locomotion.frameFactors[KartLocomotion::FACTOR_MAX_SPEED]; }
    bool wet(uint32_t i) { return raceData[i]->wet != 0; }

    static constexpr uint32_t kKarts = 4;
    std::unique_ptr<PlayerRaceData> raceData[kKarts]; // outlives the race's power-ups
    powertest::PowerupRace race{kKarts};
    karttest::TestServices& services = race.race.services;
};

TEST_F(WetWeatherTest, ItRainsOnEveryoneButTheUsersTeamAndSlowsThem)
{
    // Karts 0 and 1 share a team, which makes 1 the sheltered mate and leaves 2 and 3 to be
    // soaked.
    services.playerTeams[race.players[0].get()] = 1;
    services.playerTeams[race.players[1].get()] = 1;
    PowerupTypeWetWeather* weather = fire(0);
    ASSERT_NE(weather, nullptr);
    EXPECT_EQ(race.sent("WETWEATHERSTART"), 1);
    ASSERT_EQ(services.wetSwitches.size(), 1u);
    EXPECT_TRUE(services.wetSwitches[0]);
    EXPECT_EQ(race.system.getActiveWetWeather(), weather);
    // Shelter is marked by the use itself, before the first isDone.
    EXPECT_EQ(kart(1).wetWeatherSheltered, 1);
    clearFactors();
    // 0 means still running; this call also writes the wet flags and speed factors checked below.
    EXPECT_EQ(weather->isDone(kWetFrame), 0);
    const float slowdown = getGameValue("powerups.wet_weather.slowdown")->asFloat();
    EXPECT_FALSE(wet(0));
    EXPECT_FALSE(wet(1));
    EXPECT_TRUE(wet(2) && wet(3));
    EXPECT_FLOAT_EQ(topSpeed(2), slowdown);
    EXPECT_FLOAT_EQ(topSpeed(1), 1.0f);
    EXPECT_FLOAT_EQ(topSpeed(0), getGameValue("powerups.wet_weather.attackerSpeedMult")->asFloat());
    EXPECT_EQ(kart(2).wetWeatherAffected, 1);
}

TEST_F(WetWeatherTest, ASecondOneEndsTheFirstAndSheltersItsUser)
{
    PowerupTypeWetWeather* first = fire(0);
    ASSERT_NE(first, nullptr);
    // The kind's limit keeps a second from the holders; another machine's use makes one anyway.
    PowerupTypeWetWeather own;
    // Made without a factory, so it has to be given its system by hand before use.
    own.system = &race.system;
    PowerupTypeWetWeather* second = &own;
    second->use(kart(2), 0);
    EXPECT_EQ(race.sent("WETWEATHEREND"), 1); // for the first user
    EXPECT_EQ(race.system.getActiveWetWeather(), second);
    EXPECT_TRUE(first->isReplaced());
    // Being replaced does not destroy the first object; it reports done at its next call instead.
    EXPECT_EQ(first->isDone(kWetFrame), 1);
    EXPECT_EQ(kart(0).wetWeatherSheltered, 1);
    clearFactors();
    EXPECT_EQ(second->isDone(kWetFrame), 0);
    EXPECT_FALSE(wet(0));
    // The first user is sheltered from the second rain, so it is neither slowed nor given the
    // attacker's multiplier any more.
    EXPECT_FLOAT_EQ(topSpeed(0), 1.0f);
    EXPECT_TRUE(wet(1) && wet(3));
}

TEST_F(WetWeatherTest, DrsCoverAndTheRaceOptionDecideWhoIsSlowedAndWet)
{
    struct Row {
        const char* what;
        bool drs, covered, option;
        bool slowed, wetFrame;
    };
    // DRS keeps the affected flag off but not the slowdown, while cover and the option prevent
    // both.
    const Row rows[] = {
        {"open road", false, false, false, true, true},
        {"DRS", true, false, false, true, false},
        {"under cover", false, true, false, false, false},
        {"option 22", false, false, true, false, false},
    };
    for (const Row& row : rows) {
        services.coveredKarts.clear();
        if (row.covered)
            services.coveredKarts.push_back(&kart(1));
        services.wetSlowsNobody = row.option;
        PowerupType drsObject(kPowerupDrs, 1);
        // A local of this pass, so the kart's pointer to it has to be cleared before the pass
        // ends.
        kart(1).activeDrs = row.drs ? &drsObject : nullptr;
        kart(1).wetWeatherAffected = 0;
        PowerupTypeWetWeather* weather = fire(0);
        clearFactors();
        EXPECT_EQ(weather->isDone(kWetFrame), 0);
        EXPECT_EQ(topSpeed(1) < 1.0f, row.slowed) << row.what;
        EXPECT_EQ(kart(1).wetWeatherAffected != 0, row.wetFrame) << row.what;
        kart(1).activeDrs = nullptr;
        // Ends the weather, so that the kind's limit lets the next row fire a new one.
        race.system.releaseAll();
    }
}

TEST_F(WetWeatherTest, ARestartOrTheEndOfItsLifeDriesTheTrack)
{
    PowerupTypeWetWeather* weather = fire(0);
    weather->onRaceRestart();
    EXPECT_EQ(race.sent("WETWEATHEREND"), 1);
    EXPECT_FALSE(services.wetSwitches.back());
    EXPECT_FALSE(wet(2));
    EXPECT_EQ(race.system.getActiveWetWeather(), nullptr);
    race.system.releaseAll(); // destroying it sends nothing more
    EXPECT_EQ(race.sent("WETWEATHEREND"), 1);

    PowerupTypeWetWeather* timed = fire(1);
    float t = 0.0f;
    // The step that ends the weather is not added to t, hence t + 0.5 below. If the twentieth step
    // of 0.5 s ends it, t is 9.5 and the run took 10 s. The margin allows one step either way, and
    // the 60 s cap stops the loop should the weather not end.
    while (timed->isDone(0.5f) == 0 && t < 60.0f)
        t += 0.5f;
    EXPECT_NEAR(t + 0.5f, getGameValue("powerups.wet_weather.LifeTime")->asFloat(), 0.51f);
    EXPECT_EQ(race.sent("WETWEATHEREND"), 2);
    EXPECT_EQ(race.system.getActiveWetWeather(), nullptr);
}

// The results screen closing dries the track like a restart; however a wet weather ends, it
// stops listening for that screen, so no call reaches it once it is gone.
TEST_F(WetWeatherTest, TheResultsScreenClosingDriesTheTrackAndEveryEndStopsListening)
{
    PowerupTypeWetWeather* weather = fire(0);
    ASSERT_NE(weather, nullptr);
    ASSERT_EQ(services.resultsListeners.size(), 1u);
    services.closeResults();
    EXPECT_EQ(race.sent("WETWEATHEREND"), 1);
    EXPECT_FALSE(services.wetSwitches.back());
    EXPECT_FALSE(wet(2));
    EXPECT_EQ(race.system.getActiveWetWeather(), nullptr);
    EXPECT_TRUE(services.resultsListeners.empty());
    services.closeResults();
    EXPECT_EQ(race.sent("WETWEATHEREND"), 1) << "once";
    race.system.releaseAll();

    struct Row {
        const char* how;
        std::function<void(PowerupTypeWetWeather&)> end;
    };
    const Row rows[] = {
        {"restart", [](PowerupTypeWetWeather& w) { w.onRaceRestart(); }},
        {"quit", [](PowerupTypeWetWeather& w) { w.onRaceQuit(); }},
        {"its life's end", [](PowerupTypeWetWeather& w) {
             // At most 200 steps of half a second, so a weather that does not end fails the test
             // instead of hanging it.
             int frames = 0;
             while (w.isDone(0.5f) == 0)
                 ASSERT_LT(++frames, 200);
         }},
        {"replaced", [this](PowerupTypeWetWeather& w) {
             PowerupTypeWetWeather newer;
             newer.system = &race.system;
             newer.use(kart(2), 0);
             EXPECT_EQ(w.isDone(kWetFrame), 1);
             EXPECT_FALSE(w.isListeningForResults());
             // Ending the newer weather takes its own listener away, so the empty-list check after
             // the row speaks for both weathers.
             newer.onRaceRestart();
         }},
    };
    for (const Row& row : rows) {
        PowerupTypeWetWeather* running = fire(1);
        ASSERT_NE(running, nullptr) << row.how;
        EXPECT_TRUE(running->isListeningForResults()) << row.how;
        row.end(*running);
        EXPECT_FALSE(running->isListeningForResults()) << row.how;
        EXPECT_TRUE(services.resultsListeners.empty()) << row.how;
        race.system.releaseAll();
    }
}

TEST_F(WetWeatherTest, APuddleFadesInOverItsTransitionAndSlowsOthers)
{
    struct Row {
        float transition;
        float at;    // s after the spawn delay
        float scale;
    };
    // Full size is 3: with a transition of 2 s, one second in gives half of it, 1.5. A transition
    // of 0 must give full size at once.
    const Row rows[] = {{2.0f, 0.0f, 0.0f}, {2.0f, 1.0f, 1.5f}, {2.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 3.0f}};
    for (const Row& row : rows) {
        WetWeatherPuddleComponent puddle;
        puddle.tuning.spawnDelay = 1.0f;
        puddle.tuning.transitionTime = row.transition;
        puddle.tuning.lifeTime = 5.0f;
        puddle.tuning.accelMult = 0.5f;
        puddle.tuning.speedMult = 0.6f;
        puddle.activate(&kart(0));
        // Steps to the spawn delay of 1 s plus the row's time. The small allowance keeps rounding
        // in the summed time from adding a step, and 100 steps cover 5 s, more than the 3 s the
        // longest row needs.
        for (int step = 0; step < 100 && puddle.time + 1e-4f < 1.0f + row.at; ++step)
            puddle.update(0.05f);
        // One step of 0.05 s changes the size by 3 * 0.05 / 2 = 0.075, so the margin forgives a
        // single step.
        EXPECT_NEAR(puddle.getScale(), row.scale, 0.08f) << row.transition << " " << row.at;
    }
    WetWeatherPuddleComponent puddle;
    puddle.tuning.speedMult = 0.6f;
    puddle.tuning.accelMult = 0.5f;
    puddle.activate(&kart(0));
    clearFactors();
    // Called straight after activate, so the slowdown here does not wait for the puddle to grow.
    // The owner is spared, and the other kart gets the tuned multipliers.
    puddle.slowKart(kart(0));
    puddle.slowKart(kart(1));
    EXPECT_FLOAT_EQ(topSpeed(0), 1.0f);
    EXPECT_FLOAT_EQ(topSpeed(1), 0.6f);
    EXPECT_FLOAT_EQ(kart(1).locomotion.frameFactors[KartLocomotion::FACTOR_ACCELERATION], 0.5f);
}

} // namespace

// A sheltered kart's networks play the sheltered look when the rain starts and again when it
// ends; a kart that gets wet hears nothing of it.
TEST_F(WetWeatherTest, ShelteredKartsHearTheShelteredRequestAtTheStartAndTheEnd)
{
    services.playerTeams[race.players[0].get()] = 1;
    services.playerTeams[race.players[1].get()] = 1;
    qetest::QeTestPool pool;
    // Kart 1 is on the user's team and stays dry, kart 2 is soaked; both get a skin so that their
    // request histories can be compared.
    KartSkinComponent sheltered(pool, nullptr), soaked(pool, nullptr);
    kart(1).skinComponent = &sheltered;
    kart(2).skinComponent = &soaked;
    auto requests = [](const KartSkinComponent& skin) {
        uint32_t out[KartSkinComponent::kRequestHistory];
        const uint32_t count = skin.getRequestHistory(out);
        return std::vector<uint32_t>(out, out + count);
    };
    PowerupTypeWetWeather* weather = fire(0);
    ASSERT_NE(weather, nullptr);
    EXPECT_EQ(requests(sheltered), (std::vector<uint32_t>{eReqMagicWetTyre}));
    weather->onRaceRestart();
    EXPECT_EQ(requests(sheltered), (std::vector<uint32_t>{eReqMagicWetTyre, eReqMagicWetTyre}));
    EXPECT_TRUE(requests(soaked).empty());
    race.system.releaseAll();
    // The skins are locals while the karts belong to the fixture, so the pointers must go before
    // the skins do.
    kart(1).skinComponent = kart(2).skinComponent = nullptr;
}

namespace {

// A puddle object made without a world: its spawnable component and its puddle.
struct PuddleObject {
    // Wires the hierarchy by hand: parent links lead from the components to the root, and the
    // root's child list lets findComponent reach the puddle.
    explicit PuddleObject(SpawnerSystem& system)
    {
        static const uint8_t id[16] = {};
        children[0] = &component;
        children[1] = &puddle;
        root.children = children;
        root.count = 2;
        component.parent = &root;
        puddle.parent = &root;
        component.system = &system;
        component.type = kSpawnPuddle;
        record = std::make_unique<qevo::QeWorldObjectRecord>(id, nullptr, &root);
    }
    ~PuddleObject()
    {
        // The child list and the components are members destroyed before the root, so the root is
        // emptied first and does not see dead children.
        root.children = nullptr;
        root.count = 0;
    }
    qevo::QeGameComponentHierarchy root;
    SpawnableObjectComponent component;
    WetWeatherPuddleComponent puddle;
    qevo::QeGameComponent* children[2] = {};
    std::unique_ptr<qevo::QeWorldObjectRecord> record;
};

// Supplies the spawner with objects in place of a world, activating both components itself. It
// owns what it makes until it is destroyed: a removal only deactivates the spawnable component, so
// records handed out stay valid. Holding the objects by pointer keeps their addresses fixed when
// the list grows.
struct PuddleMaker final : SpawnableObjectMaker {
    explicit PuddleMaker(SpawnerSystem& owner) : system(owner) {}
    qevo::QeWorldObjectRecord* makeObject(const char*) override
    {
        objects.push_back(std::make_unique<PuddleObject>(system));
        objects.back()->component.onActivate();
        objects.back()->puddle.onActivate();
        return objects.back()->record.get();
    }
    void removeObject(qevo::QeWorldObjectRecord* object) override
    {
        for (auto& o : objects)
            if (o->record.get() == object)
                o->component.onDeactivate();
    }
    SpawnerSystem& system;
    std::vector<std::unique_ptr<PuddleObject>> objects;
};

// Takes the place of the network: counts the spawn announcements and checks that they are for
// puddles.
struct CountingSink final : SpawnMessageSink {
    void sendSpawn(uint32_t type, const float*, uint32_t, uint32_t, uint32_t, uint32_t) override
    {
        EXPECT_EQ(type, uint32_t(kSpawnPuddle));
        ++sent;
    }
    uint32_t sent = 0;
};

// Four puddle points, one of them spawning by itself (so no wet weather's), over a started
// spawner, with the project's puddle values.
struct PuddleRig {
    PuddleRig()
    {
        heaps.setUp({"SPAWNERS", "SYSTEM_MODULES"});
        system.setMemoryContexts(&heaps.table);
        EXPECT_EQ(system.initialise(), qevo::QE_OK);
        system.setObjectMaker(&maker);
        system.setMessageSink(&sink);
        system.setNetworkRole(network::kNetworkRoleOffline);
        system.setRaceEntered(1);
        EXPECT_EQ(system.createObjectSpawner(kSpawnPuddle, 2, 1), qevo::QE_OK);
        for (uint32_t i = 0; i < 4; ++i) {
            PlaceableSpawnerComponent& point = points[i];
            point.type = kSpawnPuddle;
            point.system = &system;
            point.spawningActive = i == 3 ? 1 : 0;
            EXPECT_EQ(point.onActivate(), qevo::QE_OK);
            // Without a world object the point takes no transform of its own.
            std::fill(std::begin(point.spawnTransform), std::end(point.spawnTransform), 0.0f);
            point.spawnTransform[0] = point.spawnTransform[5] = point.spawnTransform[10] = point.spawnTransform[15] = 1.0f;
            // Points lie 20 apart, at 0, 20, 40 and 60, so a puddle's position tells which point
            // it belongs to.
            point.spawnTransform[12] = 20.0f * float(i);
        }
        system.startSpawners();
        owner = race.join();
    }
    ~PuddleRig()
    {
        for (PlaceableSpawnerComponent& point : points)
            point.onDeactivate();
        system.shutdown(); // the spawner goes before its maker
    }
    // Declared first, so the game values are loaded before the other members are built and outlive
    // them.
    powertest::ProjectPowerupTuning tuning;
    gametest::GameSystemTestHeaps heaps;
    SpawnerSystem system;
    PuddleMaker maker{system};
    CountingSink sink;
    PlaceableSpawnerComponent points[4];
    karttest::KartRace race;
    Kart* owner = nullptr;
};

} // namespace

TEST(WetWeatherPuddle, AWetWeatherLaysOneAtEachIdlePointForItsOwner)
{
    PuddleRig rig;
    ASSERT_EQ(layWetWeatherPuddles(rig.system, *rig.owner), 3u) << "the point that spawns by itself is no puddle point";
    EXPECT_EQ(rig.sink.sent, 3u) << "each laid puddle is announced";
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(rig.points[i].isOut()) << i;
        // Follows the laid object from its point: the remembered component's parent is the root,
        // which finds the puddle by type.
        const auto* puddle = static_cast<const WetWeatherPuddleComponent*>(
            rig.points[i].remembered->parent->findComponent(&WetWeatherPuddleComponent::typeInfo));
        ASSERT_NE(puddle, nullptr);
        EXPECT_TRUE(puddle->isActive());
        EXPECT_EQ(puddle->getOwner(), rig.owner);
        EXPECT_FLOAT_EQ(puddle->baseTransform[12], 20.0f * float(i)) << "it lies at its point";
        EXPECT_FLOAT_EQ(puddle->getScale(), 0.0f) << "and shows only after its delay";
    }
    EXPECT_EQ(layWetWeatherPuddles(rig.system, *rig.owner), 0u) << "while they lie, the points are taken";

    rig.system.setNetworkRole(network::kNetworkRoleClient);
    // With the points freed, a result of 0 comes from the client role and not from points still
    // taken.
    for (PlaceableSpawnerComponent& point : rig.points)
        point.reset();
    EXPECT_EQ(layWetWeatherPuddles(rig.system, *rig.owner), 0u) << "a client's puddles are the host's";
}

// Faded out, a puddle goes back to its spawner, and its point takes the next wet weather's. The
// pool hands the puddles out in another order the second time: a point whose old puddle now lies
// at another point has none of its own out.
TEST(WetWeatherPuddle, OnceFadedOutItIsParkedAndItsPointLaysAgain)
{
    PuddleRig rig;
    ASSERT_EQ(layWetWeatherPuddles(rig.system, *rig.owner), 3u);
    ObjectSpawner& spawner = *rig.system.getObjectSpawner(kSpawnPuddle);
    const PuddleTuning& tuning = static_cast<WetWeatherPuddleComponent*>(
        rig.points[0].remembered->parent->findComponent(&WetWeatherPuddleComponent::typeInfo))->tuning;
    // Delay, fade-in, lying time and fade-out make up a puddle's whole life: a delay of 1,
    // transitions of 2 and a lying time of 5 give 1 + 4 + 5 = 10 s.
    const float life = tuning.spawnDelay + 2.0f * tuning.transitionTime + tuning.lifeTime;
    ASSERT_GT(life, 0.0f) << "the project's puddle values";
    auto puddlesOut = [&rig] {
        uint32_t out = 0;
        for (uint32_t i = 0; i < 3; ++i)
            out += rig.points[i].isOut() ? 1 : 0;
        return out;
    };
    float t = 0.0f;
    // Stops about half a second short of the end; the second loop goes on to a second past it, so
    // both checks keep clear of the exact moment. With a life of 10 s they come at 9.5 and 11 s.
    for (; t < life - 0.5f; t += 0.25f)
        rig.system.update(0.25f);
    EXPECT_EQ(puddlesOut(), 3u) << "still lying at " << t << " s";
    for (; t < life + 1.0f; t += 0.25f)
        rig.system.update(0.25f);
    EXPECT_EQ(puddlesOut(), 0u) << "all faded out by " << t << " s";
    // Taken before laying again, so an unchanged count shows that the three puddles came from the
    // pool and not from the maker.
    const uint32_t made = spawner.getCreatedCount();
    EXPECT_EQ(layWetWeatherPuddles(rig.system, *rig.owner), 3u);
    EXPECT_EQ(spawner.getCreatedCount(), made) << "the parked puddles are laid again";
}
