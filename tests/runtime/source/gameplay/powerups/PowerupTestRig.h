// A race of a few karts with players, the project's power-up tuning (data/tuning/powerups.tun)
// in the game-value database and a power-up system whose weighting is loaded from it, for the
// power-up system's, kinds' and weighting's tests.
#pragma once
#include "compiler/TuningSource.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueDatabase.h"
#include "game_values/GameValuePayload.h"
#include "gameplay/powerups/PowerupSystem.h"
#include "kart/component/Kart.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace powertest {

struct ProjectPowerupTuning {
    // `file`: a tuning source of data/tuning/.
    explicit ProjectPowerupTuning(const char* file = "powerups.tun")
    {
        EXPECT_EQ(database.initialise(&pool, nullptr), qevo::QE_OK);
        const std::string text = qetest::readFile(qetest::sourcePath((std::string("data/tuning/") + file).c_str()));
        qetool::TuningSet set;
        std::string error;
        EXPECT_TRUE(qetool::readTuningSource(file, text.data(), text.size(), &set, &error)) << error;
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
        EXPECT_EQ(database.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
        database.setReady();
    }
    ~ProjectPowerupTuning() { database.shutdown(); }
    ProjectPowerupTuning(const ProjectPowerupTuning&) = delete;
    ProjectPowerupTuning& operator=(const ProjectPowerupTuning&) = delete;

    // Edits a loaded value in place, as the console's live edit would.
    static void setFloat(const char* name, float value)
    {
        game::GameValuePayload* payload = game::getGameValue(name)->getPayload();
        ASSERT_TRUE(payload != nullptr && payload->getType() == game::GAME_VALUE_FLOAT) << name;
        static_cast<game::GameValueFloat*>(payload)->value = value;
    }
    static void setBool(const char* name, bool on)
    {
        game::GameValuePayload* payload = game::getGameValue(name)->getPayload();
        ASSERT_TRUE(payload != nullptr && payload->getType() == game::GAME_VALUE_BOOL) << name;
        static_cast<game::GameValueBool*>(payload)->value = on ? 1 : 0;
    }

    qetest::QeTestPool pool;
    game::GameValueDatabase database;
};

// A host whose race clock and laps the test sets; weapon launches are counted and never made.
class TestHost : public game::PowerupSystemHost {
public:
    const void* launchAtKart(uint32_t weaponKind, game::PowerupUseRequest& request) override
    {
        launches.push_back(weaponKind);
        variants.push_back(request.launchVariant);
        return nullptr;
    }
    bool hasRaceManager() override { return raceManager; }
    float getRaceTime() override { return raceTime; }
    uint32_t getLapCount() override { return laps; }

    bool raceManager = true;
    float raceTime = 0.0f;
    uint32_t laps = 3;
    std::vector<uint32_t> launches, variants;
};

// `kartCount` karts with players in slots 0.., driven here, every kind enabled for the race.
struct PowerupRace {
    explicit PowerupRace(uint32_t kartCount = 3)
    {
        for (uint32_t slot = 0; slot < kartCount; ++slot) {
            players.push_back(std::make_unique<game::Player>(game::Player::eTypeAI));
            players.back()->assignedKartIndex = slot;
            race.services.players[slot] = players.back().get();
            race.services.drivenHere[slot] = true;
            game::Kart* kart = race.join();
            kart->setPlayer(players.back().get());
            kart->locallyDriven = true;
            karts.push_back(kart);
        }
        race.services.powerupSystem = &system;
        system.setHost(&host);
        system.setServices(&race.services);
        system.loadValues();
        for (uint8_t& on : enabled)
            on = 1;
        system.getWeighting().loadWeighting("Standard", enabled);
        system.getWeighting().getRandom().seed(7);
    }
    ~PowerupRace()
    {
        system.releaseAll();
        for (game::Kart* kart : karts)
            kart->setPlayer(nullptr);
    }
    PowerupRace(const PowerupRace&) = delete;
    PowerupRace& operator=(const PowerupRace&) = delete;

    // Sends a message on the bus as the game would.
    void send(const char* name)
    {
        game::GameMessageHeader header{};
        bus.send(&header, name, sizeof header);
    }
    int sent(const char* name) const { return race.services.countSent(name); }

    karttest::TestBus bus;
    ProjectPowerupTuning tuning;
    karttest::KartRace race;
    qetest::QeTestPool objectPool;
    qetest::QeTestPool systemPool;
    TestHost host;
    game::PowerupSystem system{objectPool, systemPool};
    std::vector<std::unique_ptr<game::Player>> players;
    std::vector<game::Kart*> karts;
    uint8_t enabled[game::kPowerupKindCount] = {};
};

} // namespace powertest
