// The player aids: the incoming power-up warning's scored threat list and the tutorial hints'
// timers; on the project's tuning set.
#include "kart/component/KartBehaviourKinds.h"

#include "game_event_structure/PlayerRaceData.h"
#include "kart/component/Kart.h"
#include "kart/values/KartTuningValues.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"
#include "track_data/TrackVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace game;

namespace {

// The slot of the second kart added, since addKart numbers slots in the order of its calls.
constexpr uint32_t kWarningLauncherSlot = 1;

// A kart of slot 0 (a local player unless told otherwise) at the origin facing +z, and a second
// kart that launches the weapons.
class PlayerAids : public karttest::KartTuningSet {
protected:
    // The tuning set has to be loaded before the two refreshes, which take the warning's and the
    // hints' figures from it.
    void SetUp() override
    {
        KartTuningSet::SetUp();
        load();
        kartTuningValues().refreshPowerupWarning();
        KartTutorialHints::refreshValues();
    }
    // The players are declared after the race and so are destroyed before it. Each kart lets go of
    // its player here, while both still exist.
    void TearDown() override
    {
        for (auto& k : karts)
            k->setPlayer(nullptr);
        KartTuningSet::TearDown();
    }
    // Adds a player and its kart under the next free slot: the first call gets slot 0, the second
    // slot 1. Players and race data are held by pointer, so the raw pointers handed out stay good
    // when the vectors grow. The player is entered in the services before the kart joins and
    // attached to the kart afterwards.
    Kart* addKart(Player::Kind kind)
    {
        const uint32_t slot = uint32_t(players.size());
        players.push_back(std::make_unique<Player>(kind));
        raceData.push_back(std::make_unique<PlayerRaceData>());
        Player* player = players.back().get();
        player->assignedKartIndex = slot;
        player->slotIndex = slot;
        player->raceData = raceData.back().get();
        // Only a profile player gets a local index. A computer driver goes without one, and the
        // tests rely on it having neither warnings nor hints.
        if (kind == Player::eTypeProfile)
            player->setLocalIndex(0);
        race.services.players[slot] = player;
        Kart* kart = race.join();
        kart->setPlayer(player);
        qevo::qeMatrixIdentity(&kart->kartTransform);
        karts.push_back(kart);
        return kart;
    }
    // A track volume that contains every point, or none.
    TrackVolume* volume(bool containsAll)
    {
        volumes.push_back(std::make_unique<TrackVolume>(race.pool, nullptr));
        TrackVolume* v = volumes.back().get();
        // The planes are all alike, with the normal pointing up. For a point at height y the
        // signed distance is y + 1e6 or y - 1e6, so anywhere near the origin the point lies inside
        // all of them or outside all of them.
        for (qevo::QeVector4& plane : v->planes)
            plane = {0.0f, 1.0f, 0.0f, containsAll ? 1.0e6f : -1.0e6f};
        // Matches no plane index, so no plane is left out of the test.
        v->ignoredPlane = -1;
        v->length = 10.0f;
        return v;
    }
    // Places a weapon at ground level in a pool, by default one the warning watches. A test passes
    // another pool number to show that the weapon is then overlooked.
    void addWeapon(float x, float z, const Kart* launcher, uint32_t pool = KartPowerupWarning::kHomingPool)
    {
        KartWeaponInUse weapon{};
        weapon.weapon = &race.services.weaponsInUse; // identity only
        weapon.kind = 1;
        weapon.launcher = launcher;
        weapon.position = {x, 0.0f, z, 1.0f};
        race.services.weaponsInUse.push_back({pool, weapon});
    }
    // Showing and hiding are logged as separate entries, so one hint that came and went appears
    // once under `true` and once under `false`. The order is that of the log.
    std::vector<uint32_t> messages(bool shown) const
    {
        std::vector<uint32_t> out;
        for (const auto& hint : race.services.hints)
            if (hint.shown == shown)
                out.push_back(hint.message);
        return out;
    }

    karttest::KartRace race;
    std::vector<std::unique_ptr<Player>> players;
    std::vector<std::unique_ptr<PlayerRaceData>> raceData;
    std::vector<Kart*> karts;
    std::vector<std::unique_ptr<TrackVolume>> volumes;
};

} // namespace

TEST_F(PlayerAids, TheWarningScoresEnemyWeaponsBehindAndOrdersThem)
{
    Kart* kart = addKart(Player::eTypeProfile);
    Kart* launcher = addKart(Player::eTypeAI);
    ASSERT_EQ(kart->powerupWarning.getWatchedCount(), 1u);
    // Different teams make the launcher an enemy. Without teams the list stays empty, as the next
    // test shows.
    race.services.playerTeams[players[0].get()] = 1;
    race.services.playerTeams[players[kWarningLauncherSlot].get()] = 2;
    kart->trackProgress.volume = volume(true);

    // The centre sits 2 behind the kart; radii 4 and 40, half angle 35 degrees, biases 0.4 and 0.6.
    addWeapon(-10.0f, -12.0f, launcher); // 45 degrees to the left: angle 1
    addWeapon(0.0f, -12.0f, launcher);   // straight behind, 10 from the centre
    addWeapon(5.0f, -12.0f, launcher);   // 26.57 degrees to the right: angle -26.57 / 35
    addWeapon(0.0f, -3.0f, launcher);    // inside the inner radius
    addWeapon(0.0f, -50.0f, launcher);   // beyond the outer radius
    addWeapon(0.0f, -12.0f, kart);       // the kart's own
    addWeapon(0.0f, -12.0f, launcher, 0); // a pool nobody watches
    kart->powerupWarning.update(1.0f / 60.0f);

    // Seven weapons were added. Inside the inner radius, beyond the outer one, the kart's own and
    // the unwatched pool account for four, which leaves three.
    ASSERT_EQ(kart->powerupWarning.getThreatCount(), 3u);
    struct Expect {
        float distance, angle, score;
    };
    // Distances are scaled between the squared radii: 40 * 40 - 4 * 4 = 1584. The weapon straight
    // behind is 10 from the centre, so it has (100 - 16) / 1584 = 0.053; the threat's distance is
    // the root of that, 0.23, while its score takes the unrooted figure.
    const float span = 1600.0f - 16.0f;
    // The weapon is 5 to the side and 10 behind the centre, and atan(5 / 10) is 26.57 degrees.
    // Divided by the half angle of 35 that is 0.759, negative on the right.
    const float rightAngle = -std::atan(0.5f) / (35.0f * 3.14159265f / 180.0f);
    // Lowest score first: about 0.032, 0.345 and 0.470. The angle counts by its size whatever its
    // side, and the 45 degrees of the last one, beyond the half angle, are held at 1. That weapon
    // was added first and comes last, so the order cannot be the order of adding.
    const Expect expected[3] = {
        {std::sqrt(84.0f / span), 0.0f, 84.0f / span * 0.6f},
        {std::sqrt(109.0f / span), rightAngle, -rightAngle * 0.4f + 109.0f / span * 0.6f},
        {std::sqrt(184.0f / span), 1.0f, 0.4f + 184.0f / span * 0.6f},
    };
    for (uint32_t i = 0; i < 3; ++i) {
        const KartPowerupWarning::Threat& threat = kart->powerupWarning.getOrdered(i);
        EXPECT_NEAR(threat.distance, expected[i].distance, 1e-4f) << i;
        EXPECT_NEAR(threat.angle, expected[i].angle, 1e-4f) << i;
        EXPECT_NEAR(threat.score, expected[i].score, 1e-4f) << i;
    }
}

TEST_F(PlayerAids, TheWarningListStaysEmptyWithoutTeamsOffTrackOrForAComputer)
{
    Kart* kart = addKart(Player::eTypeProfile);
    Kart* launcher = addKart(Player::eTypeAI);
    // The volume and the weapon's place would both allow a threat, so the missing teams are the
    // only reason for the empty list.
    kart->trackProgress.volume = volume(true);
    addWeapon(0.0f, -12.0f, launcher);
    kart->powerupWarning.update(0.016f);
    EXPECT_EQ(kart->powerupWarning.getThreatCount(), 0u) << "no teams outside team races";

    // With the teams in place, the volume that contains no point becomes the one thing that keeps
    // the list empty.
    race.services.playerTeams[players[0].get()] = 1;
    race.services.playerTeams[players[1].get()] = 2;
    kart->trackProgress.volume = volume(false);
    kart->powerupWarning.update(0.016f);
    EXPECT_EQ(kart->powerupWarning.getThreatCount(), 0u) << "not on the track within the outer radius";

    launcher->trackProgress.volume = volume(true);
    EXPECT_EQ(launcher->powerupWarning.getWatchedCount(), 0u) << "a computer kart watches no pool";
    launcher->powerupWarning.update(0.016f);
    EXPECT_EQ(launcher->powerupWarning.getThreatCount(), 0u);
}

TEST_F(PlayerAids, AComputerKartGetsNoHints)
{
    addKart(Player::eTypeProfile);
    Kart* computer = addKart(Player::eTypeAI);
    computer->tutorialHints.start();
    // Ten seconds, well beyond the 3 s after which a local player would be told to accelerate.
    // Only the computer kart's hints are started and stepped here, so the log has to stay empty.
    for (int frame = 0; frame < 600; ++frame)
        computer->tutorialHints.update(1.0f / 60.0f);
    EXPECT_EQ(computer->tutorialHints.active, 0);
    EXPECT_TRUE(race.services.hints.empty());
}

TEST_F(PlayerAids, TheAccelerateHintShowsAfterTheWaitAndGoesWithTheThrottle)
{
    Kart* kart = addKart(Player::eTypeProfile);
    KartTutorialHints& hints = kart->tutorialHints;
    hints.start();
    // An empty holder and first place keep the power-up hint out, which leaves the accelerate hint
    // as the only one expected.
    kart->powerupHolder.state = KartPowerupHolder::kEmpty;
    raceData[0]->positionIndex = 0;
    for (int frame = 0; frame < 170; ++frame) // 2.83 s of the 3 s wait
        hints.update(1.0f / 60.0f);
    EXPECT_TRUE(race.services.hints.empty());
    // 185 frames by now, or 3.08 s, just past the wait.
    for (int frame = 0; frame < 15; ++frame)
        hints.update(1.0f / 60.0f);
    ASSERT_EQ(messages(true), std::vector<uint32_t>{20});
    kart->locomotion.throttle = 1.0f;
    for (int frame = 0; frame < 95; ++frame) // held 1.5 s: the hint starts hiding
        hints.update(1.0f / 60.0f);
    // A negative timer marks a hint on its way out. The hide itself is logged later, so two more
    // seconds are run before looking for it.
    EXPECT_LT(hints.getHint(KartTutorialHints::kAccelerate), 0.0f);
    for (int frame = 0; frame < 120; ++frame)
        hints.update(1.0f / 60.0f);
    EXPECT_EQ(messages(false), std::vector<uint32_t>{20});
}

// Hint 22 shows after the power-up wait while a power-up is held out of first place; a use hides
// it with the linger rule and nothing shows it again.
TEST_F(PlayerAids, AHiddenHintLingersByHowLongItWasShown)
{
    struct Case {
        float shownFor;   // s
        float goneAfter;  // s after the use, about
    };
    // A hint shown for 1 s stays about 2 s after the use, while one shown for 10 s goes on the
    // next update.
    const Case cases[] = {{1.0f, 2.0f}, {10.0f, 1.0f / 60.0f}};
    for (const Case& c : cases) {
        race.services.hints.clear();
        // The second case uses the same kart again. Another addKart would take slot 1, while the
        // position below is set in the race data of slot 0.
        Kart* kart = karts.empty() ? addKart(Player::eTypeProfile) : karts[0];
        KartTutorialHints& hints = kart->tutorialHints;
        hints.reset();
        hints.start();
        kart->locomotion.throttle = 1.0f;
        hints.accelerateWait = 0.0f; // only the power-up hint in play
        kart->powerupHolder.state = KartPowerupHolder::kReady;
        raceData[0]->positionIndex = 3;
        // Shorter than one frame of 0.0167 s, so the single update below already raises the hint.
        hints.powerupWait = 0.01f;
        hints.update(1.0f / 60.0f);
        ASSERT_EQ(messages(true), std::vector<uint32_t>{22}) << c.shownFor;
        // The update that raised the hint counts as one of the frames shown: 1 s is 60 frames, so
        // 59 remain, and 10 s leaves 599.
        const int shownFrames = int(std::lround(c.shownFor * 60.0f)) - 1;
        for (int frame = 0; frame < shownFrames; ++frame)
            hints.update(1.0f / 60.0f);
        hints.hidePowerupHint();
        int frames = 0;
        // The limit ends the loop after 10 s if the hint is never hidden; the time check below
        // then fails instead of the test hanging.
        while (messages(false).empty() && frames < 600) {
            hints.update(1.0f / 60.0f);
            ++frames;
        }
        EXPECT_NEAR(frames / 60.0f, c.goneAfter, 0.05f) << c.shownFor;
        EXPECT_EQ(messages(false), std::vector<uint32_t>{22});
        // Another 20 s with the power-up still ready and the kart still in fourth place, so the
        // conditions that raised the hint hold throughout.
        for (int frame = 0; frame < 1200; ++frame)
            hints.update(1.0f / 60.0f);
        EXPECT_EQ(messages(true).size(), 1u) << "the use restarts nothing";
    }
}

TEST_F(PlayerAids, TheSteeringHintIsNeverRaised)
{
    Kart* kart = addKart(Player::eTypeProfile);
    KartTutorialHints& hints = kart->tutorialHints;
    hints.start();
    kart->powerupHolder.state = KartPowerupHolder::kReady;
    raceData[0]->positionIndex = 5;
    for (int frame = 0; frame < 1200; ++frame) {
        // The throttle changes every 200 frames, or 3.33 s, which is longer than the 3 s wait for
        // the accelerate hint. With a ready power-up out of first place as well, the other hints
        // get their chance to appear.
        kart->locomotion.throttle = (frame / 200) % 2 == 0 ? 0.0f : 1.0f;
        if (frame % 20 == 0)
            hints.noteConeContact(false, false);
        hints.update(1.0f / 60.0f);
    }
    // Makes sure that hints were raised at all, as the loop below would pass on an empty log.
    EXPECT_FALSE(race.services.hints.empty());
    for (const auto& hint : race.services.hints)
        EXPECT_NE(hint.message, 21u);
}
