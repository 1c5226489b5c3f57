// The damage rules: the damage options, collision damage, activation and the repair on leaving,
// and the pit-warning triggers; karts on the kart tests' services and the project's tuning set.
#include "gameplay/race/RaceSystems.h"

#include "base/core/values/QeValueList.h"
#include "engine/systems/event_system/QeTriggerComponent.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/StatsManagerModule.h"
#include "gameplay/pickups/RepairObjects.h"
#include "gameplay/trackside/DamagePitWarning.h"
#include "kart/values/KartGlobalValues.h"
#include "runtime/source/gameplay/network/NetTestSupport.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace game;

namespace {

// "kart.damage.damage_per_state" is 50 in the project's set, so a repaired kart has 100.
constexpr float kFullHealth = 100.0f;
// This must stay equal to the damage_per_hit text that SetUp loads. With 50 points a state, five
// hits from 100 land exactly on 50, and several tests count on that.
constexpr float kPerHit = 10.0f;

// A trigger whose occupants the test names.
class ScriptedTrigger : public DamagePitWarningTrigger {
public:
    // The return value is the number of karts written, not the number listed, so karts beyond max
    // are dropped without a sign. The list order is kept and the module is not consulted.
    uint32_t collectKartsInside(const KartModule&, Kart** out, uint32_t max) const override
    {
        uint32_t n = 0;
        for (Kart* kart : inside)
            if (n < max)
                out[n++] = kart;
        return n;
    }
    std::vector<Kart*> inside;
};

// A pit lane whose karts inside the test names.
class ScriptedPitLane : public PitLaneComponent {
public:
    uint32_t collectKartsInside(const KartModule&, Kart** out, uint32_t max) const override
    {
        uint32_t n = 0;
        for (Kart* kart : inside)
            if (n < max)
                out[n++] = kart;
        return n;
    }
    // These pointers are borrowed from the fixture's race. Clearing the list takes every kart out
    // of the lane, which is how a test stops further repairs between two updates.
    std::vector<Kart*> inside;
};

// This mirrors the posted warning byte for byte: the header first, then the player, then the
// matrix. The test compares sizes before copying into it, so a field added on one side only fails
// there instead of shifting the values.
struct PitWarningRecord {
    GameMessageHeader header;
    uint32_t localPlayer;
    qevo::QeMatrix4 transform;
};

// The fixture joins two karts: slot 0 belongs to a profile player with local index 0, slot 1 to a
// computer driver. Tests use the pair to tell what goes to local players from what goes to every
// kart. The system gets its module, effects and two pools by hand, while the pit lanes' pool is
// left to the tests that need it.
class DamageRules : public karttest::KartTuningSet {
protected:
    void SetUp() override
    {
        KartTuningSet::SetUp();
        load({}, {}, {{"kart.damage.damage_per_hit", "10"}});
        kartGlobalValues().bindOnce("");
        const Player::Kind kinds[2] = {Player::eTypeProfile, Player::eTypeAI};
        for (uint32_t slot = 0; slot < 2; ++slot) {
            players[slot] = std::make_unique<Player>(kinds[slot]);
            // Slot, kart index and race data index are the same number, so karts[i] and players[i]
            // belong together and a traced kart number can be compared with the slot directly.
            players[slot]->assignedKartIndex = slot;
            players[slot]->raceData = &raceData[slot];
            if (slot == 0)
                players[slot]->setLocalIndex(0);
            race.services.players[slot] = players[slot].get();
            karts[slot] = race.join();
            karts[slot]->setPlayer(players[slot].get());
            karts[slot]->damage.reset();
        }
        system.setKartModule(&race.module);
        system.setEffects(&effects);
        system.getPoints().setPool(&race.pool);
        system.getTriggers().setPool(&race.pool);
    }
    void TearDown() override
    {
        // The switch is a static of the class and outlives the fixture, so a test that leaves it
        // on would let collisions do damage in the next one.
        RaceSystemDamage::collisionDamageOn = false;
        for (Kart* kart : karts)
            kart->setPlayer(nullptr);
        KartTuningSet::TearDown();
    }
    void send(const char* name)
    {
        GameMessageHeader header{};
        bus.send(&header, name, sizeof header);
    }
    // Ten is the length of the prefix, so every race-flow name matches whatever follows it, while
    // other subscriptions on the bus, such as a test's own pit-warning listener, stay out of the
    // count.
    uint32_t subscriptionCount() const
    {
        uint32_t n = 0;
        for (const MessageSubscription* s : bus.subscriptions)
            n += std::strncmp(s->name, "RACE_FLOW_", 10) == 0 ? 1 : 0;
        return n;
    }

    // Members are destroyed in reverse order, so the order here matters: the system goes first,
    // while the effects, the karts, the pool and the bus it was given or subscribed to still
    // exist, and the players outlive the race whose karts pointed at them.
    karttest::TestBus bus;
    std::unique_ptr<Player> players[2];
    PlayerRaceData raceData[2];
    karttest::KartRace race;
    Kart* karts[2] = {};
    RaceSystemVFXSpawner effects;
    RaceSystemDamage system;
};

} // namespace

// A hit rumbles the player's pad, counts for a local player, takes health and posts the state it
// leaves: health 100 over 50 a state keeps state 2 after one 10-point hit and reaches 1 at 50; a
// disarmed kart or a player immune by its handling modifier loses nothing.
TEST_F(DamageRules, AHitRumblesCountsForALocalPlayerAndPostsTheStateItLeaves)
{
    Kart& local = *karts[0];
    Kart& computer = *karts[1];
    // Set-up resets both karts and may already have recorded something, so the records are emptied
    // to let the counts below start from nothing.
    race.services.ffStarted.clear();
    race.services.statistics.clear();
    race.services.damageStates.clear();
    local.damage.apply(true);
    EXPECT_EQ(local.damage.state, KartDamage::kNone) << "90 of 100 still rounds up to 2";
    ASSERT_EQ(race.services.ffStarted.size(), 1u);
    EXPECT_EQ(race.services.ffStarted[0].effect, KartDamage::kForceFeedbackEffect);
    EXPECT_EQ(race.services.statistics[KartDamage::kDamageStatistic], 1.0f);
    EXPECT_EQ(race.services.damageStates, (std::vector<uint32_t>{2}));
    // With the first hit these make five, 100 - 5 * 10 = 50, and 50 / 50 is exactly 1, so this is
    // the first point at which the state drops. Whole tens are exact in a float, which is why
    // plain equality is enough.
    for (int i = 0; i < 4; ++i)
        local.damage.apply(true);
    EXPECT_EQ(local.damage.getHealth(), 50.0f);
    EXPECT_EQ(local.damage.state, KartDamage::kMinor);
    EXPECT_EQ(race.services.damageStates.back(), uint32_t(KartDamage::kMinor));

    // The statistic stays at the five hits of the local kart, although this sixth hit goes through
    // the same services.
    computer.damage.apply(true);
    EXPECT_EQ(race.services.statistics[KartDamage::kDamageStatistic], 5.0f) << "a computer driver is not counted";

    local.damage.armed = 0;
    local.damage.apply(true);
    EXPECT_EQ(local.damage.getHealth(), 50.0f) << "disarmed";
    local.damage.reset();
    EXPECT_EQ(local.damage.armed, 1) << "the reset arms again";
    players[0]->getHandlingModifiers().setByteStat(KartDamage::kImmunityModifier, 1);
    // The count is taken before the immune hit because the earlier hits have rumbled too. One more
    // afterwards shows that the rumble does not depend on health being lost.
    const size_t rumbles = race.services.ffStarted.size();
    local.damage.apply(true);
    EXPECT_EQ(local.damage.getHealth(), kFullHealth) << "immune";
    EXPECT_EQ(race.services.ffStarted.size(), rumbles + 1) << "the hit is still felt";
    players[0]->getHandlingModifiers().setByteStat(KartDamage::kImmunityModifier, 0);
}

TEST_F(DamageRules, TheDamageOptionSetsWhatAHitTakes)
{
    struct Case {
        int32_t option;
        float health;
    };
    // Options 0 and 3 take the tuned 10 points and leave 90, option 1 takes nothing, and option 2
    // takes double and leaves 80. The option is changed between hits with no other call, so it has
    // to be read when the hit lands.
    const Case cases[] = {{0, kFullHealth - kPerHit}, {1, kFullHealth}, {2, kFullHealth - 2 * kPerHit}, {3, kFullHealth - kPerHit}};
    for (const Case& c : cases) {
        Kart& kart = *karts[0];
        kart.damage.reset();
        race.services.damageOption = c.option;
        kart.damage.apply(true);
        EXPECT_EQ(kart.damage.getHealth(), c.health) << c.option;
    }
}

TEST_F(DamageRules, CollisionsDamageFromStrengthFourOnlyWhileSwitchedOn)
{
    // A kart already has a contact listener of its own, so the test checks the difference: one
    // more per kart after enabling, and the same number as before after disabling.
    const uint32_t own = karts[0]->physics.countContactListeners(); // the kart's own reaction
    system.enableCollisionDamage();
    EXPECT_EQ(karts[0]->physics.countContactListeners(), own + 1);
    EXPECT_EQ(karts[1]->physics.countContactListeners(), own + 1);
    struct Case {
        bool on;
        float strength;
        float health;
    };
    // The threshold is inclusive: 3.99 leaves 100 and 4.0 leaves 90. With the switch off even a
    // strength of 100 takes nothing, so strength never overrides it.
    const Case cases[] = {{true, 3.99f, kFullHealth}, {true, 4.0f, kFullHealth - kPerHit}, {false, 4.0f, kFullHealth},
                          {false, 100.0f, kFullHealth}};
    for (const Case& c : cases) {
        karts[0]->damage.reset();
        // Each case writes the switch itself, replacing whatever enabling left there, and calls
        // the handler directly, so no physics contact has to be staged.
        RaceSystemDamage::collisionDamageOn = c.on;
        RaceSystemDamage::onKartCollision(*karts[0], c.strength);
        EXPECT_EQ(karts[0]->damage.getHealth(), c.health) << c.on << " " << c.strength;
    }
    system.disableCollisionDamage();
    EXPECT_EQ(karts[0]->physics.countContactListeners(), own);
    EXPECT_FALSE(system.areCollisionHandlersInstalled());
}

TEST_F(DamageRules, LeavingTheRulesRepairsEveryKartAndSwitchesDamageOff)
{
    // Both karts start with damage off, so a later 1 can only come from the activation under test.
    for (Kart* kart : karts)
        kart->damage.enabled = 0;
    system.activate();
    EXPECT_EQ(karts[0]->damage.enabled, 0) << "not marked active: the karts stay as they are";
    system.deactivate();

    system.active = 1; // as the race manager marks it
    system.activate();
    EXPECT_EQ(subscriptionCount(), 4u);
    EXPECT_EQ(karts[0]->damage.enabled, 1);
    EXPECT_EQ(karts[1]->damage.enabled, 1);
    EXPECT_TRUE(effects.isEffectEnabled(RaceSystemDamage::kModeEffectPitGateEnter));

    karts[1]->damage.apply(true);
    ASSERT_EQ(karts[1]->damage.getHealth(), kFullHealth - kPerHit);
    send("RACE_FLOW_RESTART");
    EXPECT_EQ(karts[1]->damage.getHealth(), kFullHealth) << "a restart repairs";

    karts[0]->damage.apply(true);
    karts[1]->damage.apply(true);
    // The mark is already gone when deactivation runs, so the repair, the switching off and the
    // unsubscribing must not depend on it. If they did, both karts would keep 90 health and go on
    // taking hits.
    system.active = 0; // the race manager clears the mark first
    system.deactivate();
    for (Kart* kart : karts) {
        EXPECT_EQ(kart->damage.getHealth(), kFullHealth);
        EXPECT_EQ(kart->damage.enabled, 0);
        kart->damage.apply(true);
        EXPECT_EQ(kart->damage.getHealth(), kFullHealth) << "damage stays off after the rules";
    }
    EXPECT_EQ(subscriptionCount(), 0u);
    EXPECT_FALSE(effects.isEffectEnabled(RaceSystemDamage::kModeEffectPitGateEnter));
}

// Unlike the fixture's system, this one is given no pool for its points or its triggers, so
// initialise has to fail with an error code before it can use either.
TEST_F(DamageRules, InitialiseNeedsBothPools)
{
    RaceSystemDamage lonely;
    EXPECT_EQ(lonely.initialise(), qevo::QE_EFAULT);
}

TEST_F(DamageRules, APitTriggerWarnsLocalPlayersAndRaisesThePitHintOnlyWithAPoint)
{
    // A warning point with id 7 on a placed object at (10, 2, -7).
    DamagePitWarningPoint point;
    point.warningId = 7;
    qevo::QeWorldObjectComponent world{nullptr};
    qevo::QeGameComponent* children[1] = {&point};
    world.children = children;
    world.count = 1;
    point.parent = &world;
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, so this writes the identity.
    // Elements 12 to 14 are then the start of the fourth row, which is why the position is read
    // back from row[3].
    for (int i = 0; i < 16; ++i)
        world.worldMatrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    world.worldMatrix[12] = 10.0f;
    world.worldMatrix[13] = 2.0f;
    world.worldMatrix[14] = -7.0f;
    ASSERT_EQ(system.getPoints().add(&point), qevo::QE_OK);

    std::vector<std::vector<uint8_t>> received;
    MessageSubscription listener;
    struct Sink {
        static void on(void* target, const GameMessageHeader* record)
        {
            // The bytes are copied during the callback, so the test can read them after the update
            // returns without relying on the sender's record. The header's size covers the whole
            // record, not just the header.
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
            static_cast<std::vector<std::vector<uint8_t>>*>(target)->emplace_back(bytes, bytes + record->size);
        }
    };
    listener.handler = &Sink::on;
    listener.target = &received;
    bus.subscribe("PIT_WARNING_TRIGGER", &listener);

    struct Case {
        int32_t warningId;
        uint32_t kartSlot;
        bool warned;
        bool found;
    };
    // The second case has no point with id 9, so the player is still warned but gets the identity
    // matrix and no hint. The third has a matching point but a computer driver, so neither message
    // nor hint follows.
    const Case cases[] = {{7, 0, true, true}, {9, 0, true, false}, {7, 1, false, true}};
    for (const Case& c : cases) {
        ScriptedTrigger trigger;
        trigger.warningId = c.warningId;
        trigger.inside = {karts[c.kartSlot]};
        ASSERT_EQ(system.getTriggers().add(&trigger), qevo::QE_OK);
        received.clear();
        // The first case leaves this hint at 1 on the same kart, and without the clearing the
        // second case would see that old value.
        karts[c.kartSlot]->tutorialHints.inPitZone = 0;
        EXPECT_EQ(system.update(0.016f), qevo::QE_OK);
        // The trigger is a local of this round, so it must leave the system's list before the
        // assertion below can return from the test.
        system.getTriggers().remove(&trigger);
        ASSERT_EQ(received.size(), c.warned ? 1u : 0u) << c.warningId << " " << c.kartSlot;
        EXPECT_EQ(karts[c.kartSlot]->tutorialHints.inPitZone, c.warned && c.found ? 1 : 0);
        if (!c.warned)
            continue;
        PitWarningRecord record;
        ASSERT_EQ(received[0].size(), sizeof record);
        std::memcpy(&record, received[0].data(), sizeof record);
        EXPECT_EQ(record.localPlayer, 0u);
        const float x = record.transform.row[3].x;
        EXPECT_EQ(x, c.found ? 10.0f : 0.0f);
        EXPECT_EQ(record.transform.row[0].x, 1.0f) << "the identity when no point has the id";
    }
    // The bus outlives both the listener and the buffer it writes to, so the subscription has to
    // end before they go out of scope.
    listener.cancel();
    system.getPoints().remove(&point);
    world.children = nullptr;
    world.count = 0;
}

TEST_F(DamageRules, APitTriggerNeedsATriggerComponentOnItsObject)
{
    struct Case {
        bool withTrigger;
        qevo::QEerrno expect;
    };
    for (const Case& c : {Case{false, qevo::QE_EDOOFUS}, Case{true, qevo::QE_OK}}) {
        qetest::QeTestPool pool;
        DamagePitWarningTrigger warning;
        qevo::QeTriggerComponent trigger(pool, nullptr);
        qevo::QeWorldObjectComponent world{nullptr};
        qevo::QeGameComponent* children[2] = {&warning, &trigger};
        world.children = children;
        // Both components are in the array, but with a count of 1 the trigger is not among the
        // object's children, so the look-up on the parent must come back empty.
        world.count = c.withTrigger ? 2 : 1;
        warning.parent = &world;
        trigger.parent = &world;
        warning.name.set("part");
        qevo::QeValueList* scopes = qevo::QeValueList::create(pool);
        qevo::QeIValueTree* scope = nullptr;
        EXPECT_EQ(scopes->createChild(0, 0, &scope), qevo::QE_OK);
        // The scope is stored under the same text as the component's name, so the template holds
        // defaults for this very component and the trigger is the one thing that differs between
        // the two cases.
        EXPECT_EQ(scopes->addChild("part", scope), qevo::QE_OK);
        qevo::QeGameObjectTemplate tpl{};
        std::strncpy(tpl.name, "pit", sizeof(tpl.name) - 1);
        tpl.defaults = scopes;
        qevo::QeGameObjectBuildContext context;
        context.objectTemplate = &tpl;
        qevo::QeGameObjectAssetResolver resolver(nullptr);
        EXPECT_EQ(warning.initialise(context, resolver), c.expect) << c.withTrigger;
        scopes->destroy();
        EXPECT_EQ(warning.trigger, c.withTrigger ? &trigger : nullptr);
        world.children = nullptr;
        world.count = 0;
    }
}

TEST_F(DamageRules, PitLanesRunOnlyWhileTheRulesDo)
{
    system.getPitLanes().setPool(&race.pool); // as initialise gives it
    PitLaneComponent before, during;
    before.system = &system;
    during.system = &system;
    ASSERT_EQ(before.onActivate(), qevo::QE_OK);
    EXPECT_FALSE(before.isEnabled()) << "a lane met before the rules start waits for them";
    system.activate();
    EXPECT_TRUE(before.isEnabled());
    ASSERT_EQ(during.onActivate(), qevo::QE_OK);
    EXPECT_TRUE(during.isEnabled()) << "a lane joining a running race starts on";
    EXPECT_EQ(system.update(0.25f), qevo::QE_OK);
    EXPECT_FLOAT_EQ(before.enabledTime, 0.25f);
    EXPECT_FLOAT_EQ(during.enabledTime, 0.25f);
    system.deactivate();
    EXPECT_FALSE(before.isEnabled());
    EXPECT_FALSE(during.isEnabled());
    system.update(0.25f);
    EXPECT_FLOAT_EQ(before.enabledTime, 0.25f);
    // The lanes are locals, so each has to take itself off the system's list before it is
    // destroyed. Stopping the rules disables the lanes but leaves them listed.
    during.onDeactivate();
    before.onDeactivate();
    EXPECT_EQ(system.getPitLanes().size(), 0u);
}

TEST_F(DamageRules, APitLaneSendsInOnlyDamagedKartsDrivenHereWithNoRepairRunning)
{
    ScriptedPitLane lane;
    lane.inside = {karts[0]};
    // The address of any object will do here: the lane's check needs to see that a repair is set,
    // not which one.
    const int marker = 1;
    struct Case {
        const char* what;
        bool damaged, drivenHere, repairing, teleporting;
        uint32_t sent;
    };
    // Every row after the first changes a single condition of the accepted case, so a wrong count
    // points at the one check that failed.
    const Case cases[] = {
        {"damaged, driven here", true, true, false, false, 1},
        {"undamaged", false, true, false, false, 0},
        {"driven elsewhere", true, false, false, false, 0},
        {"a repair running", true, true, true, false, 0},
        {"teleporting", true, true, false, true, 0},
    };
    for (const Case& c : cases) {
        Kart& kart = *karts[0];
        kart.damage.state = c.damaged ? KartDamage::kMinor : KartDamage::kNone;
        kart.locallyDriven = c.drivenHere;
        kart.currentRepair = c.repairing ? &marker : nullptr;
        kart.teleporting = c.teleporting ? 1 : 0;
        Kart* out[KartModule::kMaxKarts] = {};
        EXPECT_EQ(lane.checkKarts(race.module, out, KartModule::kMaxKarts), c.sent) << c.what;
        if (c.sent != 0) {
            EXPECT_EQ(out[0], &kart) << c.what;
        }
    }
    karts[0]->currentRepair = nullptr;
    karts[0]->teleporting = 0;
    Kart* none[1] = {};
    PitLaneComponent withoutTrigger;
    EXPECT_EQ(withoutTrigger.checkKarts(race.module, none, 1), 0u) << "no trigger: nobody inside";
}

TEST_F(DamageRules, ADamagedKartInARunningLaneIsRepairedAndJammedOffline)
{
    system.getPitLanes().setPool(&race.pool);
    ScriptedPitLane lane;
    lane.system = &system;
    lane.inside = {karts[0], karts[1]};
    ASSERT_EQ(lane.onActivate(), qevo::QE_OK);
    karts[0]->locallyDriven = karts[1]->locallyDriven = true;
    karts[0]->damage.state = KartDamage::kMajor;
    EXPECT_EQ(system.update(0.1f), qevo::QE_OK);
    EXPECT_EQ(system.getPitRepairCount(), 0u) << "not before the rules run";
    system.activate();
    // The state is set again so that the result does not hang on what activation does to a kart's
    // damage.
    karts[0]->damage.state = KartDamage::kMajor;
    EXPECT_EQ(system.update(0.1f), qevo::QE_OK);
    EXPECT_EQ(system.getPitRepairCount(), 1u) << "only the damaged kart";
    EXPECT_EQ(karts[0]->shielded, 1) << "jammed";
    EXPECT_EQ(karts[1]->shielded, 0);
    system.deactivate();
    lane.onDeactivate();
}

// A pit repair is a pit stop in a local player's race statistics (a computer kart's is not
// counted), and the race statistics trace each one with the kart's damage then and the time its
// damage was mended.
TEST_F(DamageRules, APitRepairIsALocalPlayersPitStopAndItsMendIsTraced)
{
    qetest::QeTestPool statsPool;
    StatsManagerModule stats;
    ASSERT_EQ(stats.initialiseWithPool(statsPool), qevo::QE_OK);
    stats.onPlayerAdded(players[0].get());
    stats.onRaceStart();
    system.getPitLanes().setPool(&race.pool);
    ScriptedPitLane lane;
    lane.system = &system;
    lane.inside = {karts[0], karts[1]};
    ASSERT_EQ(lane.onActivate(), qevo::QE_OK);
    karts[0]->locallyDriven = karts[1]->locallyDriven = true;
    system.activate();
    karts[0]->damage.state = KartDamage::kMinor;
    karts[1]->damage.state = KartDamage::kMajor;
    EXPECT_EQ(system.update(0.5f), qevo::QE_OK);
    // The second kart is still damaged, so leaving it in the lane could start another repair in
    // the next update and upset the counts.
    lane.inside.clear();
    ASSERT_EQ(system.getPitRepairCount(), 2u);
    EXPECT_EQ(stats.getCell(kStatsRacePersonal, kStatsRowPitStops, 0, 0), 1.0f) << "the local player's stop only";
    const RaceSystemDamage::PitFigures& pits = system.getPitFigures();
    ASSERT_EQ(pits.traceCount, 2u);
    EXPECT_FLOAT_EQ(pits.trace[0].time, 0.5f);
    EXPECT_EQ(pits.trace[0].kart, 0u);
    EXPECT_EQ(pits.trace[0].damageState, uint32_t(KartDamage::kMinor));
    EXPECT_EQ(pits.trace[1].damageState, uint32_t(KartDamage::kMajor));
    EXPECT_LT(pits.trace[0].mendedAt, 0.0f) << "no repair object mended it yet";
    karts[0]->damage.state = KartDamage::kNone; // as the repair's end leaves it
    EXPECT_EQ(system.update(0.25f), qevo::QE_OK);
    // Times are summed update steps: the stop is traced at 0.5 and the mend is noticed one step
    // later, at 0.5 + 0.25 = 0.75. A negative time marks a stop not yet mended, as the second
    // kart's remains.
    EXPECT_FLOAT_EQ(pits.trace[0].mendedAt, 0.75f);
    EXPECT_LT(pits.trace[1].mendedAt, 0.0f);
    EXPECT_EQ(pits.mended, 1u);
    system.deactivate();
    lane.onDeactivate();
    stats.shutdown();
}

// The race statistics count the hits that damaged karts while the rules ran: each is traced with
// the frame it came in and the state it left the kart in; a hit before the rules is not theirs,
// and a hit the rules ignore (damage off) is not counted.
TEST_F(DamageRules, TheHitsThatDamagedKartsAreTracedWithTheFrameAndTheStateTheyLeave)
{
    karts[1]->damage.apply(true); // an earlier race's
    system.activate();
    EXPECT_EQ(system.update(0.5f), qevo::QE_OK);
    // Hits between two updates are collected by the next one, so all five carry the time 0.5 +
    // 0.25 = 0.75. The state is the one found then: the first entry already shows minor damage,
    // though one hit alone would leave 90 health and no damage.
    for (uint32_t hit = 0; hit < 5; ++hit)
        karts[0]->damage.apply(true);
    EXPECT_EQ(system.update(0.25f), qevo::QE_OK);
    karts[1]->damage.apply(true);
    EXPECT_EQ(system.update(0.25f), qevo::QE_OK);
    const RaceSystemDamage::DamageFigures& hits = system.getDamageFigures();
    EXPECT_EQ(hits.hits, 6u);
    ASSERT_EQ(hits.traceCount, 6u);
    EXPECT_FLOAT_EQ(hits.trace[0].time, 0.75f);
    EXPECT_EQ(hits.trace[0].kart, 0u);
    EXPECT_EQ(hits.trace[0].damageState, uint32_t(KartDamage::kMinor)) << "five 10-point hits leave 50";
    EXPECT_FLOAT_EQ(hits.trace[5].time, 1.0f);
    EXPECT_EQ(hits.trace[5].kart, 1u);
    race.services.damageOption = 1;
    karts[0]->damage.apply(true);
    EXPECT_EQ(system.update(0.25f), qevo::QE_OK);
    EXPECT_EQ(hits.hits, 6u) << "damage off takes no hit";
    system.deactivate();
}

TEST_F(DamageRules, ThePitMessageRepairsOnEveryMachineAndOnlyForItsSender)
{
    network::NetworkSystemModule network;
    nettest::Session session;
    nettest::Recorder transport;
    session.host = true;
    network.setLobbySession(&session);
    network.getDispatcher().setTransport(&transport);
    system.getPitLanes().setPool(&race.pool);
    system.activate();
    karts[0]->locallyDriven = true;
    karts[1]->locallyDriven = false;

    system.requestPitRepair(*karts[0]);
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].peer, -1) << "to every machine";
    EXPECT_EQ(system.getPitRepairCount(), 1u) << "and here once";
    EXPECT_EQ(karts[0]->shielded, 1);

    network::NetPitLaneRepairMessage message;
    network::netInitMessage(&message, *network::netMessageLayout(uint32_t(network::WorldObjectMessage::PitLaneRepair)));
    // The repair counts are running totals, starting from the one requested above. A message for a
    // kart driven here or for index 12, where no kart exists, is ignored yet still returns QE_OK;
    // the kart driven elsewhere raises the total to 2.
    const struct {
        const char* what;
        uint32_t kart;
        uint32_t repairs;
    } cases[] = {{"a kart driven here", 0, 1}, {"no kart", 12, 1}, {"a kart the sender drives", 1, 2}};
    for (const auto& c : cases) {
        message.kartIndex = c.kart;
        const nettest::Bits bits = nettest::write(message.header);
        EXPECT_EQ(network.getDispatcher().receive(bits.data, bits.count, 3), qevo::QE_OK) << c.what;
        EXPECT_EQ(system.getPitRepairCount(), c.repairs) << c.what;
    }
    EXPECT_EQ(karts[1]->shielded, 1);
    // The network module is a local while the system belongs to the fixture, so the rules must
    // stop, and take their message handler out, before the module is destroyed.
    system.deactivate();
    EXPECT_FALSE(network.getDispatcher().isRegistered(uint32_t(network::WorldObjectMessage::PitLaneRepair)));
}

TEST(PitLaneMarker, TheMarkerPartIsTintedAndAModelWithoutItOnlySkipsTheTint)
{
    qevo::QeModelComponent model;
    PitLaneComponent lane;
    // The model has no marker part yet, so the index stays at -1. The same lane is tinted again
    // once the part exists, which shows that a failed look-up is not remembered.
    lane.tintMarker(model);
    EXPECT_EQ(lane.markerPart, -1);
    const int32_t part = model.addPart(PitLaneComponent::kMarkerPart);
    ASSERT_GE(part, 0);
    lane.tintMarker(model);
    EXPECT_EQ(lane.markerPart, part);
    const qevo::QeModelComponent::NodeValue* colour = model.findNodeValue(part, "m_effectColour");
    const qevo::QeModelComponent::NodeValue* gate = model.findNodeValue(part, "m_effectAmountGate");
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(gate, nullptr);
    EXPECT_FLOAT_EQ(colour->value.y, 0.5f);
    EXPECT_FLOAT_EQ(colour->value.z, 0.5f);
    EXPECT_FLOAT_EQ(gate->value.x, 1.0f);
}
