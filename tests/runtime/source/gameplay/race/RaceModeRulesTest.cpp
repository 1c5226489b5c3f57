// The scoring modes' rules: Elimination's rounds, eliminations and final placing; Pole
// Position's timed, hit and power-up awards; Own The Corners' timing, claims and owners; Total
// Racing's badge awards; and the race-rule network messages' round trip and refusals.
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/streams/QeBitStream.h"
#include "gameplay/GameMessage.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetRaceRuleMessages.h"
#include "gameplay/network/NetTrophyMessages.h"
#include "gameplay/powerups/PowerupType.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/pickups/SpawnerComponents.h"
#include "builder/TrackSource.h"
#include "gameplay/race/OwnTheCornersComponents.h"
#include "gameplay/race/RaceSystemCatchTheTrophy.h"
#include "gameplay/race/TrophyComponent.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"
#include "kart/module/KartGameServices.h"
#include "kart/values/KartGlobalValues.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSplines.h"
#include "runtime/source/gameplay/race/RaceManagerFixture.h"
#include "runtime/source/gameplay/race/TrophyTestPieces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace game;
using network::NetMessageDispatcher;

namespace {

constexpr int32_t kLocal = NetMessageDispatcher::kLocalPeer;

struct RecordedCue {
    int32_t localIndex;
    uint32_t cue;
};

class CueRecorder final : public RaceModeCueSink {
public:
    void playCue(const Player& player, uint32_t cue, uint32_t) override { cues.push_back({player.getLocalIndex(), cue}); }
    uint32_t count(uint32_t cue) const
    {
        uint32_t n = 0;
        for (const RecordedCue& c : cues)
            n += c.cue == cue ? 1 : 0;
        return n;
    }
    std::vector<RecordedCue> cues;
};

// A race in a scoring mode with one local human (slot 0) and computer drivers, positions set by
// hand on the karts; the mode's system is updated after the race manager each frame.
class ModeRace : public racetest::RaceManagerFixture {
protected:
    void SetUp() override
    {
        RaceManagerFixture::SetUp();
        for (const char* name : {"ELIMINATIONSTARTED", "KARTELIMINATED", "CORNEROWNERCHANGED", "KARTENTERTIMEDSECTION",
                                 "KARTEXITTIMEDSECTION", "SCOREINCREASE", "OSDTOTALRACINGPOINTS"})
            bus.listen(name);
    }
    void TearDown() override
    {
        RaceManagerFixture::TearDown();
        kartGlobalValues().unbind(); // its handles go with this test's database
    }
    void start(RaceModeSystem& system, int32_t mode, uint32_t computers, const std::string& values, uint32_t lap = 1)
    {
        content.load({values});
        // The karts' damage objects read the global kart values of this database.
        kartGlobalValues().unbind();
        kartGlobalValues().bindOnce("");
        system.onGameValuesChanged();
        system.setCueSink(&cues);
        system.setRaceManager(&manager);
        std::vector<Player::Kind> kinds = {Player::eTypeProfile};
        for (uint32_t i = 0; i < computers; ++i)
            kinds.push_back(Player::eTypeAI);
        for (Player::Kind kind : kinds)
            addPlayers({kind});
        for (auto& kart : karts)
            kart->locallyDriven = true;
        manager.getSetupManager().pending.scoreLimit = 100000; // no score ends these races
        initialiseRace(mode);
        mode_ = &system;
        run();
        setPositions({}, lap);
        step(0.0f);
    }
    // Kart i at position i unless told otherwise, on `lap`.
    void setPositions(std::vector<uint32_t> positions = {}, uint32_t lap = 1)
    {
        for (uint32_t i = 0; i < karts.size(); ++i) {
            karts[i]->positionTracker.position = i < positions.size() ? positions[i] : i;
            karts[i]->positionTracker.raceDistance = 1000.0f - 10.0f * float(karts[i]->positionTracker.position);
            karts[i]->trackProgress.lapCount = lap;
        }
    }
    void step(float dt = 0.1f)
    {
        frame(dt);
        mode_->update(dt);
    }
    void runFor(float seconds, float dt = 0.1f)
    {
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt)
            step(dt);
    }
    uint32_t onScreen(uint32_t kind) const
    {
        uint32_t n = 0;
        for (size_t i = 0; i < bus.heard.size(); ++i)
            if (bus.heard[i].name == "OSDONSCREENMESSAGE")
                n += bus.payloadAt<GameMessage>(i).kind == kind ? 1 : 0;
        return n;
    }

    CueRecorder cues;
    RaceModeSystem* mode_ = nullptr;
};

// ---------------------------------------------------------------- Elimination

const char* const kEliminationValues = "elimination_rules.elimination.round_elimination_time floatlist 5,4\n"
                                       "elimination_rules.elimination.warning_time float 3\n"
                                       "elimination_rules.elimination.starting_lap int 1\n"
                                       "elimination_rules.elimination.time_after_starting_lap float 2\n"
                                       "elimination_rules.elimination.powerup_respawn_time float 6\n"
                                       "elimination_rules.elimination.results_delay float 1.5\n"
                                       "elimination_rules.elimination.eliminated.drs_enabled bool true\n"
                                       "elimination_rules.elimination.eliminated.drs_speed_modifier float 0.8\n"
                                       "elimination_rules.elimination.eliminated.drs_turn_speed_multiplier float 0.5\n"
                                       "elimination_rules.elimination.eliminated.drs_accelleration_multiplier float 0.7\n";

class Elimination : public ModeRace {
protected:
    RaceSystemElimination& rules() { return s.elimination; }
    void startElimination(uint32_t computers = 3)
    {
        start(s.elimination, eModeElimination, computers, kEliminationValues, 0);
        ASSERT_EQ(rules().getState(), RaceSystemElimination::kWaitingForStartLap);
    }
    network::NetEliminationsBeginMessage beginMessage(float time) const
    {
        network::NetEliminationsBeginMessage m;
        network::netInitMessage(&m, *network::netMessageLayout(uint32_t(network::RaceRuleMessage::EliminationsBegin)));
        m.roundStartTime = time;
        return m;
    }
    network::NetEliminateKartMessage eliminateMessage(uint32_t kart, uint32_t position) const
    {
        network::NetEliminateKartMessage m;
        network::netInitMessage(&m, *network::netMessageLayout(uint32_t(network::RaceRuleMessage::EliminateKart)));
        m.kartIndex = kart;
        m.racePosition = position;
        return m;
    }
};

TEST_F(Elimination, CountdownStartsWhenTheLeaderIsOnTheStartingLapAndEachRoundTakesTheLastKart)
{
    startElimination();
    runFor(5.0f);
    EXPECT_EQ(rules().getState(), RaceSystemElimination::kWaitingForStartLap) << "nobody on lap 1 yet";
    setPositions({3, 2, 0, 1}, 1); // the leader (kart 2) reaches lap 1; kart 0 is last
    const float lapReached = manager.raceTime;
    runFor(2.4f);
    ASSERT_EQ(rules().getState(), RaceSystemElimination::kWarning);
    EXPECT_NEAR(rules().getRoundStart(), lapReached + 2.0f, 0.3f);
    EXPECT_EQ(onScreen(RaceSystemElimination::kMessageEliminationsBegin), 1u);
    EXPECT_EQ(cues.count(RaceSystemElimination::kCueEliminationsBegin), 1u);
    runFor(3.0f);
    ASSERT_EQ(rules().getState(), RaceSystemElimination::kEliminating);
    EXPECT_EQ(bus.count("ELIMINATIONSTARTED"), 1u);
    EXPECT_GE(manager.eliminationCountdown, 4.0f);
    EXPECT_EQ(bus.count("KARTELIMINATED"), 0u);
    runFor(5.2f);
    ASSERT_EQ(bus.count("KARTELIMINATED"), 1u);
    EXPECT_EQ(rules().getEliminatedCount(), 1u);
    EXPECT_EQ(data(0).eliminated, 1) << "the last-placed kart goes";
    EXPECT_EQ(karts[0]->trackProgress.finished, 1);
    EXPECT_EQ(manager.playersRemaining, 3);
    EXPECT_EQ(onScreen(RaceSystemElimination::kMessageYouAreEliminated), 1u);
    EXPECT_EQ(cues.count(RaceSystemElimination::kCueEliminated), 1u);
    EXPECT_GT(cues.count(RaceSystemElimination::kCueCountdownFinal), 0u);
}

TEST_F(Elimination, EqualPositionsEliminateTheLaterKartIndex)
{
    startElimination();
    struct Case {
        std::vector<uint32_t> positions;
        uint32_t expected;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, 3},
        {{0, 3, 1, 3}, 3},
        {{3, 3, 1, 0}, 1},
        {{2, 2, 2, 2}, 3},
    };
    for (const Case& c : cases) {
        setPositions(c.positions);
        step(0.0f);
        EXPECT_EQ(rules().findLastPlaceKart(), c.expected) << c.positions[0] << c.positions[1] << c.positions[2];
    }
    rules().applyEliminateKart(3, 3);
    setPositions({2, 2, 2, 2});
    step(0.0f);
    EXPECT_EQ(rules().findLastPlaceKart(), 2u) << "an eliminated kart is never last again";
}

TEST_F(Elimination, AClientNeverPostsButAppliesTheHostsMessages)
{
    startElimination();
    rules().setNetworkRole(network::kNetworkRoleClient);
    setPositions({3, 2, 0, 1}, 2);
    runFor(30.0f);
    EXPECT_EQ(rules().getState(), RaceSystemElimination::kWaitingForStartLap);
    EXPECT_EQ(bus.count("KARTELIMINATED"), 0u);

    const network::NetEliminationsBeginMessage begin = beginMessage(manager.raceTime);
    rules().onNetEliminationsBegin(begin.header, 5); // not the host's peer
    EXPECT_EQ(rules().getState(), RaceSystemElimination::kWaitingForStartLap);
    rules().onNetEliminationsBegin(begin.header, kLocal);
    EXPECT_EQ(rules().getState(), RaceSystemElimination::kWarning);
    runFor(12.0f);
    EXPECT_EQ(bus.count("KARTELIMINATED"), 0u) << "the round ran out, but only the host eliminates";
    rules().onNetEliminateKart(eliminateMessage(1, 2).header, kLocal);
    EXPECT_EQ(bus.count("KARTELIMINATED"), 1u);
    EXPECT_EQ(data(1).eliminated, 1);
    EXPECT_EQ(rules().getEliminatedCount(), 1u);
}

TEST_F(Elimination, AnEliminatedHumanDrivesOnAsASlowedGhostWithBounces)
{
    startElimination();
    rules().applyEliminationsBegin(manager.raceTime);
    runFor(3.1f); // past the warning: the rounds' frame handles eliminated karts
    ASSERT_EQ(rules().getState(), RaceSystemElimination::kEliminating);
    rules().applyEliminateKart(0, 3);
    EXPECT_EQ(karts[0]->deactivated, 1) << "the eliminated look";
    Kart& kart = *karts[0];
    for (float& factor : kart.locomotion.frameFactors)
        factor = 1.0f;
    step();
    EXPECT_LT(kart.locomotion.frameFactors[KartLocomotion::FACTOR_TURN], 1.0f);
    EXPECT_LT(kart.locomotion.frameFactors[KartLocomotion::FACTOR_ACCELERATION], 1.0f);
    EXPECT_EQ(karts[1]->locomotion.frameFactors[KartLocomotion::FACTOR_TURN], 1.0f) << "karts still in are not slowed";
    rules().onPowerupUsedBy(kart);
    EXPECT_FLOAT_EQ(rules().getRespawnTimer(0), 6.0f);
    EXPECT_FLOAT_EQ(rules().getRespawnTimer(1), 0.0f);
    EXPECT_FLOAT_EQ(rules().getRespawnTimer(12), 0.0f);
}

namespace {

struct ViewportEffects final : KartGameServices {
    void setViewportEffect(Player& player, const char* effect) override { shown.push_back({player.getLocalIndex(), effect}); }
    std::vector<std::pair<int32_t, std::string>> shown;
};

} // namespace

TEST_F(Elimination, AnEliminatedDriverSeesTheDrsEffectAndTheKartTakesNoDamageUntilTheReset)
{
    startElimination();
    ViewportEffects services;
    for (auto& kart : karts)
        kart->owner = &services;
    ASSERT_NE(s.damage.active, 0) << "Elimination runs the damage rules";
    for (auto& kart : karts) {
        ASSERT_EQ(kart->damage.enabled, 1);
        kart->damage.state = KartDamage::kMajor;
        kart->damage.repairing = 1;
    }
    rules().applyEliminationsBegin(manager.raceTime);
    runFor(3.1f);
    rules().applyEliminateKart(1, 3); // a computer driver: no view, no screen effect
    EXPECT_TRUE(services.shown.empty());
    EXPECT_EQ(karts[1]->vfx.drsActive, 1) << "the DRS ribbons of the slowed kart";
    rules().applyEliminateKart(0, 2); // the local human
    ASSERT_EQ(services.shown.size(), 1u);
    EXPECT_EQ(services.shown[0].first, 0);
    EXPECT_EQ(services.shown[0].second, "DRS");
    for (uint32_t k : {0u, 1u}) {
        const KartDamage& damage = karts[k]->damage;
        EXPECT_EQ(damage.enabled, 0) << k << ": no more damage";
        EXPECT_EQ(damage.repairing, 0) << k;
        EXPECT_FALSE(damage.isDamaged()) << k << ": shown whole";
    }
    EXPECT_EQ(karts[2]->damage.enabled, 1) << "karts still in";
    EXPECT_TRUE(karts[2]->damage.isDamaged());
    EXPECT_EQ(karts[2]->vfx.drsActive, 0);

    rules().reset(); // a restart
    for (uint32_t k : {0u, 1u}) {
        EXPECT_EQ(karts[k]->damage.enabled, 1) << k << ": back under the damage rules";
        EXPECT_EQ(karts[k]->vfx.drsActive, 0) << k;
        EXPECT_EQ(karts[k]->deactivated, 0) << k;
    }

    // Without the damage rules running the flags stay as the damage rules left them.
    s.damage.active = 0;
    karts[3]->damage.enabled = 1;
    rules().applyEliminateKart(3, 3);
    EXPECT_EQ(karts[3]->damage.enabled, 1);
    karts[2]->damage.enabled = 0;
    rules().reset();
    EXPECT_EQ(karts[2]->damage.enabled, 0);
    s.damage.active = 1;
    for (auto& kart : karts)
        kart->owner = nullptr;
}

TEST_F(Elimination, WhenEveryHumanIsOutTheComputersArePlacedByPositionAfterTheDelay)
{
    startElimination(3);
    setPositions({3, 1, 2, 0});
    rules().applyEliminationsBegin(manager.raceTime);
    runFor(3.1f);
    rules().applyEliminateKart(0, 3); // the only human
    const float eliminatedAt = manager.raceTime;
    runFor(1.2f);
    EXPECT_EQ(data(1).finished, 0) << "not before results_delay";
    runFor(0.6f);
    for (uint32_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(data(slot).finished, 1) << slot;
    // Kart 3 leads, then 1, then 2: ranked in that order after the human, timed a round apart.
    EXPECT_GT(data(3).raceDataCount, data(1).raceDataCount);
    EXPECT_GT(data(1).raceDataCount, data(2).raceDataCount);
    EXPECT_GT(data(2).raceDataCount, data(0).raceDataCount);
    EXPECT_NEAR(data(0).finishTime, eliminatedAt, 0.01f);
    const float now = manager.raceTime;
    EXPECT_NEAR(data(2).finishTime, now + 4.0f, 0.15f) << "position 1's round, 4 s";
    EXPECT_NEAR(data(1).finishTime, now + 4.0f, 0.15f) << "position 2 is past the list: a round of 0 s";
    EXPECT_NEAR(data(3).finishTime, now + 4.0f, 0.15f);
    EXPECT_EQ(bus.count("RACE_EVENT_PLAYER_FINISHED"), 4u);
}

// ---------------------------------------------------------------- Pole Position

const char* const kPoleValues =
    "pole_position_rules.pole_position_rule.score_increase_rate_array floatlist 1,2,0\n"
    "pole_position_rules.pole_position_rule.score_increase int 10\n"
    "pole_position_rules.pole_position_rule.score_multiplier floatlist 1.5,0.55,1\n"
    "pole_position_rules.pole_position_rule.multiplier_multiplier_per_lap intlist 1,2,3,4,5,6,7,8,9\n"
    "pole_position_rules.pole_position_rule.multiplier_multiplier_remaining_laps int 20\n"
    "pole_position_rules.pole_position_rule.race_start_delay float 5\n"
    "pole_position_rules.pole_position_rule.ricochet_projectile_points int 7\n"
    "pole_position_rules.pole_position_rule.homing_projectile_points int 11\n"
    "pole_position_rules.pole_position_rule.energy_projectile_points int 13\n"
    "pole_position_rules.pole_position_rule.oil_slick_points int 17\n"
    "pole_position_rules.pole_position_rule.smokescreen_points int 19\n"
    "pole_position_rules.pole_position_rule.shockwave_points int 23\n"
    "pole_position_rules.pole_position_rule.safetycar_points int 29\n"
    "pole_position_rules.pole_position_rule.wet_weather_points int 31\n";

class PolePosition : public ModeRace {
protected:
    RaceSystemPolePosition& rules() { return s.polePosition; }
    void startPole() { start(s.polePosition, eModePolePosition, 3, kPoleValues); }
};

TEST_F(PolePosition, NobodyScoresDuringTheStartDelayThenEachPositionAtItsOwnRate)
{
    startPole();
    runFor(5.0f);
    for (uint32_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(data(slot).getScore(), 0) << slot;
    // 4 s of scoring: position 0 every 1 s (trunc(10 x 1.5 x 1) = 15), position 1 every 2 s
    // (trunc(10 x 0.55 x 1) = 5), position 2's rate 0 awards every frame but pays trunc(10 x 1) ...
    runFor(4.05f);
    EXPECT_EQ(data(0).getScore(), 4 * 15);
    EXPECT_EQ(data(1).getScore(), 2 * 5);
    EXPECT_GT(data(2).getScore(), 0);
    EXPECT_EQ(data(3).getScore(), 0) << "position 3 is past both lists: multiplier 0 pays nothing";
}

TEST_F(PolePosition, TheLapFactorComesFromTheListUpToLapNineThenTheRemainingLapsValue)
{
    startPole();
    struct Case {
        int32_t lap;
        int32_t factor;
    };
    const Case cases[] = {{1, 1}, {2, 2}, {9, 9}, {10, 20}, {25, 20}};
    for (const Case& c : cases)
        EXPECT_EQ(rules().lapFactor(c.lap), c.factor) << c.lap;
    setPositions({}, 10);
    runFor(5.0f);
    runFor(1.05f);
    EXPECT_EQ(data(0).getScore(), int32_t(10.0f * 1.5f * 20.0f));
}

TEST_F(PolePosition, HitsPayOnlyForTheLeaderAndUsesOnlyWhenNotLeading)
{
    startPole();
    struct Hit {
        uint32_t kind;
        uint32_t attacker;
        uint32_t victim;
        int32_t points;
    };
    const Hit hits[] = {
        {kPowerupRicochetProjectile, 1, 0, 7}, {kPowerupTripleRicochetProjectile, 1, 0, 7},
        {kPowerupHomingProjectile, 1, 0, 11},  {kPowerupEnergyProjectile, 1, 0, 13},
        {kPowerupTripleBubbleTrap, 1, 0, 17},  {kPowerupBalloon, 1, 0, 19},
        {kPowerupBounce, 1, 0, 23},            {kPowerupSafetyCar, 1, 0, 0},
        {kPowerupKers, 1, 0, 0},               {kPowerupDrs, 1, 0, 0},
        {kPowerupRicochetProjectile, 2, 1, 0}, // the victim is not leading
        {kPowerupRicochetProjectile, 0, 0, 0}, // the leader on itself
    };
    for (const Hit& h : hits) {
        const int32_t before = data(h.attacker).getScore();
        rules().onWeaponHit(h.kind, karts[h.attacker].get(), karts[h.victim].get());
        EXPECT_EQ(data(h.attacker).getScore() - before, h.points) << h.kind << " " << h.attacker << "->" << h.victim;
    }
    karts[1]->locallyDriven = false;
    rules().onWeaponHit(kPowerupRicochetProjectile, karts[1].get(), karts[0].get());
    EXPECT_EQ(data(1).getScore(), 7 + 7 + 11 + 13 + 17 + 19 + 23) << "another machine scores its own kart's hits";

    rules().onPowerupUsed(kPowerupSafetyCar, karts[2].get());
    rules().onPowerupUsed(kPowerupWetWeather, karts[2].get());
    rules().onPowerupUsed(kPowerupKers, karts[2].get());
    EXPECT_EQ(data(2).getScore(), 29 + 31);
    rules().onPowerupUsed(kPowerupSafetyCar, karts[0].get());
    EXPECT_EQ(data(0).getScore(), 0) << "the leader earns nothing for a use";
}

TEST_F(PolePosition, OnAClientTheTimerAwardsNothingAndHitsGoToTheHost)
{
    startPole();
    rules().setNetworkRole(network::kNetworkRoleClient);
    runFor(10.0f);
    for (uint32_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(data(slot).getScore(), 0) << slot;
    rules().onWeaponHit(kPowerupHomingProjectile, karts[1].get(), karts[0].get());
    EXPECT_EQ(data(1).getScore(), 0) << "the award is the host's to add";
}

// ---------------------------------------------------------------- Own The Corners

const char* const kCornerValues = "own_the_corners.position_time_addition floatlist 0,0.5\n"
                                  "own_the_corners.reduce_points_on_corner_lost bool true\n";

class OwnTheCorners : public ModeRace {
protected:
    RaceSystemOwnTheCorners& rules() { return s.ownTheCorners; }
    void startCorners(uint32_t cornerCount = 2)
    {
        for (uint32_t c = 0; c < cornerCount; ++c) {
            for (uint8_t side = 0; side < 2; ++side) {
                triggers.push_back(std::make_unique<CornerTrigger>());
                triggers.back()->setCornerInfo(c, side, 0, side == 0 ? kNames[c] : "");
                pieces.push_back(triggers.back().get());
                for (int f = 0; f < 2; ++f) {
                    flags.push_back(std::make_unique<CornerFlag>());
                    flags.back()->setCornerInfo(c, side, 0, "");
                    pieces.push_back(flags.back().get());
                }
            }
        }
        rules().getPieces().setPool(&piecePool);
        for (CornerComponentBase* piece : pieces)
            ASSERT_EQ(rules().addPiece(piece), qevo::QE_OK);
        start(s.ownTheCorners, eModeOwnTheCorners, 3, kCornerValues);
        rules().buildCorners();
        ASSERT_EQ(rules().getCornerCount(), cornerCount);
    }
    void TearDown() override
    {
        s.ownTheCorners.shutdown();
        for (CornerComponentBase* piece : pieces)
            rules().removePiece(piece); // the list's storage goes back to the pool before it goes
        ModeRace::TearDown();
    }
    CornerTrigger& entry(uint32_t corner) { return *triggers[2 * corner]; }
    CornerTrigger& exit(uint32_t corner) { return *triggers[2 * corner + 1]; }

    static constexpr const char* kNames[] = {"Hairpin", "Chicane", "Sweeper"};
    std::vector<std::unique_ptr<CornerTrigger>> triggers;
    std::vector<std::unique_ptr<CornerFlag>> flags;
    std::vector<CornerComponentBase*> pieces;
    qetest::QeTestPool piecePool;
};

TEST_F(OwnTheCorners, EnteringAnotherCornerStartsTheTimingOverThere)
{
    startCorners();
    rules().onKartInTrigger(entry(0), *karts[1]);
    runFor(1.0f);
    rules().onKartInTrigger(entry(1), *karts[1]);
    EXPECT_EQ(rules().getTiming(1)->currentCorner, 1);
    EXPECT_FLOAT_EQ(rules().getTiming(1)->cornerTime, 0.0f);
    runFor(0.5f);
    rules().onKartInTrigger(exit(1), *karts[1]);
    EXPECT_EQ(rules().findCorner(0)->owned, 0) << "the first attempt is lost";
    ASSERT_EQ(rules().findCorner(1)->owner, 1u);
    EXPECT_NEAR(rules().findCorner(1)->bestTime, 0.5f + 0.5f, 0.02f) << "position 1 adds 0.5 s";
    EXPECT_EQ(data(1).getScore(), 1);
    EXPECT_EQ(bus.count("KARTENTERTIMEDSECTION"), 2u);
    EXPECT_EQ(bus.count("KARTEXITTIMEDSECTION"), 1u);
    EXPECT_STREQ(rules().findCorner(0)->name, "Hairpin");
}

TEST_F(OwnTheCorners, ClaimsTakeACornerOnlyWithABetterTime)
{
    startCorners();
    struct Claim {
        uint32_t player;
        float time;
        uint32_t owner;
        int32_t scores[3];
    };
    const Claim claims[] = {
        {2, 9.0f, 2, {0, 0, 1}},  // the first claim always succeeds
        {1, 9.0f, 2, {0, 0, 1}},  // equal to the best: no
        {1, 8.5f, 1, {0, 1, 0}},  // better: taken, the old owner loses a point
        {0, 12.0f, 1, {0, 1, 0}}, // worse: no
    };
    for (const Claim& c : claims) {
        rules().claimCorner(c.player, 0, c.time);
        EXPECT_EQ(rules().findCorner(0)->owner, c.owner) << c.player << " " << c.time;
        for (uint32_t slot = 0; slot < 3; ++slot)
            EXPECT_EQ(data(slot).getScore(), c.scores[slot]) << slot;
    }
    EXPECT_EQ(cues.count(RaceSystemOwnTheCorners::kCueClaimFailed), 1u) << "only the local human hears a failed claim";
    rules().claimCorner(1, 7, 1.0f);
    EXPECT_EQ(rules().findCorner(7), nullptr);
    EXPECT_EQ(data(1).getScore(), 1) << "a corner that does not exist";
}

TEST_F(OwnTheCorners, AChangeToTheSameOwnerIsAnnouncedButShowsNoMessage)
{
    startCorners();
    rules().claimCorner(0, 0, 5.0f);
    EXPECT_EQ(bus.count("CORNEROWNERCHANGED"), 1u);
    EXPECT_EQ(onScreen(RaceSystemOwnTheCorners::kMessageCornerTaken), 1u);
    EXPECT_EQ(flags[0]->ownerIndex, 0) << "the flags show the local owner";
    rules().claimCorner(0, 0, 4.0f);
    EXPECT_EQ(bus.count("CORNEROWNERCHANGED"), 2u);
    EXPECT_EQ(onScreen(RaceSystemOwnTheCorners::kMessageCornerTaken), 1u);
    rules().claimCorner(3, 0, 3.0f);
    EXPECT_EQ(onScreen(RaceSystemOwnTheCorners::kMessageCornerLost), 1u);
    EXPECT_EQ(flags[0]->ownerIndex, 4) << "an owner who is not local";
    const size_t last = bus.heard.size();
    size_t index = 0;
    for (size_t i = 0; i < last; ++i)
        if (bus.heard[i].name == "CORNEROWNERCHANGED")
            index = i;
    struct Changed {
        GameMessageHeader header;
        uint32_t corner, oldOwner, newOwner;
        float oldOwnedTime;
    };
    const Changed changed = bus.payloadAt<Changed>(index);
    EXPECT_EQ(changed.oldOwner, 0u);
    EXPECT_EQ(changed.newOwner, 3u);
}

TEST_F(OwnTheCorners, OneOwnerOfEveryCornerAndTheRaceRanksByScoreButEndsOnLaps)
{
    startCorners(3);
    EXPECT_TRUE(manager.rankByScore);
    ASSERT_EQ(manager.getPlayerConditionCount(), 1u);
    EXPECT_STREQ(manager.getPlayerCondition(0)->getType()->getClassName(), "PlayerEndConditionLapsComplete");
    EXPECT_EQ(rules().getOwnerOfAllCorners(), RaceModeSystem::kNoPlayer);
    rules().claimCorner(2, 0, 3.0f);
    rules().claimCorner(2, 1, 3.0f);
    EXPECT_EQ(rules().getOwnerOfAllCorners(), RaceModeSystem::kNoPlayer) << "corner 2 has no owner";
    rules().claimCorner(2, 2, 3.0f);
    EXPECT_EQ(rules().getOwnerOfAllCorners(), 2u);
    rules().claimCorner(1, 1, 2.0f);
    EXPECT_EQ(rules().getOwnerOfAllCorners(), RaceModeSystem::kNoPlayer);
    step();
    EXPECT_EQ(data(2).scoreRank, 0) << "two corners against one";
}

TEST_F(OwnTheCorners, AGroupWithoutItsPiecesEndsTheCorners)
{
    startCorners(2);
    rules().releaseCorners();
    ASSERT_EQ(rules().removePiece(flags[4].get()), qevo::QE_OK);
    ASSERT_EQ(rules().removePiece(flags[5].get()), qevo::QE_OK);
    ASSERT_EQ(rules().removePiece(flags[6].get()), qevo::QE_OK);
    rules().buildCorners();
    EXPECT_EQ(rules().getCornerCount(), 1u) << "corner 1 has one flag left on its exit side only";
}

namespace {

// The track's corner spawners place pooled corner pieces: objects made without a world, each a
// spawnable component beside its piece.
struct CornerPieceObject {
    CornerPieceObject(SpawnerSystem& spawners, RaceSystemOwnTheCorners& corners, uint32_t type)
    {
        static const uint8_t id[16] = {};
        piece = type == kSpawnCornerTrigger ? static_cast<CornerComponentBase*>(&trigger) : &flag;
        piece->system = &corners;
        children[0] = &spawnable;
        children[1] = piece;
        root.children = children;
        root.count = 2;
        spawnable.parent = &root;
        piece->parent = &root;
        spawnable.system = &spawners;
        spawnable.type = type;
        record = std::make_unique<qevo::QeWorldObjectRecord>(id, nullptr, &root);
    }
    ~CornerPieceObject()
    {
        root.children = nullptr;
        root.count = 0;
    }
    qevo::QeGameComponentHierarchy root;
    SpawnableObjectComponent spawnable;
    CornerTrigger trigger;
    CornerFlag flag;
    CornerComponentBase* piece = nullptr;
    qevo::QeGameComponent* children[2] = {};
    std::unique_ptr<qevo::QeWorldObjectRecord> record;
};

struct CornerPieceMaker final : SpawnableObjectMaker {
    CornerPieceMaker(SpawnerSystem& spawnerSystem, RaceSystemOwnTheCorners& cornerSystem)
        : spawners(spawnerSystem), corners(cornerSystem)
    {
    }
    qevo::QeWorldObjectRecord* makeObject(const char* templateName) override
    {
        objects.push_back(std::make_unique<CornerPieceObject>(spawners, corners, spawnableTypeFromName(templateName)));
        objects.back()->spawnable.onActivate();
        return objects.back()->record.get();
    }
    void removeObject(qevo::QeWorldObjectRecord* object) override
    {
        for (auto& o : objects)
            if (o->record.get() == object) {
                o->spawnable.onDeactivate();
                o->piece->onDeactivate();
            }
    }
    SpawnerSystem& spawners;
    RaceSystemOwnTheCorners& corners;
    std::vector<std::unique_ptr<CornerPieceObject>> objects;
};

} // namespace

TEST_F(OwnTheCorners, TheTracksCornerSpawnersPlaceThePiecesThatTimeTheKarts)
{
    gametest::GameSystemTestHeaps heaps;
    heaps.setUp({"SPAWNERS", "SYSTEM_MODULES"});
    SpawnerSystem spawners;
    spawners.setMemoryContexts(&heaps.table);
    ASSERT_EQ(spawners.initialise(), qevo::QE_OK);
    CornerPieceMaker maker(spawners, rules());
    spawners.setObjectMaker(&maker);
    spawners.setNetworkRole(network::kNetworkRoleClient); // corner spawners place pieces on every machine
    spawners.setRaceEntered(1);
    // Two corners: a trigger and two flags at each side.
    struct Placed {
        uint32_t type;
        int32_t corner;
        uint8_t exit;
        const char* name;
    };
    const Placed placed[] = {
        {kSpawnCornerTrigger, 0, 0, "Hairpin"}, {kSpawnCornerTrigger, 0, 1, ""}, {kSpawnCornerFlag, 0, 0, ""},
        {kSpawnCornerFlag, 0, 0, ""},           {kSpawnCornerFlagEnd, 0, 1, ""}, {kSpawnCornerFlagEnd, 0, 1, ""},
        {kSpawnCornerTrigger, 1, 0, "Chicane"}, {kSpawnCornerTrigger, 1, 1, ""}, {kSpawnCornerFlag, 1, 0, ""},
        {kSpawnCornerFlag, 1, 0, ""},           {kSpawnCornerFlagEnd, 1, 1, ""}, {kSpawnCornerFlagEnd, 1, 1, ""},
    };
    std::vector<std::unique_ptr<CornerPlaceableSpawnerComponent>> placers;
    for (const Placed& p : placed) {
        placers.push_back(std::make_unique<CornerPlaceableSpawnerComponent>());
        CornerPlaceableSpawnerComponent& placer = *placers.back();
        placer.system = &spawners;
        placer.type = p.type;
        placer.cornerId = p.corner;
        placer.cornerExit = p.exit;
        std::snprintf(placer.cornerName, sizeof(placer.cornerName), "%s", p.name);
        ASSERT_EQ(placer.onActivate(), qevo::QE_OK);
    }
    rules().setSpawnerSystem(&spawners);
    rules().getPieces().setPool(&piecePool);
    start(s.ownTheCorners, eModeOwnTheCorners, 3, kCornerValues);
    for (const uint32_t type : RaceSystemOwnTheCorners::kPieceTypes)
        ASSERT_NE(spawners.getObjectSpawner(type), nullptr) << "the mode makes the pieces' spawners: " << type;
    EXPECT_EQ(spawners.getObjectSpawner(kSpawnCornerTrigger)->initialCount, 4u) << "one piece for each spawner";
    spawners.startSpawners();
    spawners.update(0.1f);
    EXPECT_EQ(rules().getPieces().size(), 12u) << "every spawned piece joins the mode's list";
    rules().buildCorners();
    ASSERT_EQ(rules().getCornerCount(), 2u);
    EXPECT_STREQ(rules().findCorner(0)->name, "Hairpin");
    EXPECT_STREQ(rules().findCorner(1)->name, "Chicane");
    ASSERT_NE(rules().findCorner(1)->entryTrigger, nullptr);
    ASSERT_NE(rules().findCorner(1)->exitTrigger, nullptr);
    for (const CornerFlag* flag : rules().findCorner(1)->flags)
        ASSERT_NE(flag, nullptr);

    // Karts reported by the triggers' polls are timed through the corner.
    Kart* kart = karts[2].get();
    rules().findCorner(1)->entryTrigger->reportKarts(&kart, 1);
    runFor(2.0f);
    rules().findCorner(1)->entryTrigger->reportKarts(&kart, 1); // still inside: the timing goes on
    runFor(1.0f);
    rules().findCorner(1)->exitTrigger->reportKarts(&kart, 1);
    ASSERT_EQ(rules().findCorner(1)->owner, 2u);
    EXPECT_NEAR(rules().findCorner(1)->bestTime, 3.0f, 0.15f) << "timed from the first report at the entry";
    EXPECT_EQ(data(2).getScore(), 1);

    // Ending the race parks the pieces; they leave the list and the mode drops its spawners.
    rules().releaseCorners();
    spawners.resetSpawners();
    EXPECT_EQ(rules().getPieces().size(), 0u);
    rules().deactivate();
    for (const uint32_t type : RaceSystemOwnTheCorners::kPieceTypes)
        EXPECT_EQ(spawners.getObjectSpawner(type), nullptr) << type;
    for (auto& placer : placers)
        placer->onDeactivate();
    rules().setSpawnerSystem(nullptr);
    spawners.shutdown();
}

// ---------------------------------------------------------------- Gates

const char* const kGateValues = "gates.pointAllocation int 10\n"
                                "gates.multiplier_time.class_50 float 3\n"
                                "gates.multiplier_time.class_100 float 2\n"
                                "gates.multiplier_time.class_150 float 1\n"
                                "gates.minimum_time_between_gates float 0.2\n"
                                "gates.star.pointsForStar int 25\n"
                                "gates.star.multiplyer_increase_for_star int 2\n"
                                "gates.gate_activation_time float 1\n"
                                "kart_global.race.12th_pos_min_distance_to_score float 30\n";

class Gates : public ModeRace {
protected:
    RaceSystemPointsGate& rules() { return s.pointsGate; }
    void startGates(uint32_t computers = 3, const std::string& extra = "gates.star.starsUseMultiplier bool true\n")
    {
        for (const char* name : {"GATECOLLISION", "GATEMULTIPLIERLOST"})
            bus.listen(name);
        rules().setKartClass(1); // a chain lasts 2 s
        start(s.pointsGate, eModeGates, computers, kGateValues + extra);
        for (uint32_t i = 0; i < 8; ++i) {
            gates[i].system = &rules();
            gates[i].colourIndex = i < 4 ? 0 : i < 6 ? 1 : 2;
        }
    }
    // Through gate `g` after the cooldown.
    void pass(uint32_t kart, uint32_t g)
    {
        runFor(0.3f);
        rules().onKartThroughGate(gates[g], *karts[kart]);
    }
    template <class T>
    T last(const char* name) const
    {
        size_t index = bus.heard.size();
        for (size_t i = 0; i < bus.heard.size(); ++i)
            if (bus.heard[i].name == name)
                index = i;
        EXPECT_LT(index, bus.heard.size()) << name;
        return index < bus.heard.size() ? bus.payloadAt<T>(index) : T{};
    }
    PointsGate gates[8];
};

TEST_F(Gates, OneColourWithinTheChainTimeRaisesTheLevelAndAnotherColourRestartsIt)
{
    startGates();
    pass(1, 0);
    EXPECT_EQ(rules().getRecord(1)->multiplier, 1u);
    EXPECT_EQ(data(1).getScore(), 10);
    pass(1, 1);
    EXPECT_EQ(rules().getRecord(1)->multiplier, 2u) << "levels 1 then 2";
    EXPECT_EQ(data(1).getScore(), 10 + 20);
    const GateCollisionMessage second = last<GateCollisionMessage>("GATECOLLISION");
    EXPECT_EQ(second.kart, karts[1].get());
    EXPECT_EQ(second.gate, 0u) << "the colour";
    EXPECT_EQ(second.value, 2u) << "the level";
    EXPECT_EQ(second.flag, 1) << "the chain continued";
    EXPECT_NEAR(second.seconds, 2.0f - 0.3f, 0.11f) << "the chain time left";
    EXPECT_EQ(second.basePoints, 10);
    EXPECT_EQ(second.totalPoints, 20);
    EXPECT_EQ(second.star, 0);
    const size_t lostBefore = bus.count("GATEMULTIPLIERLOST");
    pass(1, 4); // another colour
    EXPECT_EQ(rules().getRecord(1)->multiplier, 1u);
    EXPECT_EQ(bus.count("GATEMULTIPLIERLOST"), lostBefore + 1);
    EXPECT_EQ(last<GateMultiplierLostMessage>("GATEMULTIPLIERLOST").level, 2u) << "the level lost";
    EXPECT_EQ(last<GateCollisionMessage>("GATECOLLISION").flag, 0) << "a new chain";
    pass(1, 2); // back to colour 0: a new chain too
    EXPECT_EQ(rules().getRecord(1)->multiplier, 1u);
    // Too slow: the chain lapses on its own and the next gate of the colour starts at 1.
    runFor(2.5f);
    EXPECT_EQ(rules().getRecord(1)->chainActive, 0);
    pass(1, 3);
    EXPECT_EQ(rules().getRecord(1)->multiplier, 1u);
}

TEST_F(Gates, TheLevelNeverPassesFiveWithOrWithoutStars)
{
    startGates();
    // Gates 0-3 share a colour; a gate scores again once it is not among the last three.
    const uint32_t order[] = {0, 1, 2, 3, 0, 1, 2};
    for (uint32_t g : order) {
        pass(2, g);
        EXPECT_LE(rules().getRecord(2)->multiplier, RaceSystemPointsGate::kMaxLevel) << g;
    }
    EXPECT_EQ(rules().getRecord(2)->multiplier, 5u);
    EXPECT_EQ(last<GateCollisionMessage>("GATECOLLISION").totalPoints, 50);
    gates[3].hasStar = 1;
    pass(2, 3);
    EXPECT_EQ(rules().getRecord(2)->multiplier, 5u) << "a star at level 5";
    EXPECT_EQ(last<GateCollisionMessage>("GATECOLLISION").totalPoints, 25 * 5 + 10 * 5);
    EXPECT_EQ(gates[3].hasStar, 0) << "the star is taken";
    // A star on a new chain: 1 + 2 levels.
    gates[6].hasStar = 1;
    pass(0, 6);
    EXPECT_EQ(rules().getRecord(0)->multiplier, 3u);
    EXPECT_EQ(data(0).getScore(), 25 * 1 + 10 * 3);
    EXPECT_EQ(cues.count(RaceSystemPointsGate::kCueStar), 1u) << "the local human hears the star";
}

TEST_F(Gates, AGateAmongTheLastThreeAndAPassInTheCooldownScoreNothing)
{
    startGates();
    pass(1, 0);
    pass(1, 4);
    pass(1, 6);
    const int32_t score = data(1).getScore();
    pass(1, 0);
    EXPECT_EQ(data(1).getScore(), score) << "gate 0 is among the last three";
    pass(1, 1);
    EXPECT_GT(data(1).getScore(), score) << "the fourth gate pushes gate 0 out";
    const int32_t after = data(1).getScore();
    rules().onKartThroughGate(gates[5], *karts[1]); // within 0.2 s
    EXPECT_EQ(data(1).getScore(), after) << "the cooldown";
}

TEST_F(Gates, TheTwelfthKartScoresOnlyNearTheEleventh)
{
    startGates(11);
    struct Case {
        float gap;
        bool scores;
    };
    for (const Case& c : {Case{50.0f, false}, Case{20.0f, true}}) {
        karts[11]->positionTracker.raceDistance = karts[10]->positionTracker.raceDistance - c.gap;
        step(0.0f);
        const int32_t before = data(11).getScore();
        pass(11, c.scores ? 4 : 0);
        EXPECT_EQ(data(11).getScore() > before, c.scores) << c.gap;
    }
}

TEST_F(Gates, ThePreviewIsWhatThePassPaysWithStarsMultiplied)
{
    startGates(3, "gates.star.starsUseMultiplier bool true\n");
    pass(1, 0);
    pass(1, 1); // level 2
    runFor(0.3f);
    gates[2].hasStar = 1;
    const int32_t preview = gates[2].previewPoints(*karts[1]);
    const int32_t before = data(1).getScore();
    rules().onKartThroughGate(gates[2], *karts[1]);
    EXPECT_EQ(data(1).getScore() - before, preview);
    EXPECT_EQ(preview, 25 * 3 + 10 * 5);
}

TEST_F(Gates, ThePreviewIsWhatThePassPaysWithStarsNotMultiplied)
{
    startGates(3, "gates.star.starsUseMultiplier bool false\n");
    pass(1, 0);
    pass(1, 1);
    runFor(0.3f);
    gates[2].hasStar = 1;
    const int32_t preview = gates[2].previewPoints(*karts[1]);
    const int32_t before = data(1).getScore();
    rules().onKartThroughGate(gates[2], *karts[1]);
    EXPECT_EQ(data(1).getScore() - before, preview) << "the preview multiplies only as the award does";
    EXPECT_EQ(preview, 25 + 10 * 5);
}

TEST_F(Gates, ATakenGateIsActiveAgainAfterTheActivationTime)
{
    startGates();
    pass(1, 0);
    EXPECT_EQ(gates[0].state, PointsGate::kTaken);
    gates[0].update(0.6f);
    EXPECT_EQ(gates[0].state, PointsGate::kTaken);
    gates[0].update(0.6f);
    EXPECT_EQ(gates[0].state, PointsGate::kActive);
}

namespace {

// A pooled points gate made without a world: a spawnable component beside the gate.
struct GateObject {
    GateObject(SpawnerSystem& spawners, RaceSystemPointsGate& rules, uint32_t type)
    {
        static const uint8_t id[16] = {};
        gate.system = &rules;
        children[0] = &spawnable;
        children[1] = &gate;
        root.children = children;
        root.count = 2;
        spawnable.parent = &root;
        gate.parent = &root;
        spawnable.system = &spawners;
        spawnable.type = type;
        record = std::make_unique<qevo::QeWorldObjectRecord>(id, nullptr, &root);
    }
    ~GateObject()
    {
        root.children = nullptr;
        root.count = 0;
    }
    qevo::QeGameComponentHierarchy root;
    SpawnableObjectComponent spawnable;
    PointsGate gate;
    qevo::QeGameComponent* children[2] = {};
    std::unique_ptr<qevo::QeWorldObjectRecord> record;
};

struct GateMaker final : SpawnableObjectMaker {
    GateMaker(SpawnerSystem& spawnerSystem, RaceSystemPointsGate& gateSystem) : spawners(spawnerSystem), rules(gateSystem) {}
    qevo::QeWorldObjectRecord* makeObject(const char* templateName) override
    {
        objects.push_back(std::make_unique<GateObject>(spawners, rules, spawnableTypeFromName(templateName)));
        objects.back()->spawnable.onActivate();
        return objects.back()->record.get();
    }
    void removeObject(qevo::QeWorldObjectRecord* object) override
    {
        for (auto& o : objects)
            if (o->record.get() == object) {
                o->spawnable.onDeactivate();
                o->gate.onDeactivate();
            }
    }
    SpawnerSystem& spawners;
    RaceSystemPointsGate& rules;
    std::vector<std::unique_ptr<GateObject>> objects;
};

// The track's gate spawners and the spawner system the Gates mode makes its gates' pools in.
struct GateTrack {
    explicit GateTrack(RaceSystemPointsGate& rules) : maker(spawners, rules)
    {
        heaps.setUp({"SPAWNERS", "SYSTEM_MODULES"});
        spawners.setMemoryContexts(&heaps.table);
        EXPECT_EQ(spawners.initialise(), qevo::QE_OK);
        spawners.setObjectMaker(&maker);
        spawners.setNetworkRole(network::kNetworkRoleOffline);
        spawners.setRaceEntered(1);
    }
    ~GateTrack()
    {
        for (auto& placer : placers)
            placer->onDeactivate();
        spawners.shutdown();
    }
    void place(int32_t colour)
    {
        placers.push_back(std::make_unique<GateSpawnerComponent>());
        placers.back()->system = &spawners;
        placers.back()->type = kSpawnPointsGate;
        placers.back()->gateColour = colour;
        EXPECT_EQ(placers.back()->onActivate(), qevo::QE_OK);
    }
    gametest::GameSystemTestHeaps heaps;
    SpawnerSystem spawners;
    GateMaker maker;
    std::vector<std::unique_ptr<GateSpawnerComponent>> placers;
};

} // namespace

TEST_F(Gates, TheTracksGateSpawnersPlaceGatesOfTheirColourThatScoreTheKartsTheirBoxesReport)
{
    GateTrack track(rules());
    for (const int32_t colour : {2, 0, 1})
        track.place(colour);
    rules().setSpawnerSystem(&track.spawners);
    startGates();
    ASSERT_NE(track.spawners.getObjectSpawner(kSpawnPointsGate), nullptr) << "the mode makes the gates' pool";
    EXPECT_EQ(track.spawners.getObjectSpawner(kSpawnPointsGate)->initialCount, 3u) << "one gate for each spawner";
    EXPECT_EQ(track.spawners.getObjectSpawner(kSpawnPointsGateSmall), nullptr) << "no spawner of that kind";
    track.spawners.startSpawners();
    track.spawners.update(0.1f);
    ASSERT_EQ(rules().getGateCount(), 3u) << "every spawned gate joins the mode";
    uint32_t colours = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rules().getGate(i)->state, PointsGate::kActive);
        colours |= 1u << rules().getGate(i)->colourIndex;
    }
    EXPECT_EQ(colours, 7u) << "each gate takes its spawner's colour";

    // A kart in the box passes once; while remembered it is not reported again.
    PointsGate& gate = *rules().getGate(0);
    Kart* kart = karts[1].get();
    gate.reportKarts(&kart, 1);
    EXPECT_EQ(data(1).getScore(), 10);
    EXPECT_EQ(gate.state, PointsGate::kTaken);
    // A kart facing backwards is remembered but scores nothing.
    Kart* backwards = karts[2].get();
    backwards->trackProgress.facingBackwards = 1;
    runFor(0.3f);
    gate.reportKarts(&backwards, 1);
    EXPECT_EQ(data(2).getScore(), 0);
    EXPECT_EQ(gate.rememberedKart, backwards);
    gate.update(0.6f);
    EXPECT_EQ(gate.rememberedKart, nullptr) << "forgotten after half a second";

    // The race's end parks the gates: they leave the mode, which drops its pools.
    track.spawners.resetSpawners();
    EXPECT_EQ(rules().getGateCount(), 0u);
    rules().deactivate();
    EXPECT_EQ(track.spawners.getObjectSpawner(kSpawnPointsGate), nullptr);
    rules().setSpawnerSystem(nullptr);
}

TEST_F(Gates, OnceAllAreActiveTheGatesAreSortedAndStarsGoToTheWindowAheadOfTheLeaderPastTheLine)
{
    qetool::TestTrackOptions options; // a 1000-unit loop
    TrackSpace space(qevo::qeGetSystemPool(), 0);
    TrackSplineSet splines(qevo::qeGetSystemPool());
    ASSERT_EQ(qetool::buildTrackSpace(qetool::makeTestTrack(options), space, splines), qevo::QE_OK);
    GateTrack track(rules());
    const float distances[] = {150.0f, 20.0f, 200.0f, 40.0f, 100.0f, 30.0f};
    for (uint32_t i = 0; i < 6; ++i)
        track.place(0);
    rules().setSpawnerSystem(&track.spawners);
    rules().setTrackSpace(&space);
    rules().seedRandom(7);
    startGates(3, "gates.star.starsUseMultiplier bool true\n"
                  "gates.star.leadKartOffset float 150\n"
                  "gates.star.minStarsPerGroup int 1\n"
                  "gates.star.maxStarsPerGroup int 1\n"
                  "gates.star.minSpawnFrequency int 1\n"
                  "gates.star.maxSpawnFrequency int 1\n");
    track.spawners.startSpawners();
    ObjectSpawner* pool = track.spawners.getObjectSpawner(kSpawnPointsGate);
    ASSERT_NE(pool, nullptr);
    for (uint32_t i = 0; i < 6; ++i) {
        qevo::QeMatrix4 at;
        ASSERT_TRUE(space.getTransformAtDistance(&at, distances[i], nullptr));
        ASSERT_NE(pool->spawn(&at.row[0].x, 0, i, 0, 0), nullptr);
    }
    rules().getGate(0)->state = PointsGate::kTaken;
    step();
    EXPECT_FALSE(rules().areGatesSorted()) << "not while a gate is taken";
    rules().getGate(0)->state = PointsGate::kActive;
    rules().placeStars(-1.0f, 1000.0f); // no leader: nothing
    step();
    ASSERT_TRUE(rules().areGatesSorted());
    for (uint32_t i = 1; i < 6; ++i)
        EXPECT_LT(rules().getGate(i - 1)->distance, rules().getGate(i)->distance) << i;
    EXPECT_NEAR(rules().getGate(0)->distance, 20.0f, 1.0f);
    for (uint32_t i = 0; i < 6; ++i)
        rules().getGate(i)->hasStar = 0;

    // The leader just before the line: the window wraps and takes the gates at 20, 30, 40 and
    // (grown by 10 once it holds a gate) 100: one group of stars among them.
    rules().placeStars(950.0f, 1000.0f);
    uint32_t stars = 0;
    for (uint32_t i = 0; i < 6; ++i) {
        stars += rules().getGate(i)->hasStar;
        if (rules().getGate(i)->distance > 110.0f) {
            EXPECT_EQ(rules().getGate(i)->hasStar, 0) << "outside the window: " << rules().getGate(i)->distance;
        }
    }
    EXPECT_EQ(stars, 1u);
    EXPECT_EQ(rules().getGatesUntilStars(), 3) << "the next group three gates on";

    // A star pays its extra points and is gone once taken.
    PointsGate* starred = nullptr;
    for (uint32_t i = 0; i < 6; ++i)
        if (rules().getGate(i)->hasStar != 0)
            starred = rules().getGate(i);
    ASSERT_NE(starred, nullptr);
    runFor(0.3f);
    rules().onKartThroughGate(*starred, *karts[1]);
    EXPECT_EQ(data(1).getScore(), 25 + 10 * 3) << "the star's points at level 1, the level raised by 2";
    EXPECT_EQ(starred->hasStar, 0);
    track.spawners.resetSpawners();
    rules().deactivate();
    rules().setSpawnerSystem(nullptr);
    rules().setTrackSpace(nullptr);
}

// ---------------------------------------------------------------- Catch The Trophy

namespace {

using racetest::FlatGround;
using racetest::TrophyPieceMaker;

const char* const kTrophyRuleValues = "catch_the_trophy.race_mode_values.trophy_start_points int 10\n"
                                      "catch_the_trophy.race_mode_values.drop_percentage float 30\n"
                                      "catch_the_trophy.race_mode_values.dropped_trophy_value int 5\n"
                                      "catch_the_trophy.race_mode_values.min_drop_distance float 4\n"
                                      "catch_the_trophy.race_mode_values.max_drop_distance float 9\n"
                                      "catch_the_trophy.race_mode_values.max_drop_angle float 90\n"
                                      "catch_the_trophy.race_mode_values.max_trophies_dropped int 3\n"
                                      "catch_the_trophy.race_mode_values.transition_times.dropped float 1\n"
                                      "catch_the_trophy.race_mode_values.dropped_trophy_life float 8\n"
                                      "catch_the_trophy.max_spawned_trophies int 24\n";

} // namespace

class CatchTheTrophy : public ModeRace {
protected:
    RaceSystemCatchTheTrophy& rules() { return s.catchTheTrophy; }
    void startTrophies()
    {
        heaps.setUp({"SPAWNERS", "SYSTEM_MODULES"});
        spawners.setMemoryContexts(&heaps.table);
        ASSERT_EQ(spawners.initialise(), qevo::QE_OK);
        spawners.setObjectMaker(&maker);
        spawners.setNetworkRole(network::kNetworkRoleOffline);
        spawners.setRaceEntered(1);
        rules().setSpawnerSystem(&spawners);
        rules().setWorld(&ground);
        rules().seedRandom(3);
        bus.listen("KARTDROPPEDTROPHIES");
        start(s.catchTheTrophy, eModeCatchTheTrophy, 3, kTrophyRuleValues);
        spawners.startSpawners();
        for (auto& kart : karts) {
            qevo::qeMatrixIdentity(&kart->kartTransform);
            kart->kartTransform.row[3] = {0.0f, 0.5f, 0.0f, 1.0f};
        }
    }
    void TearDown() override
    {
        rules().deactivate();
        rules().setSpawnerSystem(nullptr);
        rules().setWorld(nullptr);
        spawners.shutdown();
        ModeRace::TearDown();
    }
    gametest::GameSystemTestHeaps heaps;
    SpawnerSystem spawners;
    TrophyPieceMaker maker{spawners, s.catchTheTrophy};
    FlatGround ground;
};

TEST_F(CatchTheTrophy, BalloonAndRainCloudHitsAndAKartWithoutPointsDropNothing)
{
    startTrophies();
    rules().addScore(player(1), 100);
    for (const uint32_t kind : {11u, 16u})
        rules().onWeaponHit(kind, 1, 2);
    EXPECT_EQ(data(1).getScore(), 100);
    EXPECT_EQ(rules().getTrophiesInWorld(), 0u);
    EXPECT_EQ(rules().dropTrophies(2, 12), 0) << "no points";
    EXPECT_EQ(rules().getTrophiesInWorld(), 0u);
    EXPECT_EQ(bus.count("KARTDROPPEDTROPHIES"), 0u);
}

TEST_F(CatchTheTrophy, AHitKartDropsItsShareAsTrophiesCarriedByItToTheGroundBehindIt)
{
    startTrophies();
    rules().addScore(player(1), 100);
    rules().onWeaponHit(0, 1, 2); // a ricochet hit on kart 1
    EXPECT_EQ(data(1).getScore(), 70) << "30 % of 100, in trophies of 5 up to 3 x 10";
    ASSERT_EQ(rules().getTrophiesInWorld(), 6u);
    ObjectSpawner* pool = spawners.getObjectSpawner(kSpawnTrophy);
    for (uint32_t i = 0; i < 6; ++i) {
        const auto* trophy = static_cast<const TrophyComponent*>(
            pool->getActive(i)->parent->findComponent(&TrophyComponent::typeInfo));
        EXPECT_EQ(trophy->getState(), TrophyComponent::kDropping);
        EXPECT_EQ(trophy->getCarrier(), 1u);
        EXPECT_EQ(trophy->points, 5);
        EXPECT_NEAR(trophy->end[1], 0.0f, 1e-4f) << "on the ground";
        EXPECT_LT(trophy->end[2], 0.0f) << "behind the kart, which faces +z";
        const float dx = trophy->end[0], dz = trophy->end[2];
        EXPECT_LE(std::sqrt(dx * dx + dz * dz), 9.5f);
    }
    EXPECT_EQ(bus.count("KARTDROPPEDTROPHIES"), 1u);
}

TEST_F(CatchTheTrophy, WhenEveryCastMissesTheGroundFewerTrophiesAppearAndThePointsAreLostAnyway)
{
    startTrophies();
    ground.ground = false;
    rules().addScore(player(1), 100);
    EXPECT_EQ(rules().dropTrophies(1, 12), 30);
    EXPECT_EQ(data(1).getScore(), 70);
    EXPECT_EQ(rules().getTrophiesInWorld(), 0u);
    EXPECT_EQ(ground.casts, 12u) << "two attempts for each of the six trophies";
}

// ---------------------------------------------------------------- Total Racing

const char* const kTotalValues = "total_racing.total_racing.points_multiplier floatlist 0.5,1,1.5,2,1,1,1,1,1,1,1,1\n"
                                 "kart_global.race.12th_pos_min_distance_to_score float 50\n"
                                 "collection unlocks.unlockables.Badge Badge\n"
                                 "  record first\n    exhibition_points int 10\n  end\n"
                                 "  record second\n    exhibition_points int 3\n  end\n"
                                 "end\n";

class TotalRacing : public ModeRace {
protected:
    RaceSystemTotalRacing& rules() { return s.totalRacing; }
    void startTotal(uint32_t computers = 3) { start(s.totalRacing, eModeTotalRacing, computers, kTotalValues); }
};

TEST_F(TotalRacing, ABadgeAgainstATeamMatePaysNothing)
{
    startTotal();
    step(0.0f);
    EXPECT_EQ(rules().getBadgePoints(0), 10);
    data(0).teamIndex = 1;
    data(1).teamIndex = 1;
    data(2).teamIndex = 2;
    rules().onBadgeAwarded(&player(0), 1, 0);
    EXPECT_EQ(data(0).getScore(), 0) << "team-mate";
    rules().onBadgeAwarded(&player(0), 2, 0);
    EXPECT_EQ(data(0).getScore(), 5) << "10 x 0.5 at position 0";
    rules().onBadgeAwarded(&player(0), 12, 0);
    EXPECT_EQ(data(0).getScore(), 10) << "nobody else involved";
    rules().onBadgeAwarded(&player(2), 1, 1);
    EXPECT_EQ(data(2).getScore(), 4) << "trunc(3 x 1.5)";
}

TEST_F(TotalRacing, TheLastKartScoresOnlyWithinTheDistanceOfTheKartAhead)
{
    startTotal(11);
    step(0.0f);
    struct Case {
        float gap;
        int32_t points;
    };
    const Case cases[] = {{10.0f, 10}, {50.0f, 10}, {50.5f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        const int32_t before = data(11).getScore();
        data(10).raceDistance = 500.0f;
        data(11).raceDistance = 500.0f - c.gap;
        rules().awardPoints(player(11), 10);
        EXPECT_EQ(data(11).getScore() - before, c.points) << c.gap;
    }
}

TEST_F(TotalRacing, AnAwardBelowOnePointShowsNothingButStillCounts)
{
    startTotal();
    step(0.0f);
    rules().awardPoints(player(0), 1); // trunc(0.5) = 0: nothing at all
    EXPECT_EQ(data(0).getScore(), 0);
    EXPECT_EQ(bus.count("OSDTOTALRACINGPOINTS"), 0u);
    rules().awardPoints(player(0), -3); // trunc(-1.5) = -1
    EXPECT_EQ(data(0).getScore(), -1);
    EXPECT_EQ(bus.count("OSDTOTALRACINGPOINTS"), 0u);
    EXPECT_EQ(bus.count("SCOREINCREASE"), 0u);
    rules().awardPoints(player(0), 4);
    EXPECT_EQ(data(0).getScore(), 1);
    EXPECT_EQ(bus.count("OSDTOTALRACINGPOINTS"), 1u);
    EXPECT_EQ(bus.count("SCOREINCREASE"), 1u);
    EXPECT_EQ(cues.count(RaceSystemTotalRacing::kScoreCue), 1u);
    rules().awardPoints(player(1), 4);
    EXPECT_EQ(data(1).getScore(), 4);
    EXPECT_EQ(bus.count("OSDTOTALRACINGPOINTS"), 1u) << "a computer driver's points are not shown";
}

// ---------------------------------------------------------------- network messages

std::vector<uint8_t> writeBits(const network::NetGameMessage& message, uint32_t* bits)
{
    std::vector<uint8_t> out(network::kNetMaxRecord);
    qevo::QeBitStream stream;
    stream.attach(out.data(), uint32_t(out.size()), false);
    EXPECT_EQ(network::netWriteMessage(stream, message), qevo::QE_OK);
    *bits = stream.getWritePosition();
    out.resize((*bits + 7) / 8);
    return out;
}

template <class T>
T makeMessage(network::RaceRuleMessage id)
{
    T m;
    network::netInitMessage(&m, *network::netMessageLayout(uint32_t(id)));
    return m;
}

TEST(RaceRuleMessages, EachRecordRoundTrips)
{
    auto begin = makeMessage<network::NetEliminationsBeginMessage>(network::RaceRuleMessage::EliminationsBegin);
    begin.roundStartTime = 123.25f;
    auto eliminate = makeMessage<network::NetEliminateKartMessage>(network::RaceRuleMessage::EliminateKart);
    eliminate.kartIndex = 11;
    eliminate.racePosition = 7;
    auto claim = makeMessage<network::NetCornerCompletedMessage>(network::RaceRuleMessage::CornerCompleted);
    claim.kartIndex = 4;
    claim.corner = 3;
    claim.time = 2.5f;
    auto change = makeMessage<network::NetCornerOwnerChangedMessage>(network::RaceRuleMessage::CornerOwnerChanged);
    change.newOwnerIndex = 4;
    change.previousOwnerIndex = 12;
    change.corner = 3;
    change.time = 2.5f;
    // Times travel in thousandths of a second.
    alignas(8) uint8_t record[network::kNetMaxRecord] = {};
    uint32_t id = 0;
    uint32_t bits = 0;
    std::vector<uint8_t> wire = writeBits(begin.header, &bits);
    ASSERT_EQ(network::netDecodeRaceRuleMessage(wire.data(), bits, record, sizeof(record), &id), qevo::QE_OK);
    EXPECT_EQ(id, 40u);
    EXPECT_NEAR(reinterpret_cast<const network::NetEliminationsBeginMessage*>(record)->roundStartTime, 123.25f, 0.001f);

    wire = writeBits(eliminate.header, &bits);
    ASSERT_EQ(network::netDecodeRaceRuleMessage(wire.data(), bits, record, sizeof(record), &id), qevo::QE_OK);
    EXPECT_EQ(id, 41u);
    EXPECT_EQ(reinterpret_cast<const network::NetEliminateKartMessage*>(record)->kartIndex, 11u);
    EXPECT_EQ(reinterpret_cast<const network::NetEliminateKartMessage*>(record)->racePosition, 7u);

    wire = writeBits(claim.header, &bits);
    ASSERT_EQ(network::netDecodeRaceRuleMessage(wire.data(), bits, record, sizeof(record), &id), qevo::QE_OK);
    const auto* claimed = reinterpret_cast<const network::NetCornerCompletedMessage*>(record);
    EXPECT_EQ(id, 47u);
    EXPECT_EQ(claimed->kartIndex, 4u);
    EXPECT_EQ(claimed->corner, 3u);
    EXPECT_NEAR(claimed->time, 2.5f, 0.001f);

    wire = writeBits(change.header, &bits);
    ASSERT_EQ(network::netDecodeRaceRuleMessage(wire.data(), bits, record, sizeof(record), &id), qevo::QE_OK);
    const auto* changed = reinterpret_cast<const network::NetCornerOwnerChangedMessage*>(record);
    EXPECT_EQ(id, 48u);
    EXPECT_EQ(changed->newOwnerIndex, 4u);
    EXPECT_EQ(changed->previousOwnerIndex, 12u);
    EXPECT_EQ(changed->corner, 3u);
    EXPECT_NEAR(changed->time, 2.5f, 0.001f);
}

TEST(RaceRuleMessages, MalformedRecordsAreRefused)
{
    struct Case {
        const char* name;
        network::NetGameMessage* message;
        qevo::QEerrno expect;
    };
    auto noKart = makeMessage<network::NetEliminateKartMessage>(network::RaceRuleMessage::EliminateKart);
    noKart.kartIndex = 12;
    auto badPosition = makeMessage<network::NetEliminateKartMessage>(network::RaceRuleMessage::EliminateKart);
    badPosition.racePosition = 12;
    auto claimNoKart = makeMessage<network::NetCornerCompletedMessage>(network::RaceRuleMessage::CornerCompleted);
    claimNoKart.kartIndex = 12;
    auto noNewOwner = makeMessage<network::NetCornerOwnerChangedMessage>(network::RaceRuleMessage::CornerOwnerChanged);
    noNewOwner.newOwnerIndex = 12;
    auto noOldOwner = makeMessage<network::NetCornerOwnerChangedMessage>(network::RaceRuleMessage::CornerOwnerChanged);
    noOldOwner.previousOwnerIndex = 12; // allowed: a corner nobody owned
    auto trophy = makeMessage<network::NetTrophyRearmMessage>(network::RaceRuleMessage(43));
    const Case cases[] = {
        {"kart 12 eliminated", &noKart.header, qevo::QE_EIO},
        {"position 12", &badPosition.header, qevo::QE_EIO},
        {"claim without kart", &claimNoKart.header, qevo::QE_EIO},
        {"owner 12", &noNewOwner.header, qevo::QE_EIO},
        {"unowned before", &noOldOwner.header, qevo::QE_OK},
        {"id between the ranges", &trophy.header, qevo::QE_EFTYPE},
    };
    for (const Case& c : cases) {
        uint32_t bits = 0;
        const std::vector<uint8_t> wire = writeBits(*c.message, &bits);
        alignas(8) uint8_t record[network::kNetMaxRecord];
        std::memset(record, 0x5A, sizeof(record));
        uint32_t id = 99;
        EXPECT_EQ(network::netDecodeRaceRuleMessage(wire.data(), bits, record, sizeof(record), &id), c.expect) << c.name;
        if (c.expect != qevo::QE_OK) {
            EXPECT_EQ(id, 99u) << c.name;
        }
    }
    // Truncated bits and non-finite times never reach a handler.
    auto begin = makeMessage<network::NetEliminationsBeginMessage>(network::RaceRuleMessage::EliminationsBegin);
    begin.roundStartTime = 10.0f;
    uint32_t bits = 0;
    const std::vector<uint8_t> wire = writeBits(begin.header, &bits);
    alignas(8) uint8_t record[network::kNetMaxRecord];
    uint32_t id = 0;
    EXPECT_EQ(network::netDecodeRaceRuleMessage(wire.data(), bits - 3, record, sizeof(record), &id), qevo::QE_EIO);
    begin.roundStartTime = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(network::netRaceRuleMessageValid(begin.header));
    begin.roundStartTime = std::nanf("");
    EXPECT_FALSE(network::netRaceRuleMessageValid(begin.header));
    auto change = makeMessage<network::NetCornerOwnerChangedMessage>(network::RaceRuleMessage::CornerOwnerChanged);
    change.time = -1.0f;
    EXPECT_FALSE(network::netRaceRuleMessageValid(change.header));
}

} // namespace

TEST(GateMessages, EachRecordRoundTripsAndMalformedOnesAreRefused)
{
    using network::RaceRuleMessage;
    auto request = makeMessage<network::NetGateKartCollisionRequestMessage>(RaceRuleMessage(62));
    request.kartIndex = 3;
    request.objectId = 77;
    request.objectKind = 12;
    auto pass = makeMessage<network::NetGateKartCollisionMessage>(RaceRuleMessage(63));
    pass.kartIndex = 11;
    pass.objectId = 9;
    pass.objectKind = 11;
    pass.level = 5;
    pass.basePoints = 10;
    pass.totalPoints = 175;
    pass.star = 1;
    pass.newChain = 0;
    pass.chainTimeLeft = 1.25f;
    auto lapse = makeMessage<network::NetGateChainLapseMessage>(RaceRuleMessage(64));
    lapse.kartIndex = 0;
    auto star = makeMessage<network::NetGateStarMessage>(RaceRuleMessage(65));
    star.objectId = 4;
    star.spawnerKind = 13;
    alignas(8) uint8_t record[network::kNetMaxRecord] = {};
    uint32_t id = 0;
    uint32_t bits = 0;
    for (network::NetGameMessage* m : {&request.header, &pass.header, &lapse.header, &star.header}) {
        const std::vector<uint8_t> wire = writeBits(*m, &bits);
        ASSERT_EQ(network::netDecodeGateMessage(wire.data(), bits, record, sizeof(record), &id), qevo::QE_OK) << m->id;
        EXPECT_EQ(id, m->id);
    }
    std::vector<uint8_t> wire = writeBits(pass.header, &bits);
    ASSERT_EQ(network::netDecodeGateMessage(wire.data(), bits, record, sizeof(record), &id), qevo::QE_OK);
    const auto* decoded = reinterpret_cast<const network::NetGateKartCollisionMessage*>(record);
    EXPECT_EQ(decoded->kartIndex, 11u);
    EXPECT_EQ(decoded->objectId, 9u);
    EXPECT_EQ(decoded->level, 5u);
    EXPECT_EQ(decoded->totalPoints, 175u);
    EXPECT_EQ(decoded->star, 1);
    EXPECT_NEAR(decoded->chainTimeLeft, 1.25f, 0.01f);

    struct Case {
        const char* name;
        network::NetGameMessage* message;
        qevo::QEerrno expect;
    };
    auto requestNoKart = request;
    requestNoKart.kartIndex = 12;
    auto requestNotAGate = request;
    requestNotAGate.objectKind = 5;
    auto passLevel0 = pass;
    passLevel0.level = 0;
    auto passLevel6 = pass;
    passLevel6.level = 6;
    auto passNoKart = pass;
    passNoKart.kartIndex = 12;
    auto lapseNoKart = lapse;
    lapseNoKart.kartIndex = 12;
    auto starNotAGate = star;
    starNotAGate.spawnerKind = 14;
    auto corner = makeMessage<network::NetCornerCompletedMessage>(RaceRuleMessage::CornerCompleted);
    const Case cases[] = {
        {"request without a kart", &requestNoKart.header, qevo::QE_EIO},
        {"request for a pickup", &requestNotAGate.header, qevo::QE_EIO},
        {"level 0", &passLevel0.header, qevo::QE_EIO},
        {"level 6", &passLevel6.header, qevo::QE_EIO},
        {"pass without a kart", &passNoKart.header, qevo::QE_EIO},
        {"lapse without a kart", &lapseNoKart.header, qevo::QE_EIO},
        {"star on a pickup", &starNotAGate.header, qevo::QE_EIO},
        {"another id", &corner.header, qevo::QE_EFTYPE},
    };
    for (const Case& c : cases) {
        wire = writeBits(*c.message, &bits);
        std::memset(record, 0x5A, sizeof(record));
        id = 99;
        EXPECT_EQ(network::netDecodeGateMessage(wire.data(), bits, record, sizeof(record), &id), c.expect) << c.name;
        EXPECT_EQ(id, 99u) << c.name;
    }
    wire = writeBits(pass.header, &bits);
    EXPECT_EQ(network::netDecodeGateMessage(wire.data(), bits - 5, record, sizeof(record), &id), qevo::QE_EIO) << "cut";
}

TEST(TrophyMessages, EachRecordRoundTripsAndMalformedOnesAreRefused)
{
    using network::RaceRuleMessage;
    auto state = makeMessage<network::NetTrophyStateMessage>(RaceRuleMessage(42));
    state.timeStamp = 12.5f;
    state.perPlayerCount = 12;
    state.perPlayer[11].value = 30;
    auto rearm = makeMessage<network::NetTrophyRearmMessage>(RaceRuleMessage(43));
    rearm.objectId = 65534;
    auto drop = makeMessage<network::NetTrophyDropMessage>(RaceRuleMessage(44));
    drop.objectId = 3;
    drop.kartIndex = 12; // no kart
    auto touch = makeMessage<network::NetTrophyTouchRequestMessage>(RaceRuleMessage(45));
    touch.kartIndex = 11;
    touch.objectId = 9;
    auto dropped = makeMessage<network::NetTrophiesDroppedMessage>(RaceRuleMessage(46));
    dropped.kartIndex = 4;
    dropped.otherKartIndex = 12;
    dropped.count = 30;
    dropped.value = 3;
    alignas(8) uint8_t record[network::kNetMaxRecord] = {};
    uint32_t id = 0;
    uint32_t bits = 0;
    for (network::NetGameMessage* m : {&state.header, &rearm.header, &drop.header, &touch.header, &dropped.header}) {
        const std::vector<uint8_t> wire = writeBits(*m, &bits);
        ASSERT_EQ(network::netDecodeTrophyMessage(wire.data(), bits, record, sizeof(record), &id), qevo::QE_OK) << m->id;
        EXPECT_EQ(id, m->id);
    }
    std::vector<uint8_t> wire = writeBits(dropped.header, &bits);
    ASSERT_EQ(network::netDecodeTrophyMessage(wire.data(), bits, record, sizeof(record), &id), qevo::QE_OK);
    const auto* decoded = reinterpret_cast<const network::NetTrophiesDroppedMessage*>(record);
    EXPECT_EQ(decoded->kartIndex, 4u);
    EXPECT_EQ(decoded->otherKartIndex, 12u);
    EXPECT_EQ(decoded->count, 30u);
    EXPECT_EQ(decoded->value, 3u);

    struct Case {
        const char* name;
        network::NetGameMessage* message;
        qevo::QEerrno expect;
    };
    auto rearmNoTrophy = rearm;
    rearmNoTrophy.objectId = 65535;
    auto touchNoKart = touch;
    touchNoKart.kartIndex = 12;
    auto droppedNoKart = dropped;
    droppedNoKart.kartIndex = 12;
    auto droppedBadAttacker = dropped;
    droppedBadAttacker.otherKartIndex = 13;
    auto droppedTooMany = dropped;
    droppedTooMany.value = 65;
    auto gate = makeMessage<network::NetGateChainLapseMessage>(RaceRuleMessage(64));
    const Case cases[] = {
        {"re-arm of no serial", &rearmNoTrophy.header, qevo::QE_EIO},
        {"touch without a kart", &touchNoKart.header, qevo::QE_EIO},
        {"dropped without a kart", &droppedNoKart.header, qevo::QE_EIO},
        {"attacker out of range", &droppedBadAttacker.header, qevo::QE_EIO},
        {"more trophies than a drop makes", &droppedTooMany.header, qevo::QE_EIO},
        {"another id", &gate.header, qevo::QE_EFTYPE},
    };
    for (const Case& c : cases) {
        wire = writeBits(*c.message, &bits);
        std::memset(record, 0x5A, sizeof(record));
        id = 99;
        EXPECT_EQ(network::netDecodeTrophyMessage(wire.data(), bits, record, sizeof(record), &id), c.expect) << c.name;
        EXPECT_EQ(id, 99u) << c.name;
    }
    wire = writeBits(touch.header, &bits);
    EXPECT_EQ(network::netDecodeTrophyMessage(wire.data(), bits - 3, record, sizeof(record), &id), qevo::QE_EIO) << "cut";
}
