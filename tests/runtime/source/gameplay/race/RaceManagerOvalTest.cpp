// A whole offline race on the project's oval: four scripted karts (moved volume by volume, no
// physics) behind the line, the grid start with a seeded wait on a fixed step, three laps, one
// kart that stalls, and the finish with its final order; the activation list is traced in order
// and in reverse at the end. The same race in the Refuel mode, with fuel pickups, and in Catch
// The Trophy, with trophy spawn points round the lap.
#include "gameplay/race/RaceManagerSystem.h"

#include "base/core/QeTrace.h"
#include "game_values/GameValue.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/pickups/FuelPickupRules.h"
#include "gameplay/pickups/PickupComponents.h"
#include "gameplay/pickups/PickupSystems.h"
#include "kart/component/Kart.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"
#include "kart/values/KartTuningValues.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "runtime/source/gameplay/race/RaceManagerFixture.h"
#include "runtime/source/gameplay/race/TrophyTestPieces.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/track_data/TrackSpaceTestTracks.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace game;
using namespace qevo;

namespace {

std::vector<std::string> g_trace;

void captureRace(const char* channel, const char* message)
{
    if (std::string(channel) == "RACE")
        g_trace.push_back(message);
}

QeMatrix4 inVolume(const TrackVolume* v)
{
    QeMatrix4 m;
    qeMatrixLerp(&m, v->getStartTransform(), v->getEndTransform(), 0.5f);
    m.row[3] = qeVec4Add(m.row[3], m.row[1]);
    m.row[3].w = 1.0f;
    return m;
}

class OvalRace : public racetest::RaceManagerFixture {
protected:
    void SetUp() override
    {
        RaceManagerFixture::SetUp();
        content.loadProject();
        kartTuningValues().refreshTrackProgress();
        track = buildDataTrack("oval.xml");
        race = std::make_unique<karttest::KartRace>();
        race->services.trackSpace = &track->space;
        manager.setTrackLengthOverride(-1.0f);
        RaceManagerSystem::Links links = s.links();
        links.karts = &race->module;
        manager.setLinks(links);
        s.grid.registerGameValues();
        s.grid.seedRandom(7);
        previous = qeSetTraceHook(&captureRace);
        g_trace.clear();
    }
    void TearDown() override
    {
        qeSetTraceHook(previous);
        RaceManagerFixture::TearDown();
    }
    int32_t knots() const { return track->space.getVolumeCount(kTrackMain, 0); }
    void place(uint32_t k)
    {
        const int32_t n = knots();
        Kart& kart = *race->module.getKart(k);
        kart.kartTransform = inVolume(track->space.getVolume(kTrackMain, 0, ((at[k] % n) + n) % n));
        kart.trackProgress.update(kDt);
        kart.positionTracker.updateDistance();
    }
    void send(const char* name)
    {
        GameMessageHeader header{};
        bus.bus.send(&header, name, sizeof(header));
    }

    static constexpr float kDt = 1.0f / 30.0f;
    std::unique_ptr<BuiltTrack> track;
    std::unique_ptr<karttest::KartRace> race;
    int32_t at[4] = {};
    QeTraceHook previous = nullptr;
};

} // namespace

TEST_F(OvalRace, ThreeLapsFromTheGridToTheFinalOrder)
{
    addPlayers({Player::eTypeProfile, Player::eTypeAI, Player::eTypeAI, Player::eTypeAI});
    for (uint32_t i = 0; i < 4; ++i) {
        // The scripted karts replace the fixture's bare ones.
        Kart* kart = race->join();
        player(i).setKart(kart);
        kart->setPlayer(&player(i));
    }
    initialiseRace(eModeRace, 3);
    ASSERT_EQ(manager.getModeSubsystem(), &s.grid);
    const uint32_t activated = manager.getActiveCount();
    ASSERT_EQ(g_trace.size(), activated);
    EXPECT_NE(g_trace.front().find("RaceStartGridSequence"), std::string::npos) << g_trace.front();
    EXPECT_NE(g_trace.back().find("PostEventCameraSystem"), std::string::npos) << g_trace.back();

    // The karts on the grid behind the line.
    const int32_t n = knots();
    ASSERT_GT(n, 20);
    for (uint32_t k = 0; k < 4; ++k) {
        at[k] = n - 2 - int32_t(k);
        place(k);
    }
    // Entry, then the start lights on a fixed step.
    s.flow.beginEvent();
    clock += 2.0f;
    s.flow.update(0.0f);
    send("RACE_FLOW_BEGIN");
    ASSERT_EQ(s.flow.getState(), RaceFlowSystem::eRaceStarting);
    for (int f = 0; f < 60 * 30 && s.flow.getState() == RaceFlowSystem::eRaceStarting; ++f) {
        s.grid.update(kDt);
        frame(kDt);
    }
    ASSERT_EQ(s.flow.getState(), RaceFlowSystem::eRaceRunning) << "the grid start ends in the race";

    // Kart k moves one volume every period[k] frames and parks once finished; kart 0 stalls after
    // its second lap.
    const int32_t period[4] = {1, 2, 3, 4};
    const int32_t stallAt = 2 * n + 5;
    for (int f = 0; f < 60 * 30 * 20 && s.flow.getState() == RaceFlowSystem::eRaceRunning; ++f) {
        for (uint32_t k = 0; k < 4; ++k) {
            if (f % period[k] == 0 && data(k).finished == 0 && !(k == 0 && at[k] >= stallAt))
                ++at[k];
            place(k);
        }
        for (uint32_t k = 0; k < 4; ++k)
            race->module.getKart(k)->positionTracker.update(race->module, false);
        frame(kDt);
        for (uint32_t k = 0; k < 4; ++k) {
            if (data(k).finished != 0)
                continue;
            EXPECT_LE(race->module.getKart(k)->trackProgress.lapCount, 3u) << "finished when the counter reaches 4";
        }
    }
    ASSERT_EQ(s.flow.getState(), RaceFlowSystem::eRaceFinished);
    EXPECT_EQ(data(0).finished, 0) << "the stalled kart";
    for (uint32_t k = 1; k < 4; ++k)
        EXPECT_EQ(race->module.getKart(k)->trackProgress.lapCount, 4u) << k;
    const float raceTime = manager.raceTime;
    s.flow.finishRace();

    const RaceRecordList& final = manager.getStandings().getFinalOrder();
    ASSERT_EQ(final.count, 4u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(final.items[i]->player, &player(i + 1)) << "faster karts first";
        EXPECT_EQ(final.items[i]->didNotFinish, 0);
    }
    for (uint32_t i = 0; i + 1 < 3; ++i)
        EXPECT_LT(final.items[i]->finishTime, final.items[i + 1]->finishTime);
    const RaceFinishRecord& stalled = *final.items[3];
    EXPECT_EQ(stalled.player, &player(0));
    EXPECT_EQ(stalled.didNotFinish, 1) << "the human who stalled did not finish";
    const float length = track->space.getMainLength();
    const float done = std::clamp((data(0).raceDistance - length) / (3.0f * length), 0.0f, 1.0f);
    EXPECT_NEAR(stalled.finishTime, raceTime + (1.0f - done) * final.items[2]->finishTime, 1e-2f);
    EXPECT_EQ(bus.count("RACE_EVENT_PLAYER_FINISHED"), 4u);

    g_trace.clear();
    send("RACE_FLOW_UNINITIALISE");
    ASSERT_EQ(g_trace.size(), activated);
    EXPECT_NE(g_trace.front().find("PostEventCameraSystem"), std::string::npos) << "reverse order";
    EXPECT_NE(g_trace.back().find("RaceStartGridSequence"), std::string::npos);
    EXPECT_EQ(s.flow.getState(), RaceFlowSystem::eRaceInactive);
}

// The Refuel mode on the oval: every tank burns while its driver works the pedals, fuel pickups
// that the object spawner places at three points of the lap refill the karts driving through
// them, one kart is damaged twice, and the race runs to its finish by laps (the local player's).
TEST_F(OvalRace, ARefuelRaceWithFuelPickupsRunsToTheFinish)
{
    kartTuningValues().refreshFuel();
    addPlayers({Player::eTypeProfile, Player::eTypeAI, Player::eTypeAI, Player::eTypeAI});
    for (uint32_t i = 0; i < 4; ++i) {
        Kart* kart = race->join();
        player(i).setKart(kart);
        kart->setPlayer(&player(i));
        kart->locallyDriven = true;
        kart->locomotion.pedalSum = 1.0f;
    }
    const int32_t n = knots();
    ASSERT_GT(n, 20);
    const int32_t pickupAt[3] = {n / 4, n / 2, 3 * n / 4};
    float positions[3][3];
    for (uint32_t i = 0; i < 3; ++i) {
        const QeVector4 p = inVolume(track->space.getVolume(kTrackMain, 0, pickupAt[i])).row[3];
        positions[i][0] = p.x;
        positions[i][1] = p.y;
        positions[i][2] = p.z;
    }
    const PickupSpawnList points = {positions, 3};
    FuelPickup pickups[3];
    ASSERT_EQ(s.objects.setSpawnPoints(SpawnerSystem::kSlotRefuel, &points), QE_OK);
    for (FuelPickup& pickup : pickups)
        ASSERT_EQ(s.objects.addObject(SpawnerSystem::kSlotRefuel, &pickup), QE_OK);
    s.fuel.setKartModule(&race->module);
    s.fuel.setEffects(&s.effects);
    s.fuel.setObjectSpawner(&s.objects);
    bus.listen("FUELCHANGE");

    initialiseRace(eModeRefuel, 3);
    ASSERT_TRUE(s.fuel.active);
    EXPECT_TRUE(s.objects.isCreated(SpawnerSystem::kSlotRefuel));
    EXPECT_EQ(s.objects.getPlacedCount(SpawnerSystem::kSlotRefuel), 3u);
    EXPECT_TRUE(s.effects.areFuelEffectGroupsOn());
    for (uint32_t k = 0; k < 4; ++k) {
        Kart& kart = *race->module.getKart(k);
        ASSERT_EQ(kart.fuelTank.enabled, 1) << k;
        kart.fuelTank.reset(); // the race start's behaviour reset
        EXPECT_FLOAT_EQ(kart.fuelTank.level, 1.0f);
        at[k] = n - 2 - int32_t(k);
        place(k);
    }
    for (const FuelPickup& pickup : pickups)
        EXPECT_EQ(pickup.state, PickupComponentBase::kStateAvailable);
    run();

    const FuelPickupValues values = FuelPickupValues::read();
    const int32_t period[4] = {1, 2, 3, 4};
    uint32_t collected = 0;
    for (int f = 0; f < 60 * 30 * 20 && s.flow.getState() == RaceFlowSystem::eRaceRunning; ++f) {
        for (uint32_t k = 0; k < 4; ++k) {
            Kart& kart = *race->module.getKart(k);
            if (f % period[k] == 0 && data(k).finished == 0)
                ++at[k];
            place(k);
            kart.fuelTank.update(kDt);
            for (uint32_t i = 0; i < 3; ++i) {
                if (((at[k] % n) + n) % n == pickupAt[i] && pickups[i].state == PickupComponentBase::kStateAvailable) {
                    pickups[i].collect(k, values, &s.fuel, &s.effects);
                    ++collected;
                }
            }
        }
        // The pickups' own clock (their update belongs to the pickups): back after the respawn time.
        for (FuelPickup& pickup : pickups) {
            if (pickup.state == PickupComponentBase::kStateCollected && (pickup.respawnTimer -= kDt) <= 0.0f)
                pickup.reset();
        }
        if (f == 100 || f == 200) {
            const float before = race->module.getKart(2)->fuelTank.level;
            kartSendMessage(*race->module.getKart(2), "KARTDAMAGED");
            EXPECT_NEAR(race->module.getKart(2)->fuelTank.level, before - 0.1f, 1e-5f) << "10 of 100";
        }
        if (f == 150) {
            float before[4];
            for (uint32_t k = 0; k < 4; ++k)
                before[k] = race->module.getKart(k)->fuelTank.level;
            game::KartMessage noKart = {{0, 0}, nullptr};
            bus.bus.send(&noKart.header, "KARTDAMAGED", sizeof(noKart));
            for (uint32_t k = 0; k < 4; ++k)
                EXPECT_EQ(race->module.getKart(k)->fuelTank.level, before[k]) << "a damage naming no kart";
        }
        for (uint32_t k = 0; k < 4; ++k)
            race->module.getKart(k)->positionTracker.update(race->module, false);
        frame(kDt);
    }
    ASSERT_EQ(s.flow.getState(), RaceFlowSystem::eRaceFinished);
    EXPECT_EQ(race->module.getKart(0)->trackProgress.lapCount, 4u) << "the local player's finish ends the race";
    for (uint32_t k = 0; k < 4; ++k) {
        const KartFuelTank& tank = race->module.getKart(k)->fuelTank;
        EXPECT_GT(tank.level, 0.0f) << k;
        EXPECT_LT(tank.level, 1.0f) << k << ": burnt while driving";
    }
    EXPECT_GE(collected, 3u);
    EXPECT_EQ(s.effects.getSpawnCount(16), collected) << "each collection shows its effect";
    EXPECT_EQ(s.effects.getSpawnCount(KartFuelTank::kRefuelEffect), 0u) << "the test's services spawn none";
    uint32_t rising = 0;
    for (const racetest::Heard& heard : bus.heard) {
        if (heard.name != "FUELCHANGE")
            continue;
        FuelChangeMessage m;
        ASSERT_EQ(heard.bytes.size(), sizeof(m));
        std::memcpy(&m, heard.bytes.data(), sizeof(m));
        rising += m.rising;
    }
    EXPECT_GT(rising, 0u) << "refuels crossed a tenth";
    s.flow.finishRace();
    EXPECT_EQ(manager.getStandings().getFinalOrder().count, 4u);

    send("RACE_FLOW_UNINITIALISE");
    EXPECT_FALSE(s.fuel.active);
    EXPECT_FALSE(s.objects.isCreated(SpawnerSystem::kSlotRefuel));
    EXPECT_FALSE(s.effects.areFuelEffectGroupsOn());
    for (const FuelPickup& pickup : pickups)
        EXPECT_EQ(pickup.state, PickupComponentBase::kStateIdle);
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(race->module.getKart(k)->fuelTank.enabled, 0) << "outside Refuel no tank burns";
}

namespace {

// A trophy spawn point of the track: a placeable spawner of type 10 on a world object.
struct TrophySpawnPoint {
    TrophySpawnPoint(SpawnerSystem& spawners, const QeMatrix4& at)
    {
        children[0] = &spawner;
        world.children = children;
        world.count = 1;
        spawner.parent = &world;
        std::memcpy(world.worldMatrix, &at.row[0].x, sizeof(world.worldMatrix));
        spawner.system = &spawners;
        spawner.type = kSpawnTrophy;
    }
    ~TrophySpawnPoint()
    {
        world.children = nullptr;
        world.count = 0;
    }
    QeWorldObjectComponent world{nullptr};
    PlaceableSpawnerComponent spawner;
    QeGameComponent* children[1] = {};
};

// The spawner system the mode makes its trophies in, the track's spawn points and flat ground
// for drops, handed to the mode; shut down (and taken back from the mode) before the maker goes.
struct TrophyTrack {
    TrophyTrack(RaceSystemCatchTheTrophy& trophyRules, const TrackSpace& space) : rules(trophyRules), maker(spawners, trophyRules)
    {
        heaps.setUp({"SPAWNERS", "SYSTEM_MODULES"});
        spawners.setMemoryContexts(&heaps.table);
        EXPECT_EQ(spawners.initialise(), QE_OK);
        spawners.setObjectMaker(&maker);
        spawners.setNetworkRole(network::kNetworkRoleOffline);
        spawners.setRaceEntered(1);
        rules.setSpawnerSystem(&spawners);
        rules.setTrackSpace(&space);
        rules.setWorld(&ground);
    }
    ~TrophyTrack()
    {
        rules.deactivate();
        rules.setSpawnerSystem(nullptr);
        rules.setTrackSpace(nullptr);
        rules.setWorld(nullptr);
        for (auto& point : points)
            point->spawner.onDeactivate();
        spawners.shutdown();
    }
    void addSpawnPoint(const QeMatrix4& at)
    {
        points.push_back(std::make_unique<TrophySpawnPoint>(spawners, at));
        EXPECT_EQ(points.back()->spawner.onActivate(), QE_OK);
    }
    RaceSystemCatchTheTrophy& rules;
    gametest::GameSystemTestHeaps heaps;
    SpawnerSystem spawners;
    racetest::TrophyPieceMaker maker;
    racetest::FlatGround ground;
    std::vector<std::unique_ptr<TrophySpawnPoint>> points;
};

} // namespace

// Catch The Trophy on the oval: eight trophy spawn points round the lap, four karts at four
// speeds; the trophies appear ahead of the leader, each kart driving through one collects it,
// and the race ends when a kart reaches the points to win, ranked by score.
TEST_F(OvalRace, AFourKartCatchTheTrophyRaceEndsAtThePointsToWinRankedByScore)
{
    addPlayers({Player::eTypeProfile, Player::eTypeAI, Player::eTypeAI, Player::eTypeAI});
    for (uint32_t i = 0; i < 4; ++i) {
        Kart* kart = race->join();
        player(i).setKart(kart);
        kart->setPlayer(&player(i));
        kart->locallyDriven = true;
    }
    RaceSystemCatchTheTrophy& rules = s.catchTheTrophy;
    TrophyTrack trophies(rules, track->space);
    SpawnerSystem& spawners = trophies.spawners;
    const int32_t n = knots();
    ASSERT_GT(n, 40);
    for (int32_t i = 0; i < 8; ++i)
        trophies.addSpawnPoint(inVolume(track->space.getVolume(kTrackMain, 0, (2 * i + 1) * n / 16)));
    rules.setRaceManager(&manager);
    rules.seedRandom(5);
    rules.onGameValuesChanged();
    GameValue* pointsToWin = getGameValue("catch_the_trophy.default_points_limit.default_points_to_win");
    ASSERT_NE(pointsToWin, nullptr);
    const int32_t limit = pointsToWin->asInt();
    ASSERT_GT(limit, 0);
    manager.getSetupManager().pending.scoreLimit = limit;

    initialiseRace(eModeCatchTheTrophy, 20);
    ASSERT_NE(rules.active, 0);
    EXPECT_TRUE(manager.rankByScore);
    ASSERT_EQ(rules.getSpawnPointCount(), 8u) << "the track's spawn points, collected when the spawners start";
    for (uint32_t i = 1; i < 8; ++i)
        EXPECT_LT(rules.getSpawnPoint(i - 1)->distance, rules.getSpawnPoint(i)->distance) << "in track order";
    spawners.startSpawners();
    for (uint32_t k = 0; k < 4; ++k) {
        at[k] = n - 2 - int32_t(k);
        place(k);
    }
    run();

    // Kart k moves one volume every period[k] frames, through the trophies on every other lap
    // (kart 0 on its even laps, kart 1 on its odd ones, ...) and 5 m to their side on the rest;
    // the trophy system and the trophies run after the race manager, as in the game.
    const int32_t period[4] = {1, 2, 3, 4};
    int32_t most = 0;
    uint32_t seenInWorld = 0;
    for (int f = 0; f < 60 * 30 * 30 && s.flow.getState() == RaceFlowSystem::eRaceRunning; ++f) {
        for (uint32_t k = 0; k < 4; ++k) {
            if (f % period[k] == 0 && data(k).finished == 0)
                ++at[k];
            place(k);
            Kart& kart = *race->module.getKart(k);
            if ((at[k] / n + int32_t(k)) % 2 != 0) {
                kart.kartTransform.row[3] = qeVec4Add(kart.kartTransform.row[3], qeVec4Scale(kart.kartTransform.row[0], 5.0f));
                kart.kartTransform.row[3].w = 1.0f;
            }
        }
        for (uint32_t k = 0; k < 4; ++k)
            race->module.getKart(k)->positionTracker.update(race->module, false);
        frame(kDt);
        rules.update(kDt);
        spawners.update(kDt);
        seenInWorld = std::max(seenInWorld, rules.getTrophiesInWorld());
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_LE(data(k).getScore(), limit + 10) << "no score runs on past the limit";
            most = std::max(most, data(k).getScore());
        }
    }
    ASSERT_EQ(s.flow.getState(), RaceFlowSystem::eRaceFinished) << "best score " << most;
    EXPECT_GT(seenInWorld, 0u);
    EXPECT_GE(most, limit);
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_LT(race->module.getKart(k)->trackProgress.lapCount, 20u) << k << ": the score ended the race, not the laps";
    s.flow.finishRace();

    const RaceRecordList& final = manager.getStandings().getFinalOrder();
    ASSERT_EQ(final.count, 4u);
    int32_t scores[4];
    for (uint32_t i = 0; i < 4; ++i)
        scores[i] = final.items[i]->player->raceData->getScore();
    EXPECT_GE(scores[0], limit) << "the winner reached the points to win";
    for (uint32_t i = 0; i + 1 < 4; ++i)
        EXPECT_GE(scores[i], scores[i + 1]) << "ranked by score";
    // Kart 2 drove ahead of kart 3 but through fewer trophies: the order is the score's.
    const uint32_t expected[4] = {0, 1, 3, 2};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(final.items[i]->player, &player(expected[i])) << i;
    EXPECT_GT(scores[2], scores[3]);

    send("RACE_FLOW_UNINITIALISE");
    EXPECT_EQ(rules.active, 0);
    EXPECT_EQ(spawners.getObjectSpawner(kSpawnTrophy), nullptr) << "the trophies' pool goes with the mode";
}
