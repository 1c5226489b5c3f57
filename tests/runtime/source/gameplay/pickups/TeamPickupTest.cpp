// The team pickup: which local viewports see which of its parts, that it cannot be taken before it
// has grown, what a team mate and a rival get from it, and its expiry back to the pool.
#include "gameplay/pickups/PickupComponents.h"

#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/component/Kart.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "runtime/source/gameplay/LoadedRenderAssets.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/gameplay/pickups/StarObjectMaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace game;

namespace {

constexpr float kTeamPickupFrame = 0.05f;

// Records its game sounds; offers the karts the test puts in it once it looks for karts.
struct RecordingTeamPickup final : TeamPickup {
    void playGameSound(uint32_t cue) override { sounds.push_back(cue); }
    void lookForKarts() override
    {
        ++looks;
        offerKarts(inside.data(), uint32_t(inside.size()));
    }
    std::vector<uint32_t> sounds;
    std::vector<Kart*> inside;
    uint32_t looks = 0;
};

// Four human players of this machine on viewports 0 to 3 in teams 1, 2, 1 and none, the pickup
// system offline over their karts, and a team pickup on a spawnable object.
struct TeamRig {
    TeamRig()
    {
        const int32_t teams[4] = {0, 1, 0, -1}; // team indexes: teams 1, 2, 1, none
        for (uint32_t i = 0; i < 4; ++i) {
            karts[i] = race.join();
            karts[i]->playerSlot = i;
            karts[i]->locallyDriven = true;
            players[i].setLocalIndex(int32_t(i));
            data[i].teamIndex = teams[i];
            players[i].raceData = &data[i];
            karts[i]->setPlayer(&players[i]);
        }
        system.setKartModule(&race.module);
        system.setNetworkRole(network::kNetworkRoleOffline);
        TeamPickupValues values;
        values.spawnTime = 0.5f;
        values.collectTime = 0.2f;
        values.scaleMultiplier = 1.0f;
        values.lifeTime = 3.0f;
        system.setTeamValues(values);
        spawnable.type = kSpawnTeamPickup;
        spawnable.state = SpawnableObjectComponent::kSpawned;
        pickup.system = &system;
        pickup.spawnable = &spawnable;
        spawnable.spawnable = &pickup;
        pickup.onSpawn();
    }
    ~TeamRig()
    {
        for (Kart* k : karts)
            k->setPlayer(nullptr);
    }
    // Frames until the pickup leaves `state`, at most `limit` s; the time taken.
    float runWhile(int32_t state, float limit)
    {
        float t = 0.0f;
        while (pickup.state == state && t < limit) {
            pickup.update(kTeamPickupFrame);
            t += kTeamPickupFrame;
        }
        return t;
    }
    karttest::KartRace race;
    Kart* karts[4] = {};
    Player players[4];
    PlayerRaceData data[4];
    RaceSystemPickup system;
    SpawnableObjectComponent spawnable;
    RecordingTeamPickup pickup;
};

} // namespace

// Its team's viewports see "pickup_float", every other local viewport (another team, no team)
// "pickup_locked"; a pickup of no team shows "pickup_locked" everywhere.
TEST(TeamPickup, ItsTeamSeesTheFloatPartAndEveryoneElseTheLockedPart)
{
    struct Case {
        uint32_t team;
        uint32_t friendly, enemy;
    };
    const Case cases[] = {{1, 0x5, 0xa}, {2, 0x2, 0xd}, {0, 0x0, 0xf}, {3, 0x0, 0xf}};
    for (const Case& c : cases) {
        TeamRig rig;
        rig.pickup.setTeam(c.team);
        EXPECT_EQ(rig.pickup.friendlyMask, c.friendly) << "team " << c.team;
        EXPECT_EQ(rig.pickup.enemyMask, c.enemy) << "team " << c.team;
    }
    // A remote or computer player has no viewport here.
    TeamRig rig;
    rig.players[1].setKind(Player::eTypeRemote);
    rig.players[2].setKind(Player::eTypeAI);
    rig.pickup.setTeam(1);
    EXPECT_EQ(rig.pickup.friendlyMask, 0x1u);
    EXPECT_EQ(rig.pickup.enemyMask, 0x8u);
}

// A kart sitting in it from the drop on takes it only once it has grown over the spawn time; a
// pickup of no team does nothing at all.
TEST(TeamPickup, ItCannotBeTakenBeforeItHasGrown)
{
    TeamRig rig;
    rig.pickup.inside = {rig.karts[0]};
    for (int i = 0; i < 20; ++i)
        rig.pickup.update(kTeamPickupFrame);
    EXPECT_EQ(rig.pickup.state, PickupComponentBase::kStateAvailable) << "no team: nothing happens";
    EXPECT_EQ(rig.pickup.looks, 0u);

    rig.pickup.setTeam(1);
    const float taken = rig.runWhile(PickupComponentBase::kStateAvailable, 5.0f);
    EXPECT_EQ(rig.pickup.state, PickupComponentBase::kStateCollected);
    EXPECT_EQ(rig.pickup.collectingKart, rig.karts[0]);
    EXPECT_GE(taken, 0.5f - 1e-4f) << "not before the spawn time";
    EXPECT_LE(taken, 0.5f + kTeamPickupFrame + 1e-4f);
    EXPECT_EQ(rig.pickup.looks, 1u) << "the first look is the frame it has grown";
}

// A team mate's take gives the pickup effect and no trap; a rival that can be hit is trapped,
// one that cannot (repairing) is not; either way the pickup shrinks and goes back to its pool
// without the expiry sound.
TEST(TeamPickup, ATeamMateIsRewardedAndARivalTrapped)
{
    struct Case {
        uint32_t taker;
        uint8_t canBeHit;
        uint32_t traps, effects;
    };
    const Case cases[] = {{2, 1, 0, 1}, {1, 1, 1, 0}, {3, 1, 1, 0}, {1, 0, 0, 0}};
    for (const Case& c : cases) {
        TeamRig rig;
        rig.system.activate();
        rig.karts[c.taker]->canBeHit = c.canBeHit;
        rig.pickup.setTeam(1);
        rig.pickup.inside = {rig.karts[c.taker]};
        rig.runWhile(PickupComponentBase::kStateAvailable, 5.0f);
        ASSERT_EQ(rig.pickup.collectingKart, rig.karts[c.taker]) << c.taker;
        EXPECT_EQ(rig.system.getFigures().teamTraps, c.traps) << c.taker << " " << int(c.canBeHit);
        EXPECT_EQ(rig.system.getFigures().effects, c.effects) << c.taker;
        EXPECT_EQ(rig.system.getFigures().taken[c.taker], 1u) << c.taker;
        rig.runWhile(PickupComponentBase::kStateCollected, 1.0f);
        EXPECT_EQ(rig.spawnable.state, SpawnableObjectComponent::kFinished) << c.taker;
        EXPECT_EQ(rig.pickup.sounds, std::vector<uint32_t>{TeamPickup::kDropSound}) << c.taker;
        rig.system.deactivate();
    }
}

// Nobody takes it: at the end of its life it shrinks away, plays the expiry sound and goes back to
// its pool; the kart that dropped it forgets it.
TEST(TeamPickup, AnUntakenPickupExpiresWithItsSoundAndGoesBackToItsPool)
{
    TeamRig rig;
    rig.pickup.dropBehindKart(*rig.karts[0]);
    rig.karts[0]->powerupHolder.dropped = &rig.pickup;
    rig.pickup.setTeam(1);
    const float life = rig.runWhile(PickupComponentBase::kStateAvailable, 10.0f);
    EXPECT_NEAR(life, 3.0f, kTeamPickupFrame + 1e-4f);
    EXPECT_EQ(rig.pickup.collectingKart, nullptr);
    EXPECT_EQ(rig.spawnable.state, SpawnableObjectComponent::kSpawned) << "it shrinks first";
    rig.runWhile(PickupComponentBase::kStateCollected, 1.0f);
    EXPECT_EQ(rig.spawnable.state, SpawnableObjectComponent::kFinished);
    const std::vector<uint32_t> expected = {TeamPickup::kDropSound, TeamPickup::kExpirySound};
    EXPECT_EQ(rig.pickup.sounds, expected);
    EXPECT_EQ(rig.karts[0]->powerupHolder.dropped, nullptr);
}

namespace {

class LoadedTeamPickup : public qetest::LoadedRenderAssets {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(loadPickupModels()); }
};

} // namespace

// On the project's team pickup model: both parts come from the model with their sphere values,
// "pickup_locked" stands at the enemy height and "pickup_float" at the friendly one while it
// grows; once taken only "pickup_locked" shrinks.
TEST_F(LoadedTeamPickup, ItsPartsStandAtTheirHeightsAndTheLockedPartShrinksOnceTaken)
{
    TeamRig rig;
    TeamPickupValues values = rig.system.getTeamValues();
    values.enemyHeightOffset = 0.3f;
    values.friendlyHeightOffset = 0.8f;
    rig.system.setTeamValues(values);
    qevo::QeModelComponent model;
    qevo::QeWorldObjectComponent world{nullptr};
    qevo::QeGameComponent* slots[3] = {&rig.pickup, &model, &rig.spawnable};
    world.children = slots;
    world.count = 3;
    rig.pickup.parent = &world;
    model.parent = &world;
    ASSERT_NO_FATAL_FAILURE(makeModel(model, "iaid://ixo_package/render/pickup_team.md"));
    ASSERT_EQ(rig.pickup.onActivate(), qevo::QE_OK);
    EXPECT_EQ(rig.pickup.floatPart, 0);
    EXPECT_EQ(rig.pickup.lockedPart, 1);
    EXPECT_EQ(rig.pickup.cylinderAmount.found, 1) << "the float part's sphere amount";
    EXPECT_EQ(rig.pickup.buttonEmission.found, 1) << "the locked part's sphere amount";
    rig.pickup.setTeam(1);
    for (int i = 0; i < 3; ++i)
        rig.pickup.update(kTeamPickupFrame);
    ASSERT_NE(partPlace(model, 1), nullptr);
    EXPECT_NEAR(partPlace(model, 1)->position.y, 0.3f, 1e-5f);
    EXPECT_NEAR(partPlace(model, 0)->position.y, 0.8f, 1e-5f);
    rig.pickup.inside = {rig.karts[0]};
    rig.runWhile(PickupComponentBase::kStateAvailable, 5.0f);
    ASSERT_EQ(rig.pickup.state, PickupComponentBase::kStateCollected);
    rig.pickup.update(kTeamPickupFrame); // a quarter of the 0.2 s shrink
    EXPECT_NEAR(partPlace(model, 1)->scale.x, 0.75f, 1e-4f);
    EXPECT_NEAR(partPlace(model, 0)->scale.x, 1.0f, 1e-5f) << "the float part keeps its size";
    world.children = nullptr;
    world.count = 0;
}

// A team pickup shows two stars: the spawnable's secondary model to its team's viewports and an
// enemy star of the same model, made when it activates (both values (0, 0, 0, 1) until it grows),
// to the others; both grow with it, bob above it at their own heights, and the enemy star leaves
// the world when the pickup deactivates.
TEST(TeamPickup, ItsTeamSeesItsStarAndEveryoneElseTheEnemyStar)
{
    TeamRig rig;
    TeamPickupValues values = rig.system.getTeamValues();
    values.starHeightOffsetFriendly = 1.6f;
    values.starHeightOffsetEnemy = 1.2f;
    values.bounceSpeed = 3.0f;
    values.bounceAmount = 0.25f;
    rig.system.setTeamValues(values);
    gametest::StarObjectMaker maker;
    SpawnerSystem spawners;
    spawners.setObjectMaker(&maker);
    rig.spawnable.system = &spawners;
    rig.spawnable.hasSecondaryModel = 1;
    rig.spawnable.secondaryModel = 0x2d95c0f204cf56c4ull;
    ASSERT_EQ(rig.pickup.onActivate(), qevo::QE_OK);
    ASSERT_EQ(maker.stars.size(), 1u) << "the enemy star";
    gametest::StarObject& enemy = maker.star(0);
    EXPECT_EQ(enemy.value("m_effectAmountStar").x, 0.0f);
    EXPECT_EQ(enemy.value("m_effectColour").w, 1.0f);

    const float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0.5f, 7, 1};
    rig.spawnable.spawn(at, 0, 1, 0, 0);
    ASSERT_EQ(maker.stars.size(), 2u) << "its own star comes with the spawn";
    gametest::StarObject& own = maker.star(1);
    EXPECT_EQ(rig.pickup.star.model, &own.model);
    rig.pickup.setTeam(1);
    EXPECT_EQ(own.model.getRenderMask(), 0x5u) << "its team's viewports";
    EXPECT_EQ(enemy.model.getRenderMask(), 0xau) << "the other viewports";

    for (int frame = 0; frame < 5; ++frame)
        rig.pickup.update(kTeamPickupFrame);
    const float d = 5 * kTeamPickupFrame / 0.5f;
    EXPECT_NEAR(own.value("m_effectAmountStar").x, d, 1e-4f);
    EXPECT_NEAR(enemy.value("m_effectAmountStar").x, d, 1e-4f);
    const float wave = std::sin(values.bounceSpeed * rig.pickup.bobClock) * values.bounceAmount;
    EXPECT_NEAR(own.at()[1], 0.5f + wave + 1.6f, 1e-4f);
    EXPECT_NEAR(enemy.at()[1], 0.5f + wave + 1.2f, 1e-4f);
    EXPECT_FLOAT_EQ(enemy.at()[0], 2.0f);
    EXPECT_FLOAT_EQ(enemy.at()[2], 7.0f);

    ASSERT_EQ(rig.pickup.onDeactivate(), qevo::QE_OK);
    EXPECT_EQ(maker.removed, 1u);
    EXPECT_EQ(rig.pickup.enemyStarObject, nullptr);
}
