// Play modifiers: the weighted draw, the players' lists and their limits, what apply and remove
// do to the handling modifiers, the end of a race and of an event, the fan's push, the console
// commands, and the properties read from the project's tuning.
#include "gameplay/pickups/PlayModifierSystem.h"

#include "game_event_structure/Player.h"
#include "gameplay/players/PlayerSystems.h"
#include "runtime/source/databases/DatabaseTestValues.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace game;

namespace {

// Shared setup for the modifier tests: three players in slots 0 to 2 and a modifier system working
// on their lists and handling modifiers. Members are destroyed in reverse order, so the system
// goes before the players and the heap it was given.
struct PlayModifiers : ::testing::Test {
    qetest::UpdateHeapContext heap{"<HEAP name=\"PLAY_MODIFIER_SYSTEM\" size=\"64K\"/>"};
    PlayerSystem players;
    PlayModifierSystem system;

    void SetUp() override
    {
        // The heap and the player system are handed over before initialise(); the tests rely on
        // both being in place from then on.
        system.setMemoryContexts(&heap.table);
        system.setPlayerSystem(&players);
        ASSERT_EQ(system.initialise(), qevo::QE_OK);
        for (int i = 0; i < 3; ++i) {
            // Slots 0 and 1 are human and slot 2 is the computer driver. The race end test depends
            // on this order.
            Player* player = players.addPlayer(i == 2 ? Player::eTypeAI : Player::eTypeProfile, nullptr);
            ASSERT_NE(player, nullptr);
            // Starts each player from reset stats, so a value read later comes from the modifiers
            // a test applied.
            resetHandling(player->getHandlingModifiers());
        }
    }
    void TearDown() override { system.shutdown(); }

    static void resetHandling(KartHandlingModifiers& h)
    {
        for (int kind = 0; kind < KartHandlingModifiers::kStatCount; ++kind)
            h.reset(kind);
    }
    // Gives all modifiers the same weighting, replacing whatever they had. Tests that need uneven
    // odds call this first and then set single modifiers.
    void weighAll(float weighting, bool enabled = true)
    {
        for (uint32_t i = 0; i < kPlayModifierCount; ++i)
            system.getModifier(i)->setProperties(weighting, enabled);
    }
    // Returns the player's own list by reference, so checks see changes made by the system at
    // once. The slot must hold a player, as the pointer is used unchecked.
    PlayModifierList& list(uint32_t slot) { return players.getPlayer(slot)->getPlayModifiers(); }
    KartHandlingModifiers& handling(uint32_t slot) { return players.getPlayer(slot)->getHandlingModifiers(); }
};

TEST_F(PlayModifiers, NothingIsChosenWhenNoModifierWeighsAnything)
{
    struct Case {
        float weighting;
        bool enabled;
    };
    // Three ways to have no weight: zero, disabled despite a weight of 1, and negative. A negative
    // weight has to count as nothing and not upset the total.
    for (const Case& c : {Case{0.0f, true}, Case{1.0f, false}, Case{-1.0f, true}}) {
        weighAll(c.weighting, c.enabled);
        for (uint32_t category : {0u, 1u, 2u, 3u})
            for (int draw = 0; draw < 50; ++draw)
                EXPECT_EQ(system.chooseModifier(category), uint32_t(kNoPlayModifier)) << category;
    }
}

TEST_F(PlayModifiers, EachCategorySeesOnlyItsOwnAndAnySeesAll)
{
    weighAll(1.0f);
    // With equal weights only one modifier is in the global category, so all 200 draws must give
    // that one.
    for (int draw = 0; draw < 200; ++draw)
        EXPECT_EQ(system.chooseModifier(PlayModifierBase::kGlobal), uint32_t(kModFragileChasisE));
    std::set<uint32_t> seen;
    for (int draw = 0; draw < 3000; ++draw)
        seen.insert(system.chooseModifier(PlayModifierBase::kAny));
    // The set keeps distinct results, so its size equals the modifier count once each has come up.
    // Weights are equal and 3000 draws make a missed one very unlikely.
    EXPECT_EQ(seen.size(), size_t(kPlayModifierCount));
    for (int draw = 0; draw < 500; ++draw) {
        const uint32_t chosen = system.chooseModifier(PlayModifierBase::kNegative);
        // Stops the test before getModifier() is given kNoPlayModifier, which is not an index.
        ASSERT_LT(chosen, uint32_t(kPlayModifierCount));
        EXPECT_EQ(system.getModifier(chosen)->category, uint32_t(PlayModifierBase::kNegative));
    }
}

TEST_F(PlayModifiers, AZeroWeightOrDisabledModifierIsNeverDrawn)
{
    weighAll(0.0f);
    system.getModifier(kModIronKart)->setProperties(0.0f, true);
    system.getModifier(kModTriplesOnly)->setProperties(2.0f, true);
    // Disabled with the largest weight on purpose. If it were counted, it would win about 5 of 7
    // draws against the weight of 2 above, and 500 draws would show it.
    system.getModifier(kModStartKers)->setProperties(5.0f, false);
    for (int draw = 0; draw < 500; ++draw)
        EXPECT_EQ(system.chooseModifier(PlayModifierBase::kPositive), uint32_t(kModTriplesOnly));
}

TEST_F(PlayModifiers, TheDrawRepeatsForARaceSeed)
{
    weighAll(1.0f);
    std::vector<uint32_t> first, second;
    system.seedRandom(1);
    for (int draw = 0; draw < 40; ++draw)
        first.push_back(system.chooseModifier(PlayModifierBase::kAny));
    // Seeding again restarts the sequence, so the second run of 40 must match the first one draw
    // for draw. The weights must not change in between, since they also decide what a random
    // number selects.
    system.seedRandom(1);
    for (int draw = 0; draw < 40; ++draw)
        second.push_back(system.chooseModifier(PlayModifierBase::kAny));
    EXPECT_EQ(first, second);
    system.seedRandom(2);
    std::vector<uint32_t> other;
    for (int draw = 0; draw < 40; ++draw)
        other.push_back(system.chooseModifier(PlayModifierBase::kAny));
    // Compares whole sequences, because single draws may well agree between two seeds.
    EXPECT_NE(first, other);
}

TEST_F(PlayModifiers, ASixthModifierPushesOutTheOldestAndTakesItsEffectOff)
{
    ASSERT_TRUE(system.applyModifier(kModStartlineBoost, PlayModifierList::kNextRace, 0, false));
    // Adding to a list and changing the handling are separate steps here: this call sets flag 1,
    // which the push-out must later clear.
    system.applyAllModifiers();
    EXPECT_EQ(handling(0).getByteStat(1), 1);
    // Five more after the first. The fourth of them fills the list to its five places, and the
    // fifth, kModDamagedStart, pushes out kModStartlineBoost.
    const uint32_t more[] = {kModIronKart, kModTriplesOnly, kModStartKers, kModNoPickups, kModDamagedStart};
    for (uint32_t index : more)
        ASSERT_TRUE(system.applyModifier(index, PlayModifierList::kNextRace, 0, false));
    EXPECT_EQ(list(0).count(PlayModifierList::kOwn), 5u);
    EXPECT_FALSE(list(0).holds(*system.getModifier(kModStartlineBoost)));
    // Position 0 is the oldest entry, so the second modifier added has moved up to it.
    EXPECT_EQ(list(0).at(PlayModifierList::kOwn, 0).modifier, system.getModifier(kModIronKart));
    // The flag is already clear without another applyAllModifiers(), so pushing an entry out has
    // to undo its effect itself.
    EXPECT_EQ(handling(0).getByteStat(1), 0);
    // The pinned list refuses a sixth instead.
    for (uint32_t i = 0; i < PlayModifierList::kCapacity; ++i)
        EXPECT_TRUE(system.applyModifier(kModArmouredKart, PlayModifierList::kNextRace, 1, true));
    EXPECT_FALSE(system.applyModifier(kModArmouredKart, PlayModifierList::kNextRace, 1, true));
    EXPECT_EQ(list(1).count(PlayModifierList::kPinned), 5u);
}

TEST_F(PlayModifiers, AGlobalModifierReachesEveryPlayerAndASixthIsRefused)
{
    // Slot 0 is passed, yet the entry goes into the global list of all three players; the category
    // decides this, not the slot.
    for (uint32_t i = 0; i < PlayModifierList::kCapacity; ++i)
        EXPECT_TRUE(system.applyModifier(kModFragileChasisE, PlayModifierList::kNextRace, 0, false));
    EXPECT_FALSE(system.applyModifier(kModFragileChasisE, PlayModifierList::kNextRace, 0, false));
    for (uint32_t slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(list(slot).count(PlayModifierList::kGlobalList), 5u) << slot;
        // The modifier was applied with kNextRace but is stored with kEvent, which is what lets a
        // global one outlast a single race.
        EXPECT_EQ(list(slot).at(PlayModifierList::kGlobalList, 0).key, uint32_t(PlayModifierList::kEvent));
        EXPECT_EQ(list(slot).count(PlayModifierList::kOwn), 0u);
    }
}

TEST_F(PlayModifiers, NextRaceModifiersEndWithTheRaceAndEventOnesWithTheEvent)
{
    ASSERT_TRUE(system.applyModifier(kModFragileChasisE, PlayModifierList::kNextRace, 0, false));
    ASSERT_TRUE(system.applyModifier(kModTriplesOnly, PlayModifierList::kNextRace, 2, false));
    system.applyAllModifiers();
    EXPECT_EQ(handling(1).getFloatStat(2), 2.0f); // every player's chassis is twice as fragile
    EXPECT_EQ(handling(2).getByteStat(9), 1);

    system.modifiersOnForEvent = true;
    // raceOrder holds player slots in finishing order. Slot 2 is a computer driver and cannot
    // choose, so the choice passes to slot 1 in second place.
    system.raceOrder[0] = 2; // the computer driver won; the human behind it chooses next
    system.raceOrder[1] = 1;
    system.raceOrderCount = 2;
    system.onRaceEnd();
    EXPECT_TRUE(system.active);
    EXPECT_TRUE(list(1).choosesNext);
    EXPECT_FALSE(list(2).choosesNext);
    // The next-race entry is gone and its flag 9 is cleared with it, while the global entry
    // checked below stays in its list.
    EXPECT_EQ(list(2).count(PlayModifierList::kOwn), 0u);
    EXPECT_EQ(handling(2).getByteStat(9), 0);
    EXPECT_EQ(list(0).count(PlayModifierList::kGlobalList), 1u);

    system.clearEventModifiers();
    EXPECT_FALSE(system.active);
    EXPECT_EQ(list(0).count(PlayModifierList::kGlobalList), 0u);
    // Clearing the event takes the effect off as well as emptying the list: the chassis stat goes
    // from 2.0 back to 1.0.
    EXPECT_EQ(handling(0).getFloatStat(2), 1.0f);
}

TEST_F(PlayModifiers, ApplyAndRemoveChangeTheirHandlingKinds)
{
    // byteKind selects which getter reads the stat. Byte flags go 0, 1, 0 through apply and
    // remove; the float kinds go 1.0, 2.0, 1.0, because 1.0 is their neutral value.
    struct Case {
        uint32_t index;
        int kind;
        bool byteKind;
        float applied; // the byte or the float after apply
    };
    const Case cases[] = {
        {kModStartlineBoost, 1, true, 1},  {kModShockAbsorbers, 3, true, 1}, {kModAutoRepair, 4, true, 1},
        {kModNoPickups, 6, true, 1},       {kModIronKart, 7, true, 1},       {kModDangerSigns, 8, false, 2.0f},
        {kModTriplesOnly, 9, true, 1},     {kModScaredyCat, 10, true, 1},    {kModQualityProduct, 14, true, 1},
        {kModDamagedStart, 16, true, 1},   {kModStartKers, 17, true, 1},     {kModStWetWeather, 18, true, 1},
        {kModStBottleRocket, 19, true, 1}, {kModBackOfThePack, 20, true, 1}, {kModFragileChasisE, 2, false, 2.0f},
    };
    for (const Case& c : cases) {
        KartHandlingModifiers h;
        // Each modifier gets handling of its own, so nothing left by an earlier row can hide a
        // missing change.
        resetHandling(h);
        PlayModifier& modifier = *system.getModifier(c.index);
        modifier.apply(h);
        EXPECT_EQ(c.byteKind ? float(h.getByteStat(c.kind)) : h.getFloatStat(c.kind), c.applied) << modifier.getName();
        modifier.remove(h);
        EXPECT_EQ(c.byteKind ? float(h.getByteStat(c.kind)) : h.getFloatStat(c.kind), c.byteKind ? 0.0f : 1.0f)
            << modifier.getName();
    }
    // ElephantMan and QualityProduct share flag 14: removing one clears it while the other is held.
    KartHandlingModifiers h;
    system.getModifier(kModElephantMan)->apply(h);
    system.getModifier(kModQualityProduct)->apply(h);
    system.getModifier(kModElephantMan)->remove(h);
    EXPECT_EQ(h.getByteStat(14), 0);
}

TEST_F(PlayModifiers, ScaredyCatListensOnlyWhileAppliedToSomeone)
{
    ScaredyCatModifier& cat = *system.getScaredyCat();
    KartHandlingModifiers a, b;
    cat.apply(a);
    cat.apply(b);
    // The count rises with each apply, whichever handling it is given. Two applies give 2, two
    // removes bring it to 0, and a third leaves it at 0.
    EXPECT_EQ(cat.getApplications(), 2u);
    cat.remove(a);
    cat.remove(b);
    cat.remove(b); // an extra remove does not wrap the count
    EXPECT_EQ(cat.getApplications(), 0u);
}

TEST(PlayModifierFanCar, PushesAtExactlyTheMinimumDistanceButNotFromOnePoint)
{
    const qevo::QeVector4 origin = {10.0f, 0.0f, 20.0f, 1.0f};
    struct Case {
        qevo::QeVector4 other;
        bool pushed;
        float parameter;
    };
    // The curve parameter is the distance divided by the minimum distance: 3 / 6 gives 0.5 and 6 /
    // 6 gives 1. Beyond the minimum it is -1. At distance zero the expected 0.01 / 6 shows a floor
    // of 0.01 on the distance.
    const Case cases[] = {
        {{16.0f, 0.0f, 20.0f, 1.0f}, true, 1.0f},    // exactly 6 m: "at most" includes it
        {{13.0f, 0.0f, 20.0f, 1.0f}, true, 0.5f},    // half way
        {{16.01f, 0.0f, 20.0f, 1.0f}, false, -1.0f}, // just beyond
        {{10.0f, 0.0f, 20.0f, 1.0f}, false, 0.01f / 6.0f}, // one point: sampled, but no direction
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(fanCarCurveParameter(origin, c.other, 6.0f), c.parameter) << c.other.x;
        qevo::QeVector4 impulse;
        // The curve value is passed in as a fixed 0.5, so the push is the same at 3 m and at 6 m.
        // In the cases without a push the impulse must still read as zero.
        EXPECT_EQ(fanCarPush(origin, c.other, 6.0f, 0.5f, 400.0f, &impulse), c.pushed) << c.other.x;
        // Pushed away from the fan car along x with curve x max force = 200.
        EXPECT_FLOAT_EQ(impulse.x, c.pushed ? 200.0f : 0.0f);
        EXPECT_EQ(impulse.y, 0.0f);
        EXPECT_EQ(impulse.z, 0.0f);
    }
}

TEST_F(PlayModifiers, ConsoleCommandsCheckNameAndPlayer)
{
    EXPECT_EQ(system.commandEnable(2, "FanCar", 1), qevo::QE_OK);
    EXPECT_TRUE(list(1).holds(*system.getModifier(kModFanCar)));
    EXPECT_EQ(system.commandEnable(1, "NoSuchModifier", 0), qevo::QE_ENOATTR);
    // Slot 12 and the empty slot 7 give the same error as an unknown name, so a caller cannot tell
    // these cases apart by the code.
    EXPECT_EQ(system.commandEnable(2, "FanCar", 12), qevo::QE_ENOATTR);
    EXPECT_EQ(system.commandEnable(2, "FanCar", 7), qevo::QE_ENOATTR); // an empty slot
    EXPECT_EQ(system.commandEnable(0, nullptr, 0), qevo::QE_ENOATTR);
    EXPECT_EQ(system.commandDisable(2, "FanCar", 1), qevo::QE_OK);
    // A valid name and player with nothing to remove gives QE_EFAULT, which keeps this case
    // distinct from a bad argument.
    EXPECT_EQ(system.commandDisable(2, "FanCar", 1), qevo::QE_EFAULT); // no longer held
    EXPECT_EQ(system.commandDisable(2, "FanCar", 12), qevo::QE_ENOATTR);
}

TEST_F(PlayModifiers, PropertiesComeFromTheProjectTuning)
{
    dbtest::ContentValues values;
    // The project values must be loaded before loadProperties(), which reads the weightings and
    // enabled states from them.
    values.loadProject();
    system.loadProperties();
    EXPECT_TRUE(system.getModifier(kModFragileChasisE)->isEnabled());
    EXPECT_GT(system.getModifier(kModFragileChasisE)->getWeighting(), 0.0f);
    EXPECT_FALSE(system.getModifier(kModPlayingDriver)->isEnabled());
    // A draw over the project's weights picks only enabled modifiers.
    for (int draw = 0; draw < 300; ++draw) {
        const uint32_t chosen = system.chooseModifier(PlayModifierBase::kAny);
        // Guards the lookup that follows. It also shows that the project leaves at least one
        // modifier enabled with a weight, or the draw would choose none.
        ASSERT_LT(chosen, uint32_t(kPlayModifierCount));
        EXPECT_TRUE(system.getModifier(chosen)->isEnabled());
    }
    // The project's own factors reach the handling modifiers.
    KartHandlingModifiers h;
    resetHandling(h);
    // This is kModFragileChasis, not the global kModFragileChasisE. Both act on float kind 2, but
    // this one takes its factor of 1.5 from the project's tuning.
    system.getModifier(kModFragileChasis)->apply(h);
    EXPECT_FLOAT_EQ(h.getFloatStat(2), 1.5f);
}

} // namespace
