// The wet weather kind over a small race with the project's values, and the puddle's fades.
#include "gameplay/powerups/types/PowerupTypeWetWeather.h"

#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/pickups/WetWeatherPuddleComponent.h"
#include "kart/animation/KartAnimVocabulary.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/driving/KartModifiers.h"
#include "runtime/source/gameplay/powerups/PowerupTestRig.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace game;

constexpr float kWetFrame = 1.0f / 60.0f;

struct WetWeatherTest : ::testing::Test {
    WetWeatherTest()
    {
        for (uint32_t i = 0; i < kKarts; ++i) {
            raceData[i] = std::make_unique<PlayerRaceData>(race.players[i].get());
            race.players[i]->raceData = raceData[i].get();
        }
    }
    Kart& kart(uint32_t i) { return *race.karts[i]; }
    PowerupTypeWetWeather* fire(uint32_t i)
    {
        EXPECT_TRUE(race.system.forcePowerupOfType(kart(i), kPowerupWetWeather, true));
        PowerupType* object = kart(i).powerupHolder.held;
        if (object != nullptr)
            object->use(kart(i), 0);
        kart(i).powerupHolder.takeHeld();
        return static_cast<PowerupTypeWetWeather*>(object);
    }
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
    services.playerTeams[race.players[0].get()] = 1;
    services.playerTeams[race.players[1].get()] = 1;
    PowerupTypeWetWeather* weather = fire(0);
    ASSERT_NE(weather, nullptr);
    EXPECT_EQ(race.sent("WETWEATHERSTART"), 1);
    ASSERT_EQ(services.wetSwitches.size(), 1u);
    EXPECT_TRUE(services.wetSwitches[0]);
    EXPECT_EQ(race.system.getActiveWetWeather(), weather);
    EXPECT_EQ(kart(1).wetWeatherSheltered, 1);
    clearFactors();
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
    own.system = &race.system;
    PowerupTypeWetWeather* second = &own;
    second->use(kart(2), 0);
    EXPECT_EQ(race.sent("WETWEATHEREND"), 1); // for the first user
    EXPECT_EQ(race.system.getActiveWetWeather(), second);
    EXPECT_TRUE(first->isReplaced());
    EXPECT_EQ(first->isDone(kWetFrame), 1);
    EXPECT_EQ(kart(0).wetWeatherSheltered, 1);
    clearFactors();
    EXPECT_EQ(second->isDone(kWetFrame), 0);
    EXPECT_FALSE(wet(0));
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
        kart(1).activeDrs = row.drs ? &drsObject : nullptr;
        kart(1).wetWeatherAffected = 0;
        PowerupTypeWetWeather* weather = fire(0);
        clearFactors();
        EXPECT_EQ(weather->isDone(kWetFrame), 0);
        EXPECT_EQ(topSpeed(1) < 1.0f, row.slowed) << row.what;
        EXPECT_EQ(kart(1).wetWeatherAffected != 0, row.wetFrame) << row.what;
        kart(1).activeDrs = nullptr;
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
    while (timed->isDone(0.5f) == 0 && t < 60.0f)
        t += 0.5f;
    EXPECT_NEAR(t + 0.5f, getGameValue("powerups.wet_weather.LifeTime")->asFloat(), 0.51f);
    EXPECT_EQ(race.sent("WETWEATHEREND"), 2);
    EXPECT_EQ(race.system.getActiveWetWeather(), nullptr);
}

TEST_F(WetWeatherTest, APuddleFadesInOverItsTransitionAndSlowsOthers)
{
    struct Row {
        float transition;
        float at;    // s after the spawn delay
        float scale;
    };
    const Row rows[] = {{2.0f, 0.0f, 0.0f}, {2.0f, 1.0f, 1.5f}, {2.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 3.0f}};
    for (const Row& row : rows) {
        WetWeatherPuddleComponent puddle;
        puddle.tuning.spawnDelay = 1.0f;
        puddle.tuning.transitionTime = row.transition;
        puddle.tuning.lifeTime = 5.0f;
        puddle.tuning.accelMult = 0.5f;
        puddle.tuning.speedMult = 0.6f;
        puddle.activate(&kart(0));
        for (int step = 0; step < 100 && puddle.time + 1e-4f < 1.0f + row.at; ++step)
            puddle.update(0.05f);
        EXPECT_NEAR(puddle.getScale(), row.scale, 0.08f) << row.transition << " " << row.at;
    }
    WetWeatherPuddleComponent puddle;
    puddle.tuning.speedMult = 0.6f;
    puddle.tuning.accelMult = 0.5f;
    puddle.activate(&kart(0));
    clearFactors();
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
    kart(1).skinComponent = kart(2).skinComponent = nullptr;
}
